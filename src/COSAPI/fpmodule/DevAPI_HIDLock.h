#pragma once
// What the HID lock module and its loader share: the HID transport, whose
// reports carry no trailing report on these devices; the reply parser; one
// APDU exchange whose status word decides the result; and the raw
// pass-through with the output rule of the module classes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "COSAPIDef.h"
#include "CmdSet_APDU.h"
#include "DevAPI.h"
#include "DevAPIArgs.h"
#include "FPModuleLink.h"
#include "RecvParser_SKF.h"

class BaseAPIEx_HIDKey;

class DevAPI_HIDLock : public DevAPI {
public:
    ~DevAPI_HIDLock() override;

    BaseAPIEx_HIDKey* transport() const { return m_transport; }

protected:
    // The transport is shared with the connection's other objects, never
    // owned.
    explicit DevAPI_HIDLock(BaseAPIEx_HIDKey* transport);

    // One APDU and its reply; the status word of the reply is the result
    // (the reply data stay in `in`). Short APDUs travel in clear on these
    // devices, so no link key is passed.
    COSRet exchangeAPDU(void* devHandle, const void* devCtx, const CmdSet_APDU& out, CmdSet_APDU& in);

    // The pass-through: BASEAPI_INVALID without a transport or for a null
    // command or out-length pointer; then the kind (1 module packet, 2 byte
    // stream, 4 lock-module package where withLockFrames) and the output
    // rule of the module classes.
    COSRet passThrough(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE kind, const DevAPIArgs_PassThrough& args,
                       bool withLockFrames);

    BaseAPIEx_HIDKey* m_transport;
    // Missing when memory ran out at construction; the operations then fail.
    std::unique_ptr<RecvParser_SKF> m_parser;
    std::unique_ptr<FPModuleLink> m_link;
};
