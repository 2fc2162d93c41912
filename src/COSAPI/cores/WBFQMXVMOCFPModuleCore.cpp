/*
 * Builds the API objects of two match-on-chip module cores. The full core hands out fingerprint,
 * device and template-store APIs; the pure core overrides only the device and template-store
 * getters. Both cores hand out the same QMXVAPI_WBFMOH160FPModule class as their template-store
 * API. Only the full core's device API receives the COS type.
 */
#include "WBFQMXVMOCFPModuleCore.h"

#include "DevAPI_WBFMOCFPModule.h"
#include "DevAPI_WBFMOCFPModulePure.h"
#include "FPAPI_WBFMOCFPModule.h"
#include "QMXVAPI_WBFMOH160FPModule.h"

WBFQMXVMOCFPModuleCore::WBFQMXVMOCFPModuleCore(_COSAPI_COSTYPE cosType) : WBFModuleCore(cosType) {}

WBFQMXVMOCFPModuleCore::~WBFQMXVMOCFPModuleCore() = default;

COSRet WBFQMXVMOCFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_WBFMOCFPModule>(out); }

COSRet WBFQMXVMOCFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOCFPModule>(out, cosType()); }

COSRet WBFQMXVMOCFPModuleCore::getQMXVAPI(QMXVAPI** out) { return make<QMXVAPI_WBFMOH160FPModule>(out); }

WBFQMXVMOCFPModulePureCore::WBFQMXVMOCFPModulePureCore(_COSAPI_COSTYPE cosType) : WBFModuleCore(cosType) {}

WBFQMXVMOCFPModulePureCore::~WBFQMXVMOCFPModulePureCore() = default;

// Unlike the full core's device API, this one is made without the COS type.
COSRet WBFQMXVMOCFPModulePureCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOCFPModulePure>(out); }

COSRet WBFQMXVMOCFPModulePureCore::getQMXVAPI(QMXVAPI** out) { return make<QMXVAPI_WBFMOH160FPModule>(out); }
