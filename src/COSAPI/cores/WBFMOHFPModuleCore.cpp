/*
 * Builds the match-on-host modules' objects on a WBF transport with no pause. The full core stores
 * a byte and hands it to the fingerprint object; the plain core has no such byte. The device
 * object gets the COS type only in the full core.
 */
#include "WBFMOHFPModuleCore.h"

#include "DevAPI_WBFMOHFPModule.h"
#include "DevAPI_WBFMOHFPModulePure.h"
#include "FPAPI_WBFMOHFPModule.h"

WBFMOHFPModuleCore::WBFMOHFPModuleCore(_COSAPI_COSTYPE cosType, uint8_t reserved)
    : WBFModuleCore(cosType), m_reserved(reserved) {}

WBFMOHFPModuleCore::~WBFMOHFPModuleCore() = default;

// m_reserved is the fingerprint object's only argument beyond the transport.
COSRet WBFMOHFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_WBFMOHFPModule>(out, m_reserved); }

COSRet WBFMOHFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOHFPModule>(out, cosType()); }

WBFMOHFPModulePureCore::WBFMOHFPModulePureCore(_COSAPI_COSTYPE cosType) : WBFModuleCore(cosType) {}

WBFMOHFPModulePureCore::~WBFMOHFPModulePureCore() = default;

COSRet WBFMOHFPModulePureCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOHFPModulePure>(out); }
