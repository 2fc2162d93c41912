#pragma once
// A device on a serial line whose traffic the system does not interpret: the
// caller's bytes go out as they are, and a reply of the length the caller
// announces is read back in one piece (no frame, checksum or status). It
// offers no device information.
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI.h"

class BaseAPIEx_SerialSimple;

class DevAPI_SerialSimple : public DevAPI {
public:
    // The most reply bytes one read takes.
    static constexpr size_t REPLY_MAX = 102400;

    // The transport is shared with the connection's other objects, never
    // owned.
    explicit DevAPI_SerialSimple(BaseAPIEx_SerialSimple* transport);
    ~DevAPI_SerialSimple() override;

    // NOT_SUPPORTED: the device has no fields.
    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // Makes the transport's command lock from the device name.
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
    // (command, length, out, out length): the raw exchange.
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override;
    // Kind 2 (byte stream) alone: the raw exchange; others NOT_SUPPORTED.
    COSRet sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) override;

    // Writes the command, then reads exactly *outLength bytes. A null out
    // stores the reply's length alone; a shorter *outLength than the reply
    // is BUFFER_TOO_SMALL. An announced length of 0 (ARGUMENTBAD) or above
    // REPLY_MAX (BUFFER_TOO_SMALL) is refused before anything is written.
    COSRet rawExchange(void* devHandle, void* devCtx, const uint8_t* command, size_t commandLength, uint8_t* out,
                       size_t* outLength);

private:
    BaseAPIEx_SerialSimple* m_transport;
};
