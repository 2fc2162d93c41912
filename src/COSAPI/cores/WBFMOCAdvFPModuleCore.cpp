/*
 * Builds the advanced match-on-chip cores' objects on the WBF transport. Both classes default the
 * pause to 0 through delegating constructors and inherit the self-test object from WBFModuleCore.
 * The full core adds the advanced fingerprint object and a device object given the COS type. The
 * plain core's device object takes the transport alone.
 */
#include "WBFMOCAdvFPModuleCore.h"

#include "DevAPI_WBFMOCFPModule.h"
#include "DevAPI_WBFMOCFPModulePure.h"
#include "FPAPI_WBFMOCAdvFPModule.h"

// Delegates with sleepMs 0, matching WBFKeyCore's own default.
WBFMOCAdvFPModuleCore::WBFMOCAdvFPModuleCore(_COSAPI_COSTYPE cosType) : WBFMOCAdvFPModuleCore(cosType, 0) {}

WBFMOCAdvFPModuleCore::WBFMOCAdvFPModuleCore(_COSAPI_COSTYPE cosType, size_t sleepMs)
    : WBFModuleCore(cosType, sleepMs) {}

WBFMOCAdvFPModuleCore::~WBFMOCAdvFPModuleCore() = default;

COSRet WBFMOCAdvFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_WBFMOCAdvFPModule>(out); }

COSRet WBFMOCAdvFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOCFPModule>(out, cosType()); }

WBFMOCAdvFPModulePureCore::WBFMOCAdvFPModulePureCore(_COSAPI_COSTYPE cosType) : WBFMOCAdvFPModulePureCore(cosType, 0) {}

WBFMOCAdvFPModulePureCore::WBFMOCAdvFPModulePureCore(_COSAPI_COSTYPE cosType, size_t sleepMs)
    : WBFModuleCore(cosType, sleepMs) {}

WBFMOCAdvFPModulePureCore::~WBFMOCAdvFPModulePureCore() = default;

// No COS type here, unlike the full core's device object.
COSRet WBFMOCAdvFPModulePureCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOCFPModulePure>(out); }
