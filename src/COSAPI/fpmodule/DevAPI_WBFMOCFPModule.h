#pragma once
// The device class of the USB WBF match-on-chip modules: the plain class
// with the connect set-up (stale input drained, device information, feature
// set, link session opened), the link session key, key material, the
// module's SM2 signature and the format of its record store. The COS type
// selects the module's feature flags.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_WBFMOCFPModulePure.h"

class DevAPI_WBFMOCFPModule : public DevAPI_WBFMOCFPModulePure {
public:
    // The switch to loader mode awaits the module's status.
    DevAPI_WBFMOCFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType);
    // loaderWaitsReply: as for the plain class.
    DevAPI_WBFMOCFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType, uint8_t loaderWaitsReply);
    ~DevAPI_WBFMOCFPModule() override;

    // Erases the record store (0xB2); the three arguments are not read.
    COSRet formatDevice(void* devHandle, void* devCtx, uint8_t type, const uint8_t* data, size_t length) override;
    COSRet signWithSM2(void* devHandle, void* devCtx, const uint8_t* in, size_t inLength, uint8_t* out,
                       size_t* outLength) override;
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
    COSRet setCommCryptKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length) override;
    COSRet importCommCryptKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length) override;

    _COSAPI_COSTYPE cosType() const { return m_cosType; }

protected:
    _COSAPI_COSTYPE m_cosType;
};
