#pragma once
// The slots the full device class of a module family adds to its plain
// class for the link session: the connect set-up under the connection's COS
// type (which selects the module's feature flags), the module's SM2
// signature, the link key and key material.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "COSAPIDef.h"
#include "DevAPI_FPModule.h"

template <class Plain>
class DevAPI_FPModuleSession : public Plain {
public:
    // The plain class's constructor arguments follow the COS type.
    template <typename... Args>
    explicit DevAPI_FPModuleSession(_COSAPI_COSTYPE cosType, Args&&... args)
        : Plain(std::forward<Args>(args)...), m_cosType(cosType) {}

    COSRet signWithSM2(void* devHandle, void* devCtx, const uint8_t* in, size_t inLength, uint8_t* out,
                       size_t* outLength) override {
        return this->signByModule(devHandle, devCtx, in, inLength, out, outLength);
    }
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override {
        return this->connectSetUp(devHandle, devCtx, devName, length, m_cosType);
    }
    COSRet setCommCryptKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length) override {
        return this->setSessionKey(devHandle, devCtx, key, length);
    }
    COSRet importCommCryptKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length) override {
        return this->importKeyMaterial(devHandle, devCtx, key, length);
    }

    _COSAPI_COSTYPE cosType() const { return m_cosType; }

protected:
    _COSAPI_COSTYPE m_cosType;
};
