#pragma once
// The cores of the USB WBF match-on-chip modules.
#include <cstddef>
#include <cstdint>

#include "WBFKeyCore.h"

class WBFMOCFPModuleCore : public WBFModuleCore {
public:
    // The defaults: sleepMs 0, reserved 1.
    explicit WBFMOCFPModuleCore(_COSAPI_COSTYPE cosType);
    // sleepMs: the transport's pause after each successful write and read.
    // reserved: kept, with no effect on the objects built.
    WBFMOCFPModuleCore(_COSAPI_COSTYPE cosType, size_t sleepMs, uint8_t reserved);
    ~WBFMOCFPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;

    uint8_t reserved() const { return m_reserved; }

private:
    uint8_t m_reserved;
};

// The same modules without fingerprint operations.
class WBFMOCFPModulePureCore : public WBFModuleCore {
public:
    // The defaults: sleepMs 0, reserved 1.
    explicit WBFMOCFPModulePureCore(_COSAPI_COSTYPE cosType);
    // sleepMs: the transport's pause after each successful write and read.
    // reserved: kept, with no effect on the objects built.
    WBFMOCFPModulePureCore(_COSAPI_COSTYPE cosType, size_t sleepMs, uint8_t reserved);
    ~WBFMOCFPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;

    uint8_t reserved() const { return m_reserved; }

private:
    uint8_t m_reserved;
};
