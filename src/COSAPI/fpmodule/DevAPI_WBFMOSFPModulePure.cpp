/*
 * Builds the secure modules' fixed profile and maps each secure-module operation onto the
 * DevAPI_FPModule base. Format goes to formatStore, SM2 signing to signByModule, and the link key
 * and key material to setSessionKey and importKeyMaterial. cosType is only stored here, for the
 * connect set-up of the full class.
 */
#include "DevAPI_WBFMOSFPModulePure.h"

#include "BaseAPIEx_WBFKey.h"
#include "ProtocalParam_WBFKey.h"

FPModuleProfile DevAPI_WBFMOSFPModulePure::profile() {
    FPModuleProfile p{};
    p.supportedMask = FPMODULE_MASK_MOH;
    p.ownTimeoutMs = 0;
    p.drainAtConnect = false;
    p.capacityFromModule = false;
    p.recordCapacity = RECORD_CAPACITY;
    p.firstRecordIndex = 0;
    p.pressCountsFromModule = false;
    p.pressCount = PRESS_COUNT;
    p.mainPressCount = PRESS_COUNT;
    p.productIdAlwaysFromModule = false;
    p.secondLoaderForm = false;
    p.loaderReply = FPModuleLoaderReply::Awaited;
    // A pointer fault in a pass-through gives ARGUMENTBAD here, where the other WBF profiles give
    // BASEAPI_INVALID.
    p.passThroughPointerCode = COSRet::ARGUMENTBAD;
    return p;
}

DevAPI_WBFMOSFPModulePure::DevAPI_WBFMOSFPModulePure(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_FPModule(FPModuleLink_Make<ProtocalParam_WBFKey>(transport), profile()),
      m_transport(transport),
      m_cosType(cosType) {}

DevAPI_WBFMOSFPModulePure::~DevAPI_WBFMOSFPModulePure() = default;

COSRet DevAPI_WBFMOSFPModulePure::formatDevice(void* devHandle, void* devCtx, uint8_t, const uint8_t*, size_t) {
    return formatStore(devHandle, devCtx);
}

// The signature comes from the module as it is. The full class checks it against the module
// authentication public key and refuses any length but 64 bytes.
COSRet DevAPI_WBFMOSFPModulePure::signWithSM2(void* devHandle, void* devCtx, const uint8_t* in, size_t inLength,
                                              uint8_t* out, size_t* outLength) {
    return signByModule(devHandle, devCtx, in, inLength, out, outLength);
}

COSRet DevAPI_WBFMOSFPModulePure::setCommCryptKey(void* devHandle, void* devCtx, const uint8_t* key,
                                                  size_t length) {
    return setSessionKey(devHandle, devCtx, key, length);
}

COSRet DevAPI_WBFMOSFPModulePure::importCommCryptKey(void* devHandle, void* devCtx, const uint8_t* key,
                                                     size_t length) {
    return importKeyMaterial(devHandle, devCtx, key, length);
}
