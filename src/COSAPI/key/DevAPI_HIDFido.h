#pragma once
// The FIDO security key on HID: complete messages (channel id, command
// byte, big-endian data length, data) pass between the caller and the key.
// Nothing of the FIDO protocol is built here; an error of the key travels
// inside its answer message.
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx_HIDKey.h"
#include "DevAPI.h"

class DevAPI_HIDFido : public DevAPI {
public:
    // Channel id, command byte and data length before the data.
    static constexpr size_t MESSAGE_HEADER = 7;

    explicit DevAPI_HIDFido(BaseAPIEx_HIDKey* transport);
    ~DevAPI_HIDFido() override;

    // No field is supported.
    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
    // Further arguments: command message, length, answer buffer or null,
    // in/out answer length.
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override;
    // As sendCommand, for the byte-stream kind only.
    COSRet sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) override;

    // The message's data length field is not read: the data sent is the
    // message after its header.
    COSRet exchangeMessage(void* devHandle, void* devCtx, const uint8_t* cmd, size_t cmdLen, uint8_t* out,
                           size_t* outLen);

    BaseAPIEx_HIDKey* m_baseAPI;  // shared with the connection's other objects, not owned
};
