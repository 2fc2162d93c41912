/*
 * Builds the advanced match-on-chip data cores' objects on the WBF transport. Both classes default
 * the pause to 0 by delegation and take the self-test object from WBFModuleCore. The full core
 * adds the advanced data fingerprint object and a device object told the COS type. The plain core
 * makes only the plain device object.
 */
#include "WBFMOCDataAdvFPModuleCore.h"

#include "DevAPI_WBFMOCFPModule.h"
#include "DevAPI_WBFMOCFPModulePure.h"
#include "FPAPI_WBFMOCDataAdvFPModule.h"

// Delegates with sleepMs 0, so the transport never pauses.
WBFMOCDataAdvFPModuleCore::WBFMOCDataAdvFPModuleCore(_COSAPI_COSTYPE cosType) : WBFMOCDataAdvFPModuleCore(cosType, 0) {}

WBFMOCDataAdvFPModuleCore::WBFMOCDataAdvFPModuleCore(_COSAPI_COSTYPE cosType, size_t sleepMs)
    : WBFModuleCore(cosType, sleepMs) {}

WBFMOCDataAdvFPModuleCore::~WBFMOCDataAdvFPModuleCore() = default;

COSRet WBFMOCDataAdvFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_WBFMOCDataAdvFPModule>(out); }

COSRet WBFMOCDataAdvFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOCFPModule>(out, cosType()); }

WBFMOCDataAdvFPModulePureCore::WBFMOCDataAdvFPModulePureCore(_COSAPI_COSTYPE cosType)
    : WBFMOCDataAdvFPModulePureCore(cosType, 0) {}

WBFMOCDataAdvFPModulePureCore::WBFMOCDataAdvFPModulePureCore(_COSAPI_COSTYPE cosType, size_t sleepMs)
    : WBFModuleCore(cosType, sleepMs) {}

WBFMOCDataAdvFPModulePureCore::~WBFMOCDataAdvFPModulePureCore() = default;

// The plain device object is built from the transport alone.
COSRet WBFMOCDataAdvFPModulePureCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOCFPModulePure>(out); }
