#pragma once
// The cores of the USB WBF match-on-host modules of the 160 family.
#include <cstddef>
#include <cstdint>

#include "WBFKeyCore.h"

class WBFMOH160FPModuleCore : public WBFModuleCore {
public:
    explicit WBFMOH160FPModuleCore(_COSAPI_COSTYPE cosType);
    ~WBFMOH160FPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
};

// The same modules without fingerprint operations.
class WBFMOH160FPModulePureCore : public WBFModuleCore {
public:
    explicit WBFMOH160FPModulePureCore(_COSAPI_COSTYPE cosType);
    ~WBFMOH160FPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
