#pragma once
// The cores of the serial match-on-host modules (COS types 52 and 144), the
// image-only modules (91) and the BIOS modules (102); all but the 80 family
// (144) share one device class.
#include <cstdint>

#include "SerialCore.h"

class SerialMOHFPModuleCore : public SerialModuleCore {
public:
    // reserved 0.
    explicit SerialMOHFPModuleCore(_COSAPI_COSTYPE cosType);
    // reserved: kept and handed to the fingerprint object, which ignores it.
    SerialMOHFPModuleCore(_COSAPI_COSTYPE cosType, uint8_t reserved);
    ~SerialMOHFPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;

    uint8_t reserved() const { return m_reserved; }

private:
    uint8_t m_reserved;
};

class SerialMOH80FPModuleCore : public SerialModuleCore {
public:
    // reserved 0.
    explicit SerialMOH80FPModuleCore(_COSAPI_COSTYPE cosType);
    // reserved: kept, with no effect on the objects built.
    SerialMOH80FPModuleCore(_COSAPI_COSTYPE cosType, uint8_t reserved);
    ~SerialMOH80FPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;

    uint8_t reserved() const { return m_reserved; }

private:
    uint8_t m_reserved;
};

class SerialMOSFPModuleCore : public SerialModuleCore {
public:
    explicit SerialMOSFPModuleCore(_COSAPI_COSTYPE cosType);
    ~SerialMOSFPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
};

class SerialBIOSFPModuleCore : public SerialModuleCore {
public:
    explicit SerialBIOSFPModuleCore(_COSAPI_COSTYPE cosType);
    ~SerialBIOSFPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
};
