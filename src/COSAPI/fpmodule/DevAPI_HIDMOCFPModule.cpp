#include "DevAPI_HIDMOCFPModule.h"

// The full match-on-chip class: profile(false) keeps device information, firmware erase and the
// loader switch, and the COS type picks the feature flags.
DevAPI_HIDMOCFPModule::DevAPI_HIDMOCFPModule(BaseAPIEx_HIDKey* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_FPModuleSession(cosType, transport, profile(false)) {}

DevAPI_HIDMOCFPModule::~DevAPI_HIDMOCFPModule() = default;

// type, data and length are ignored; the store is erased whatever they hold.
COSRet DevAPI_HIDMOCFPModule::formatDevice(void* devHandle, void* devCtx, uint8_t, const uint8_t*, size_t) {
    return formatStore(devHandle, devCtx);
}
