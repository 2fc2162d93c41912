/*
 * Builds the API objects of two module cores. The full core hands out a fingerprint API and a
 * device API; the pure core overrides only the device getter. Each getter creates its object
 * through make, and both device APIs receive the core's COS type.
 */
#include "WBFMOSFPModuleCore.h"

#include "DevAPI_WBFMOSFPModule.h"
#include "DevAPI_WBFMOSFPModulePure.h"
#include "FPAPI_WBFMOSFPModule.h"

WBFMOSFPModuleCore::WBFMOSFPModuleCore(_COSAPI_COSTYPE cosType) : WBFModuleCore(cosType) {}

WBFMOSFPModuleCore::~WBFMOSFPModuleCore() = default;

COSRet WBFMOSFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_WBFMOSFPModule>(out); }

COSRet WBFMOSFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOSFPModule>(out, cosType()); }

WBFMOSFPModulePureCore::WBFMOSFPModulePureCore(_COSAPI_COSTYPE cosType) : WBFModuleCore(cosType) {}

WBFMOSFPModulePureCore::~WBFMOSFPModulePureCore() = default;

// Only getDevAPI is overridden here, so no getFPAPI of this file serves the pure core.
COSRet WBFMOSFPModulePureCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOSFPModulePure>(out, cosType()); }
