#pragma once
// The cores of the USB WBF secure modules, which match on the host.
#include <cstddef>
#include <cstdint>

#include "WBFKeyCore.h"

class WBFMOSFPModuleCore : public WBFModuleCore {
public:
    explicit WBFMOSFPModuleCore(_COSAPI_COSTYPE cosType);
    ~WBFMOSFPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
};

// The same modules without fingerprint operations.
class WBFMOSFPModulePureCore : public WBFModuleCore {
public:
    explicit WBFMOSFPModulePureCore(_COSAPI_COSTYPE cosType);
    ~WBFMOSFPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
