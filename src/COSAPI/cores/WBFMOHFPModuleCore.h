#pragma once
// The cores of the USB WBF match-on-host modules.
#include <cstddef>
#include <cstdint>

#include "WBFKeyCore.h"

class WBFMOHFPModuleCore : public WBFModuleCore {
public:
    // reserved: kept, with no effect on the objects built.
    WBFMOHFPModuleCore(_COSAPI_COSTYPE cosType, uint8_t reserved);
    ~WBFMOHFPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;

    uint8_t reserved() const { return m_reserved; }

private:
    uint8_t m_reserved;
};

// The same modules without fingerprint operations.
class WBFMOHFPModulePureCore : public WBFModuleCore {
public:
    explicit WBFMOHFPModulePureCore(_COSAPI_COSTYPE cosType);
    ~WBFMOHFPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
