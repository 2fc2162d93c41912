/*
 * Builds the advanced serial match-on-chip modules' objects. The full cores derive from
 * SerialModuleCore, so they also get the self-test object, and hand the COS type to the device
 * object; the pure cores build only a device object without it. Only SerialMOCAdvFPModuleCore acts
 * on the low-power flag, when its transport is made.
 */
#include "SerialMOCAdvFPModuleCore.h"

#include "DevAPI_SerialMOCFPModule.h"
#include "FPAPI_SerialMOCAdvFPModule.h"
#include "FPAPI_SerialMOCDataAdvFPModule.h"

// Delegates with 0, so the prefix stays off.
SerialMOCAdvFPModuleCore::SerialMOCAdvFPModuleCore(_COSAPI_COSTYPE cosType) : SerialMOCAdvFPModuleCore(cosType, 0) {}

SerialMOCAdvFPModuleCore::SerialMOCAdvFPModuleCore(_COSAPI_COSTYPE cosType, uint8_t lowPowerPrefix)
    : SerialModuleCore(cosType), m_lowPowerPrefix(lowPowerPrefix) {}

SerialMOCAdvFPModuleCore::~SerialMOCAdvFPModuleCore() = default;

COSRet SerialMOCAdvFPModuleCore::getUserBaseAPI(BaseAPIEx** out) {
    const COSRet r = SerialModuleCore::getUserBaseAPI(out);
    if (r != COSRet::OK) return r;
    // Runs only after the base has made the transport; any non-zero flag turns the prefix on, so 1
    // and 255 both give true. The cast relies on SerialModuleCore making a
    // BaseAPIEx_SerialFPModule.
    static_cast<BaseAPIEx_SerialFPModule*>(*out)->setLowPowerPrefix(m_lowPowerPrefix != 0);
    return COSRet::OK;
}

COSRet SerialMOCAdvFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_SerialMOCAdvFPModule>(out); }

COSRet SerialMOCAdvFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_SerialMOCFPModule>(out, cosType()); }

SerialMOCAdvFPModulePureCore::SerialMOCAdvFPModulePureCore(_COSAPI_COSTYPE cosType)
    : SerialMOCAdvFPModulePureCore(cosType, 0) {}

SerialMOCAdvFPModulePureCore::SerialMOCAdvFPModulePureCore(_COSAPI_COSTYPE cosType, uint8_t lowPowerPrefix)
    : SerialLineCore(cosType), m_lowPowerPrefix(lowPowerPrefix) {}

SerialMOCAdvFPModulePureCore::~SerialMOCAdvFPModulePureCore() = default;

COSRet SerialMOCAdvFPModulePureCore::getDevAPI(DevAPI** out) { return make<DevAPI_SerialMOCFPModulePure>(out); }

// Same device class as SerialMOCAdvFPModuleCore, but its own fingerprint object and no low-power
// flag.
SerialMOCDataAdvFPModuleCore::SerialMOCDataAdvFPModuleCore(_COSAPI_COSTYPE cosType) : SerialModuleCore(cosType) {}

SerialMOCDataAdvFPModuleCore::~SerialMOCDataAdvFPModuleCore() = default;

COSRet SerialMOCDataAdvFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_SerialMOCDataAdvFPModule>(out); }

COSRet SerialMOCDataAdvFPModuleCore::getDevAPI(DevAPI** out) {
    return make<DevAPI_SerialMOCFPModule>(out, cosType());
}

SerialMOCDataAdvFPModulePureCore::SerialMOCDataAdvFPModulePureCore(_COSAPI_COSTYPE cosType)
    : SerialLineCore(cosType) {}

SerialMOCDataAdvFPModulePureCore::~SerialMOCDataAdvFPModulePureCore() = default;

COSRet SerialMOCDataAdvFPModulePureCore::getDevAPI(DevAPI** out) {
    return make<DevAPI_SerialMOCFPModulePure>(out);
}
