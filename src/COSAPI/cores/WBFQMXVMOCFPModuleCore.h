#pragma once
// The cores of the USB WBF match-on-chip modules with a partner's template store.
#include <cstddef>
#include <cstdint>

#include "WBFKeyCore.h"

class WBFQMXVMOCFPModuleCore : public WBFModuleCore {
public:
    explicit WBFQMXVMOCFPModuleCore(_COSAPI_COSTYPE cosType);
    ~WBFQMXVMOCFPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getQMXVAPI(QMXVAPI** out) override;
};

// The same modules without fingerprint operations.
class WBFQMXVMOCFPModulePureCore : public WBFModuleCore {
public:
    explicit WBFQMXVMOCFPModulePureCore(_COSAPI_COSTYPE cosType);
    ~WBFQMXVMOCFPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;
    COSRet getQMXVAPI(QMXVAPI** out) override;
};
