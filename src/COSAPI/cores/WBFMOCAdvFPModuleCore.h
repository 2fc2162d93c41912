#pragma once
// The cores of the advanced USB WBF match-on-chip modules (COS type 215).
#include <cstddef>
#include <cstdint>

#include "WBFKeyCore.h"

class WBFMOCAdvFPModuleCore : public WBFModuleCore {
public:
    // The defaults: sleepMs 0.
    explicit WBFMOCAdvFPModuleCore(_COSAPI_COSTYPE cosType);
    // sleepMs: the transport's pause after each successful write and read.
    WBFMOCAdvFPModuleCore(_COSAPI_COSTYPE cosType, size_t sleepMs);
    ~WBFMOCAdvFPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
};

// The same modules without fingerprint operations.
class WBFMOCAdvFPModulePureCore : public WBFModuleCore {
public:
    // The defaults: sleepMs 0.
    explicit WBFMOCAdvFPModulePureCore(_COSAPI_COSTYPE cosType);
    // sleepMs: the transport's pause after each successful write and read.
    WBFMOCAdvFPModulePureCore(_COSAPI_COSTYPE cosType, size_t sleepMs);
    ~WBFMOCAdvFPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
