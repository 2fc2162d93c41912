#pragma once
// The base of every transport class: the codec it frames with, the copies
// of the caller's device context, and the hook for a transport's own lock.
//
// Every transport offers the exchange operations sendOutput, sendInput and
// sendCommand with the same argument order: the DeviceIo connection handle,
// the caller's device context (_cosDeviceContext, NULL for an all-zero one),
// the link key in force (NULL: plain frames), a control record (NULL: none),
// the transport's own framing record, and the out and/or in command set. They
// are not virtual: each API class holds its concrete transport.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "COSReturnCode.h"
#include "CmdProtocal.h"
#include "DevCommon.h"

class BaseAPIEx {
public:
    virtual ~BaseAPIEx() = default;

    BaseAPIEx(const BaseAPIEx&) = delete;
    BaseAPIEx& operator=(const BaseAPIEx&) = delete;

    // A transport that serialises its traffic with a lock named after the
    // device makes it here, before the first exchange of a connection. The
    // base needs none.
    virtual COSRet initCommunicateMutex(const uint8_t* devName, size_t len);

    // Fills the DeviceIo context of one transfer from the caller's context;
    // a NULL source gives a context of zeros. A NULL destination gives
    // ARGUMENTBAD and changes nothing.
    static COSRet init_devctx(const _cosDeviceContext* src, _deviceContext* dst);
    // A private copy of the caller's context, for an API class that adjusts
    // its time-out or sub-command for one operation.
    static COSRet init_cosctx(const _cosDeviceContext* src, _cosDeviceContext* dst);

    // The transport's framing codec, made by the subclass's constructor and
    // living exactly as long as the transport.
    std::unique_ptr<CmdProtocal> codec;

protected:
    BaseAPIEx() = default;
};

// Whether a transport's sendCommand may write a command again after a
// lost reply. A transport that does says so with a member
// `static constexpr bool REPEATS_COMMANDS = true`; a command that must reach
// the device at most once then goes as one sendOutput and one sendInput.
template <class Transport, class = void>
struct BaseAPIEx_RepeatsCommands : std::false_type {};
template <class Transport>
struct BaseAPIEx_RepeatsCommands<Transport, std::void_t<decltype(Transport::REPEATS_COMMANDS)>>
    : std::integral_constant<bool, Transport::REPEATS_COMMANDS> {};
