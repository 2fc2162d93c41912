/*
 * Builds the API objects of two match-on-host cores of the 160 family. The full core hands out
 * fingerprint, device and template-store APIs, and passes its COS type only to the device API. The
 * pure core overrides just the device and template-store getters. Its device API is made without
 * the COS type.
 */
#include "WBFQMXVMOH160FPModuleCore.h"

#include "DevAPI_WBFMOH160FPModule.h"
#include "DevAPI_WBFMOH160FPModulePure.h"
#include "FPAPI_WBFMOH160FPModule.h"
#include "QMXVAPI_WBFMOH160FPModule.h"

WBFQMXVMOH160FPModuleCore::WBFQMXVMOH160FPModuleCore(_COSAPI_COSTYPE cosType) : WBFModuleCore(cosType) {}

WBFQMXVMOH160FPModuleCore::~WBFQMXVMOH160FPModuleCore() = default;

COSRet WBFQMXVMOH160FPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_WBFMOH160FPModule>(out); }

COSRet WBFQMXVMOH160FPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOH160FPModule>(out, cosType()); }

COSRet WBFQMXVMOH160FPModuleCore::getQMXVAPI(QMXVAPI** out) { return make<QMXVAPI_WBFMOH160FPModule>(out); }

WBFQMXVMOH160FPModulePureCore::WBFQMXVMOH160FPModulePureCore(_COSAPI_COSTYPE cosType) : WBFModuleCore(cosType) {}

WBFQMXVMOH160FPModulePureCore::~WBFQMXVMOH160FPModulePureCore() = default;

// The pure device API gets no COS type, while the full core's at the getter above does.
COSRet WBFQMXVMOH160FPModulePureCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOH160FPModulePure>(out); }

COSRet WBFQMXVMOH160FPModulePureCore::getQMXVAPI(QMXVAPI** out) { return make<QMXVAPI_WBFMOH160FPModule>(out); }
