#pragma once
// The cores of the advanced serial match-on-chip modules (COS types 214 and
// 216), and of those that keep a slot identity table (211).
#include <cstdint>

#include "SerialCore.h"

class SerialMOCAdvFPModuleCore : public SerialModuleCore {
public:
    // lowPowerPrefix off.
    explicit SerialMOCAdvFPModuleCore(_COSAPI_COSTYPE cosType);
    // lowPowerPrefix: the module sleeps between commands, and every frame
    // goes out behind the bytes that wake it.
    SerialMOCAdvFPModuleCore(_COSAPI_COSTYPE cosType, uint8_t lowPowerPrefix);
    ~SerialMOCAdvFPModuleCore() override;

    COSRet getUserBaseAPI(BaseAPIEx** out) override;
    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;

    uint8_t lowPowerPrefix() const { return m_lowPowerPrefix; }

private:
    uint8_t m_lowPowerPrefix;
};

// The same modules with the plain device object alone; the flag is kept
// without effect.
class SerialMOCAdvFPModulePureCore : public SerialLineCore<BaseAPIEx_SerialFPModule> {
public:
    explicit SerialMOCAdvFPModulePureCore(_COSAPI_COSTYPE cosType);
    SerialMOCAdvFPModulePureCore(_COSAPI_COSTYPE cosType, uint8_t lowPowerPrefix);
    ~SerialMOCAdvFPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;

    uint8_t lowPowerPrefix() const { return m_lowPowerPrefix; }

private:
    uint8_t m_lowPowerPrefix;
};

class SerialMOCDataAdvFPModuleCore : public SerialModuleCore {
public:
    explicit SerialMOCDataAdvFPModuleCore(_COSAPI_COSTYPE cosType);
    ~SerialMOCDataAdvFPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
};

// The same modules with the plain device object alone.
class SerialMOCDataAdvFPModulePureCore : public SerialLineCore<BaseAPIEx_SerialFPModule> {
public:
    explicit SerialMOCDataAdvFPModulePureCore(_COSAPI_COSTYPE cosType);
    ~SerialMOCDataAdvFPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
