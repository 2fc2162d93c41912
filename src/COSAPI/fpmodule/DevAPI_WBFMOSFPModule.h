#pragma once
// The device class of the USB WBF secure modules: the plain class with the
// connect set-up, which opens a link session keyed with a fresh random
// session key and has the module sign a fresh random challenge with the
// private half of the module authentication key
// (FPModuleSecrets::moduleAuthPublicKey). A module that cannot is refused:
// the connect fails with CRYPTO_FAIL.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_WBFMOSFPModulePure.h"

class DevAPI_WBFMOSFPModule : public DevAPI_WBFMOSFPModulePure {
public:
    static constexpr size_t SESSION_KEY_SIZE = 16;
    static constexpr size_t CHALLENGE_SIZE = 32;
    static constexpr size_t SIGNATURE_SIZE = 64;  // r || s

    DevAPI_WBFMOSFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType);
    ~DevAPI_WBFMOSFPModule() override;

    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
};
