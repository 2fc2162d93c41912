/*
 * Builds the 96-family match-on-host modules' objects. Both constructors require sleepMs, with no
 * default, and hand it to the transport. The full core makes the fingerprint object and a device
 * object given the COS type, and the plain core the plain device object.
 */
#include "WBFMOH96FPModuleCore.h"

#include "DevAPI_WBFMOH96FPModule.h"
#include "DevAPI_WBFMOH96FPModulePure.h"
#include "FPAPI_WBFMOH96FPModule.h"

WBFMOH96FPModuleCore::WBFMOH96FPModuleCore(_COSAPI_COSTYPE cosType, size_t sleepMs) : WBFModuleCore(cosType, sleepMs) {}

WBFMOH96FPModuleCore::~WBFMOH96FPModuleCore() = default;

COSRet WBFMOH96FPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_WBFMOH96FPModule>(out); }

COSRet WBFMOH96FPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOH96FPModule>(out, cosType()); }

WBFMOH96FPModulePureCore::WBFMOH96FPModulePureCore(_COSAPI_COSTYPE cosType, size_t sleepMs)
    : WBFModuleCore(cosType, sleepMs) {}

WBFMOH96FPModulePureCore::~WBFMOH96FPModulePureCore() = default;

COSRet WBFMOH96FPModulePureCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOH96FPModulePure>(out); }
