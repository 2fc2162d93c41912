#pragma once
// The cores of the USB WBF match-on-host modules of the 160 family with a partner's template store.
#include <cstddef>
#include <cstdint>

#include "WBFKeyCore.h"

class WBFQMXVMOH160FPModuleCore : public WBFModuleCore {
public:
    explicit WBFQMXVMOH160FPModuleCore(_COSAPI_COSTYPE cosType);
    ~WBFQMXVMOH160FPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getQMXVAPI(QMXVAPI** out) override;
};

// The same modules without fingerprint operations.
class WBFQMXVMOH160FPModulePureCore : public WBFModuleCore {
public:
    explicit WBFQMXVMOH160FPModulePureCore(_COSAPI_COSTYPE cosType);
    ~WBFQMXVMOH160FPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;
    COSRet getQMXVAPI(QMXVAPI** out) override;
};
