/*
 * Binds the session class to the module's full profile and adds two device calls: the store
 * format, and a connect set-up that first gives the transport a pointer back to this object.
 */
#include "DevAPI_BrennModule.h"

#include "BaseAPIEx_BrennModule.h"

DevAPI_BrennModule::DevAPI_BrennModule(BaseAPIEx_BrennModule* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_FPModuleSession(cosType, transport, profile(false)) {}

DevAPI_BrennModule::~DevAPI_BrennModule() = default;

COSRet DevAPI_BrennModule::formatDevice(void* devHandle, void* devCtx, uint8_t, const uint8_t*, size_t) {
    return formatStore(devHandle, devCtx);
}

COSRet DevAPI_BrennModule::initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) {
    if (m_transport != nullptr) m_transport->apiContext = this;
    return DevAPI_FPModuleSession::initdevice(devHandle, devCtx, devName, length);
}
