/*
 * Builds the serial match-on-chip modules' objects: the full core gives the device object the COS
 * type, adds the fingerprint object and inherits the self-test object; the pure core builds only
 * the plain device object, without the COS type.
 */
#include "SerialMOCFPModuleCore.h"

#include "DevAPI_SerialMOCFPModule.h"
#include "FPAPI_SerialMOCFPModule.h"

SerialMOCFPModuleCore::SerialMOCFPModuleCore(_COSAPI_COSTYPE cosType) : SerialModuleCore(cosType) {}

SerialMOCFPModuleCore::~SerialMOCFPModuleCore() = default;

COSRet SerialMOCFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_SerialMOCFPModule>(out); }

COSRet SerialMOCFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_SerialMOCFPModule>(out, cosType()); }

SerialFPModulePureCore::SerialFPModulePureCore(_COSAPI_COSTYPE cosType) : SerialLineCore(cosType) {}

SerialFPModulePureCore::~SerialFPModulePureCore() = default;

COSRet SerialFPModulePureCore::getDevAPI(DevAPI** out) { return make<DevAPI_SerialMOCFPModulePure>(out); }
