#include "DevAPI_SerialMOHFPModule.h"

#include <cstdarg>

#include "DevAPIArgs.h"

DevAPI_SerialMOHFPModule::DevAPI_SerialMOHFPModule(BaseAPIEx_SerialFPModule* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_SerialFPModuleSlots(cosType, transport, profile(true)) {}

DevAPI_SerialMOHFPModule::~DevAPI_SerialMOHFPModule() = default;

COSRet DevAPI_SerialMOHFPModule::toLoader(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_ToLoader args = DevAPIArgs_ToLoader::read(&ap);
    va_end(ap);
    return toLoaderOfKind(devHandle, devCtx, args.kind);
}

COSRet DevAPI_SerialMOHFPModule::importCommCryptKey(void*, void*, const uint8_t*, size_t) {
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_SerialMOHFPModule::calibrate_communication(void* devHandle, void* devCtx) {
    return calibrateLink(devHandle, devCtx);
}
