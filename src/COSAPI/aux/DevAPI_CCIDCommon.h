#pragma once
// The device object of a plain CCID reader: raw pass-through of the caller's
// bytes to the card (the reader's status-word follow-ups included), no
// device information.
#include "BaseAPIEx_CCIDKey.h"
#include "DevAPI_PassThrough.h"
#include "ProtocalParam_CCIDKey.h"

class DevAPI_CCIDCommon : public DevAPI_PassThrough<BaseAPIEx_CCIDKey, ProtocalParam_CCIDKey> {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit DevAPI_CCIDCommon(BaseAPIEx_CCIDKey* transport);
    ~DevAPI_CCIDCommon() override;

    // NOT_SUPPORTED, whatever the mask.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
};
