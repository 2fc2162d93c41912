/*
 * Builds the full match-on-host device over the non-plain MOH profile. It refuses key material,
 * and unlike the match-on-chip class it passes calibration's result through unchanged.
 */
#include "DevAPI_SerialMOHFPModule.h"

DevAPI_SerialMOHFPModule::DevAPI_SerialMOHFPModule(BaseAPIEx_SerialFPModule* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_SerialFPModuleSlots(cosType, transport, profile(SerialFPModuleFamily::MOH, false)) {}

DevAPI_SerialMOHFPModule::~DevAPI_SerialMOHFPModule() = default;

COSRet DevAPI_SerialMOHFPModule::importCommCryptKey(void*, void*, const uint8_t*, size_t) {
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_SerialMOHFPModule::calibrate_communication(void* devHandle, void* devCtx) {
    return calibrateLink(devHandle, devCtx);
}
