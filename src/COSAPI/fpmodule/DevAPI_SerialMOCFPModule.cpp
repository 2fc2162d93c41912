/*
 * Builds the full match-on-chip device from its slots over the non-plain MOC profile. It maps
 * formatDevice to the store format and reduces calibration to a check that the transport is
 * present.
 */
#include "DevAPI_SerialMOCFPModule.h"

DevAPI_SerialMOCFPModule::DevAPI_SerialMOCFPModule(BaseAPIEx_SerialFPModule* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_SerialFPModuleSlots(cosType, transport, profile(SerialFPModuleFamily::MOC, false)) {}

DevAPI_SerialMOCFPModule::~DevAPI_SerialMOCFPModule() = default;

COSRet DevAPI_SerialMOCFPModule::formatDevice(void* devHandle, void* devCtx, uint8_t, const uint8_t*, size_t) {
    return formatStore(devHandle, devCtx);
}

COSRet DevAPI_SerialMOCFPModule::calibrate_communication(void* devHandle, void* devCtx) {
    const COSRet r = calibrateLink(devHandle, devCtx);
    // Every result but a missing transport, module errors included, becomes OK.
    return r == COSRet::BASEAPI_INVALID ? r : COSRet::OK;
}
