#pragma once
// The USB pass-through device: no device information and no module
// commands; the caller's bytes go to the device exactly as they are (no
// header, length or CRC) and the device's answer comes back exactly as it
// came, through sendCommand and sendCommandEx kind 2.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_USBTool.h"

class DevAPI_NextNB : public DevAPI_USBTool {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit DevAPI_NextNB(BaseAPIEx_WBFKey* transport);
    ~DevAPI_NextNB() override;

    // NOT_SUPPORTED for every mask; the arguments are not read.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // The transport's lock hook; BASEAPI_INVALID without a transport.
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
};
