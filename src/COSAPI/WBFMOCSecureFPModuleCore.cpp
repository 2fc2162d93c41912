/*
 * Builds the objects of the secure match-on-chip cores. The full core hands out the secure
 * fingerprint object and a device object given its COS type. The pure core hands out only the pure
 * device object. Both cores pass the COS type and sleepMs to WBFModuleCore and keep the reserved
 * byte.
 */
#include "WBFMOCSecureFPModuleCore.h"

#include "DevAPI_WBFMOCFPModule.h"
#include "DevAPI_WBFMOCFPModulePure.h"
#include "FPAPI_WBFMOCSecureFPModule.h"

WBFMOCSecureFPModuleCore::WBFMOCSecureFPModuleCore(_COSAPI_COSTYPE cosType) : WBFMOCSecureFPModuleCore(cosType, 0, 1) {}

WBFMOCSecureFPModuleCore::WBFMOCSecureFPModuleCore(_COSAPI_COSTYPE cosType, size_t sleepMs, uint8_t reserved)
    : WBFModuleCore(cosType, sleepMs), m_reserved(reserved) {}

WBFMOCSecureFPModuleCore::~WBFMOCSecureFPModuleCore() = default;

COSRet WBFMOCSecureFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_WBFMOCSecureFPModule>(out); }

// The COS type goes on to the device object; the pure core's device object below gets no
// arguments.
COSRet WBFMOCSecureFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOCFPModule>(out, cosType()); }

WBFMOCSecureFPModulePureCore::WBFMOCSecureFPModulePureCore(_COSAPI_COSTYPE cosType)
    : WBFMOCSecureFPModulePureCore(cosType, 0, 1) {}

WBFMOCSecureFPModulePureCore::WBFMOCSecureFPModulePureCore(_COSAPI_COSTYPE cosType, size_t sleepMs, uint8_t reserved)
    : WBFModuleCore(cosType, sleepMs), m_reserved(reserved) {}

WBFMOCSecureFPModulePureCore::~WBFMOCSecureFPModulePureCore() = default;

// The pure core overrides no getFPAPI here, so it hands out no fingerprint object of its own.
COSRet WBFMOCSecureFPModulePureCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOCFPModulePure>(out); }
