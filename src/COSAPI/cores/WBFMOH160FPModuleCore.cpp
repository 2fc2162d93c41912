/*
 * Builds the 160-family match-on-host modules' objects on a WBF transport that never pauses, since
 * neither constructor passes sleepMs. The full core adds the fingerprint object and a device
 * object given the COS type. The plain core makes only the plain device object.
 */
#include "WBFMOH160FPModuleCore.h"

#include "DevAPI_WBFMOH160FPModule.h"
#include "DevAPI_WBFMOH160FPModulePure.h"
#include "FPAPI_WBFMOH160FPModule.h"

WBFMOH160FPModuleCore::WBFMOH160FPModuleCore(_COSAPI_COSTYPE cosType) : WBFModuleCore(cosType) {}

WBFMOH160FPModuleCore::~WBFMOH160FPModuleCore() = default;

COSRet WBFMOH160FPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_WBFMOH160FPModule>(out); }

// The COS type is the device object's one extra argument.
COSRet WBFMOH160FPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOH160FPModule>(out, cosType()); }

WBFMOH160FPModulePureCore::WBFMOH160FPModulePureCore(_COSAPI_COSTYPE cosType) : WBFModuleCore(cosType) {}

WBFMOH160FPModulePureCore::~WBFMOH160FPModulePureCore() = default;

COSRet WBFMOH160FPModulePureCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOH160FPModulePure>(out); }
