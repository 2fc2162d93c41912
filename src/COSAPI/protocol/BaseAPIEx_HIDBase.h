#pragma once
// What the HID key and HID e-wallet transports share: the trailing-report
// override, the command lock, the link-key record, and the course of one
// command (frame, exchange, unframe) under that lock with wiped buffers.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "BaseAPIEx.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "HidCommandLock.h"

class BaseAPIEx_HIDBase : public BaseAPIEx {
public:
    // The frame and reply buffers of one command.
    static constexpr size_t TRANSFER_BUFFER_SIZE = 102400;

    ~BaseAPIEx_HIDBase() override = default;

    // Makes the command lock of a device name (see HidCommandLock).
    COSRet initCommunicateMutex(const uint8_t* devName, size_t len) override;

    bool trailingOverrideSet = false;
    uint8_t trailingOverride = 0;
    HidCommandLock commMutex;
    // Link key in force (not owned): null while frames travel in plain. API
    // classes that agree a key store it in cryptParam, point this at it and
    // pass it to sendCommand.
    CmdCryptParam* activeCryptParam = nullptr;
    CmdCryptParam cryptParam;
    // Stored by a device class for the connection's other API objects; the
    // transport never reads it.
    void* apiContext = nullptr;

protected:
    BaseAPIEx_HIDBase() = default;
    explicit BaseAPIEx_HIDBase(uint8_t trailingReport);

    // Writes a frame of n bytes and reads the reply into reply (capacity in
    // *got, length out).
    using Exchange = std::function<COSRet(const uint8_t* frame, size_t n, uint8_t* reply, size_t* got)>;
    // One command under the lock: the set framed, exchanged and the reply
    // unframed into the reply set.
    COSRet runCommand(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* out, CmdSet* in,
                      const Exchange& exchange);
};
