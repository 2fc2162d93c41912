#pragma once
// The transport of the customer's cryptographic key (DeviceIo device type
// 0x72, whose entries an integrator registers as a user device type).
//
// A command goes out as one "SAFE" frame of 8192 bytes. The key answers with
// an "EFAS" frame; while it reports itself busy, or sends something that is
// not a reply frame, the transport reads again after a pause of k ms after
// the k-th read, up to maxReads reads and replyTimeoutMs from the first
// read, and then gives up with DEV_TIMEOUT. A read that blocks is bounded
// only by the transport below.
//
// A reply that does not begin with "EFAS" is reported on standard output as
// "invalid response: " and its first 12 bytes in hex.
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "ProtocalParam_Z581Quenta.h"

class BaseAPIEx_Z581Quenta : public BaseAPIEx {
public:
    // The buffer a request is framed in (so the data of one command is at
    // most 8180 bytes), and the most one read asks for.
    static constexpr size_t FRAME_BUFFER_SIZE = 8192;
    static constexpr size_t REPLY_BUFFER_SIZE = 16384;
    static constexpr size_t DEFAULT_MAX_READS = 100;
    static constexpr uint64_t DEFAULT_REPLY_TIMEOUT_MS = 10000;

    BaseAPIEx_Z581Quenta();
    ~BaseAPIEx_Z581Quenta() override = default;

    // One command: frame, write, read until a reply that is not busy. ctl is
    // not read; param is required and carries the session id.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_Z581Quenta* param, const CmdSet* out, CmdSet* in);
    // The halves of an exchange are not offered on this road: NOT_SUPPORTED.
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_Z581Quenta* param, const CmdSet* out);
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_Z581Quenta* param, CmdSet* in);

    // Traces a frame at debug level: its magic, command type or status, and
    // lengths; never its data, which may hold PINs and keys.
    static void recordLog(const uint8_t* frame, size_t length);

    // No link key on this road: stays null.
    CmdCryptParam* activeCryptParam = nullptr;
    CmdCryptParam cryptParam;
    // The bounds of the reads of one command (0: the default).
    size_t maxReads = DEFAULT_MAX_READS;
    uint64_t replyTimeoutMs = DEFAULT_REPLY_TIMEOUT_MS;
};
