#pragma once
// The USB download tool: a pass-through only. sendCommand carries the
// caller's bytes as a byte stream in the USB WBF frame; sendCommandEx kind 1
// as a ready module packet, kind 2 as a byte stream.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_USBTool.h"

class DevAPI_USBDownloadTool : public DevAPI_USBTool {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit DevAPI_USBDownloadTool(BaseAPIEx_WBFKey* transport);
    ~DevAPI_USBDownloadTool() override;

    // NOT_SUPPORTED for every mask.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
};
