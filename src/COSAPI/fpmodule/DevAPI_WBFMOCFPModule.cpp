/*
 * Maps the generic device interface onto the plain match-on-chip class. Each override forwards to
 * one operation of DevAPI_WBFMOCFPModulePure, and the COS type given at construction is kept for
 * the connect set-up.
 */
#include "DevAPI_WBFMOCFPModule.h"

DevAPI_WBFMOCFPModule::DevAPI_WBFMOCFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_WBFMOCFPModulePure(transport), m_cosType(cosType) {}

// loaderWaitsReply is handed to the plain class unchanged.
DevAPI_WBFMOCFPModule::DevAPI_WBFMOCFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType,
                                             uint8_t loaderWaitsReply)
    : DevAPI_WBFMOCFPModulePure(transport, loaderWaitsReply), m_cosType(cosType) {}

DevAPI_WBFMOCFPModule::~DevAPI_WBFMOCFPModule() = default;

// The type, data and length are ignored; formatStore takes only the handle and context.
COSRet DevAPI_WBFMOCFPModule::formatDevice(void* devHandle, void* devCtx, uint8_t, const uint8_t*, size_t) {
    return formatStore(devHandle, devCtx);
}

COSRet DevAPI_WBFMOCFPModule::signWithSM2(void* devHandle, void* devCtx, const uint8_t* in, size_t inLength,
                                          uint8_t* out, size_t* outLength) {
    return signByModule(devHandle, devCtx, in, inLength, out, outLength);
}

COSRet DevAPI_WBFMOCFPModule::initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) {
    // The stored COS type is passed at every set-up, so each connect chooses the module's feature
    // flags from it.
    return connectSetUp(devHandle, devCtx, devName, length, m_cosType);
}

// The key and its length go unchanged to the link session key set-up.
COSRet DevAPI_WBFMOCFPModule::setCommCryptKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length) {
    return setSessionKey(devHandle, devCtx, key, length);
}

COSRet DevAPI_WBFMOCFPModule::importCommCryptKey(void* devHandle, void* devCtx, const uint8_t* key,
                                                 size_t length) {
    // The key bytes are handed over as key material, not as the link session key.
    return importKeyMaterial(devHandle, devCtx, key, length);
}
