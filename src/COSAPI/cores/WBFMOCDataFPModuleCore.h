#pragma once
// The cores of the USB WBF match-on-chip modules that keep their record table
// on the module (COS types 194, 198, 202 and 225): the driver's own modules.
#include <cstdint>

#include "WBFKeyCore.h"

class WBFMOCDataFPModuleCore : public WBFModuleCore {
public:
    // No pause, a loader switch that waits for the module's reply, no
    // interrupt wait.
    explicit WBFMOCDataFPModuleCore(_COSAPI_COSTYPE cosType);
    // loaderWaitsReply: handed to the device object (non-zero: the switch to
    // loader mode reads and checks the module's reply). waitInterrupt:
    // non-zero, every read waits for the module's interrupt first.
    WBFMOCDataFPModuleCore(_COSAPI_COSTYPE cosType, size_t sleepMs, uint8_t loaderWaitsReply, uint8_t waitInterrupt);
    ~WBFMOCDataFPModuleCore() override;

    COSRet getUserBaseAPI(BaseAPIEx** out) override;
    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;

    uint8_t loaderWaitsReply() const { return m_loaderWaitsReply; }
    uint8_t waitInterrupt() const { return m_waitInterrupt; }

private:
    uint8_t m_loaderWaitsReply;
    uint8_t m_waitInterrupt;
};

// The same modules without fingerprint operations; its two bytes have no
// effect.
class WBFMOCDataFPModulePureCore : public WBFModuleCore {
public:
    explicit WBFMOCDataFPModulePureCore(_COSAPI_COSTYPE cosType);
    WBFMOCDataFPModulePureCore(_COSAPI_COSTYPE cosType, size_t sleepMs, uint8_t loaderWaitsReply,
                               uint8_t waitInterrupt);
    ~WBFMOCDataFPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;

private:
    uint8_t m_loaderWaitsReply;
    uint8_t m_waitInterrupt;
};
