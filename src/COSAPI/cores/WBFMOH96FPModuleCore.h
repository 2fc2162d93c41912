#pragma once
// The cores of the USB WBF match-on-host modules of the 96 family.
#include <cstddef>
#include <cstdint>

#include "WBFKeyCore.h"

class WBFMOH96FPModuleCore : public WBFModuleCore {
public:
    // sleepMs: the transport's pause after each successful write and read.
    WBFMOH96FPModuleCore(_COSAPI_COSTYPE cosType, size_t sleepMs);
    ~WBFMOH96FPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
};

// The same modules without fingerprint operations.
class WBFMOH96FPModulePureCore : public WBFModuleCore {
public:
    // sleepMs: the transport's pause after each successful write and read.
    WBFMOH96FPModulePureCore(_COSAPI_COSTYPE cosType, size_t sleepMs);
    ~WBFMOH96FPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
