#pragma once
// The customer's cryptographic key: no device information, and the raw
// pass-through of the caller's bytes in "SAFE" frames, each call under a
// fresh session id that the answer must carry back.
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx_Z581Quenta.h"
#include "DevAPI.h"

class DevAPI_Z581Quenta : public DevAPI {
public:
    explicit DevAPI_Z581Quenta(BaseAPIEx_Z581Quenta* transport);
    ~DevAPI_Z581Quenta() override;

    // No field is supported.
    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
    // Further arguments: command (null only with length 0), length, reply
    // buffer or null, reply length (in: capacity; null only with a null
    // reply buffer). The answer frame's data comes back unmapped.
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override;

    COSRet passThrough(void* devHandle, void* devCtx, const uint8_t* cmd, size_t cmdLen, uint8_t* out,
                       size_t* outLen);

    BaseAPIEx_Z581Quenta* m_baseAPI;  // shared with the connection's other objects, not owned
};
