#pragma once
// The cores of the USB WBF match-on-chip modules with a secure connection (COS types 205, 206 and 226).
#include <cstddef>
#include <cstdint>

#include "WBFKeyCore.h"

class WBFMOCSecureFPModuleCore : public WBFModuleCore {
public:
    // The defaults: sleepMs 0, reserved 1.
    explicit WBFMOCSecureFPModuleCore(_COSAPI_COSTYPE cosType);
    // sleepMs: the transport's pause after each successful write and read.
    // reserved: kept, with no effect on the objects built.
    WBFMOCSecureFPModuleCore(_COSAPI_COSTYPE cosType, size_t sleepMs, uint8_t reserved);
    ~WBFMOCSecureFPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;

    uint8_t reserved() const { return m_reserved; }

private:
    uint8_t m_reserved;
};

// The same modules without fingerprint operations.
class WBFMOCSecureFPModulePureCore : public WBFModuleCore {
public:
    // The defaults: sleepMs 0, reserved 1.
    explicit WBFMOCSecureFPModulePureCore(_COSAPI_COSTYPE cosType);
    // sleepMs: the transport's pause after each successful write and read.
    // reserved: kept, with no effect on the objects built.
    WBFMOCSecureFPModulePureCore(_COSAPI_COSTYPE cosType, size_t sleepMs, uint8_t reserved);
    ~WBFMOCSecureFPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;

    uint8_t reserved() const { return m_reserved; }

private:
    uint8_t m_reserved;
};
