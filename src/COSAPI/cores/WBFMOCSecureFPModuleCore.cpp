/*
 * Replaces only the full core's fingerprint object with the secure one; constructors, device and
 * self-test objects are inherited.
 */
#include "WBFMOCSecureFPModuleCore.h"

#include "FPAPI_WBFMOCSecureFPModule.h"

WBFMOCSecureFPModuleCore::~WBFMOCSecureFPModuleCore() = default;

COSRet WBFMOCSecureFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_WBFMOCSecureFPModule>(out); }

WBFMOCSecureFPModulePureCore::~WBFMOCSecureFPModulePureCore() = default;
