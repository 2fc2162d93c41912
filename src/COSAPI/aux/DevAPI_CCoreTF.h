#pragma once
// The device object of the CCore TF card: raw pass-through of the caller's
// bytes to the card (the whole reply, status word included, handed back). The
// card offers no device-information field.
#include <memory>

#include "BaseAPIEx_CCore.h"
#include "DevAPI_PassThrough.h"
#include "RecvParser_SKF.h"

class DevAPI_CCoreTF : public DevAPI_PassThrough<BaseAPIEx_CCore, ProtocalParam_CCore> {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit DevAPI_CCoreTF(BaseAPIEx_CCore* transport);
    ~DevAPI_CCoreTF() override;

    // Succeeds, filling nothing, for the fields getSupportedDevInfo reports
    // (none); any other field is NOT_SUPPORTED.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;

private:
    std::unique_ptr<RecvParser_SKF> m_parser;
};
