#pragma once
// The cores of the advanced USB WBF match-on-chip data modules (COS type 209).
#include <cstddef>
#include <cstdint>

#include "WBFKeyCore.h"

class WBFMOCDataAdvFPModuleCore : public WBFModuleCore {
public:
    // The defaults: sleepMs 0.
    explicit WBFMOCDataAdvFPModuleCore(_COSAPI_COSTYPE cosType);
    // sleepMs: the transport's pause after each successful write and read.
    WBFMOCDataAdvFPModuleCore(_COSAPI_COSTYPE cosType, size_t sleepMs);
    ~WBFMOCDataAdvFPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
};

// The same modules without fingerprint operations.
class WBFMOCDataAdvFPModulePureCore : public WBFModuleCore {
public:
    // The defaults: sleepMs 0.
    explicit WBFMOCDataAdvFPModulePureCore(_COSAPI_COSTYPE cosType);
    // sleepMs: the transport's pause after each successful write and read.
    WBFMOCDataAdvFPModulePureCore(_COSAPI_COSTYPE cosType, size_t sleepMs);
    ~WBFMOCDataAdvFPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
