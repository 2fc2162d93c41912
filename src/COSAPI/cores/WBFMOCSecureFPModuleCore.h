#pragma once
// The cores of the USB WBF match-on-chip modules with a secure connection (COS types 205, 206 and 226).
// They are built like the match-on-chip cores and differ only in their
// fingerprint operations.
#include "WBFMOCFPModuleCore.h"

class WBFMOCSecureFPModuleCore : public WBFMOCFPModuleCore {
public:
    // The defaults: sleepMs 0, reserved 1.
    using WBFMOCFPModuleCore::WBFMOCFPModuleCore;
    ~WBFMOCSecureFPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
};

// The same modules without fingerprint operations.
class WBFMOCSecureFPModulePureCore : public WBFMOCFPModulePureCore {
public:
    using WBFMOCFPModulePureCore::WBFMOCFPModulePureCore;
    ~WBFMOCSecureFPModulePureCore() override;
};
