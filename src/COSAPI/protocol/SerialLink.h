#pragma once
// The steps the serial-line transports share: the DeviceIo context of one
// transfer, writing a framed command, exact reads, and a time limit over the
// byte-by-byte reads with which some of them find or collect a reply.
#include <cstddef>
#include <cstdint>

#include "COSReturnCode.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdProtocal.h"
#include "CmdSet.h"
#include "DevCommon.h"
#include "ProtocalParam.h"

class SerialLink {
public:
    // The buffer of one write or read.
    static constexpr size_t BUFFER_SIZE = 102400;

    // The DeviceIo context of one transfer in the given mode, copied from
    // the caller's context (NULL: all zero).
    static COSRet context(const void* cosCtx, uint32_t mode, _deviceContext* ctx);

    // Frames `out` with the codec and writes it, behind prefixLen bytes of
    // prefix when a prefix is given.
    static COSRet writeCommand(void* dev, const void* cosCtx, CmdProtocal& codec, const CmdCryptParam* crypt,
                               ProtocalParam* param, const CmdSet& out, const uint8_t* prefix = nullptr,
                               size_t prefixLen = 0);

    // Reads exactly n (at least 1) bytes under the context's time-out or the
    // serial layer's budget.
    static COSRet read(void* dev, const _deviceContext& ctx, uint8_t* dst, size_t n);

    // Reads the rest of a packet whose start was already read: a header of
    // headerLen bytes, then as many bytes as the big-endian 16-bit length at
    // lengthAt in that header says, plus `trailer`. *total receives the count
    // of both; a rest of no bytes is not read.
    static COSRet readHeaderAndBody(void* dev, const _deviceContext& ctx, uint8_t* dst, size_t headerLen,
                                    size_t lengthAt, size_t trailer, size_t* total);

    // One whole exchange of a transport: sendOutput, then sendInput, with a
    // pause of pauseMs after the write and after a good reply (none for 0).
    // The first failure is returned.
    template <typename Transport, typename Param>
    static COSRet exchange(Transport& transport, void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                           const CmdControlParam* ctl, Param* param, const CmdSet* out, CmdSet* in, int32_t pauseMs) {
        COSRet r = transport.sendOutput(dev, cosCtx, crypt, ctl, param, out);
        if (r != COSRet::OK) return r;
        pause(pauseMs);
        r = transport.sendInput(dev, cosCtx, crypt, ctl, param, in);
        if (r == COSRet::OK) pause(pauseMs);
        return r;
    }

private:
    static void pause(int32_t ms);
};

// A time limit over a loop of small reads: each read waits at most the
// context's time-out (else the serial layer's budget of one byte), and the
// loop as a whole at most that plus the time the most bytes it can take need
// at the line's rate (the default rate when the context names none). So the
// longest reply gets through at the line's speed, while a line that keeps
// sending bytes which never complete a reply cannot hold the caller beyond
// the limit.
class SerialReadDeadline {
public:
    SerialReadDeadline(const _deviceContext& ctx, size_t mostBytes);
    // Reads exactly n bytes within one read's time-out and the time left;
    // DEV_TIMEOUT when none is left.
    COSRet read(void* dev, uint8_t* dst, size_t n);

private:
    _deviceContext m_ctx;
    uint64_t m_readMs;
    uint64_t m_end;
};
