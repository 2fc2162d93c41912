#pragma once
// The base of every transport class. Placeholder until the transport layer
// lands: it carries only what the SDK frame uses of it.
#include <cstddef>
#include <cstdint>

#include "COSReturnCode.h"
#include "DevCommon.h"

class BaseAPIEx {
public:
    virtual ~BaseAPIEx() = default;
    BaseAPIEx(const BaseAPIEx&) = delete;
    BaseAPIEx& operator=(const BaseAPIEx&) = delete;

    virtual COSRet initCommunicateMutex(const uint8_t* devName, size_t len);

    static COSRet init_devctx(const _cosDeviceContext* src, _deviceContext* dst);
    static COSRet init_cosctx(const _cosDeviceContext* src, _cosDeviceContext* dst);

protected:
    BaseAPIEx() = default;
};
