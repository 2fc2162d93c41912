/*
 * Builds the match-on-chip modules' objects on the WBF transport. Both cores store a reserved byte
 * that none of their methods reads. The full core makes the fingerprint object and a device object
 * given the COS type, and the plain core makes a device object from the transport alone. The
 * self-test object comes from WBFModuleCore.
 */
#include "WBFMOCFPModuleCore.h"

#include "DevAPI_WBFMOCFPModule.h"
#include "DevAPI_WBFMOCFPModulePure.h"
#include "FPAPI_WBFMOCFPModule.h"

// Delegates with sleepMs 0 and reserved 1.
WBFMOCFPModuleCore::WBFMOCFPModuleCore(_COSAPI_COSTYPE cosType) : WBFMOCFPModuleCore(cosType, 0, 1) {}

WBFMOCFPModuleCore::WBFMOCFPModuleCore(_COSAPI_COSTYPE cosType, size_t sleepMs, uint8_t reserved)
    : WBFModuleCore(cosType, sleepMs), m_reserved(reserved) {}

WBFMOCFPModuleCore::~WBFMOCFPModuleCore() = default;

COSRet WBFMOCFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_WBFMOCFPModule>(out); }

COSRet WBFMOCFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOCFPModule>(out, cosType()); }

// Same defaults as the full core: sleepMs 0, reserved 1.
WBFMOCFPModulePureCore::WBFMOCFPModulePureCore(_COSAPI_COSTYPE cosType) : WBFMOCFPModulePureCore(cosType, 0, 1) {}

WBFMOCFPModulePureCore::WBFMOCFPModulePureCore(_COSAPI_COSTYPE cosType, size_t sleepMs, uint8_t reserved)
    : WBFModuleCore(cosType, sleepMs), m_reserved(reserved) {}

WBFMOCFPModulePureCore::~WBFMOCFPModulePureCore() = default;

COSRet WBFMOCFPModulePureCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOCFPModulePure>(out); }
