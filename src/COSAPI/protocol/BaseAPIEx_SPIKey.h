#pragma once
// The transport of the smart keys behind an SPI bridge (DeviceIo device type
// 0x77, whose entries an integrator registers as a user device type).
//
// A command is written as one frame. The bridge cannot signal a reply, so
// the reply is hunted for: single bytes are read, with a pause while nothing
// matches, until the reply header has been seen byte for byte; then the
// length field and the body are read. The hunt is bounded by the record's
// time-out and read count (DEV_TIMEOUT). A single read that blocks is
// bounded only by the transport below.
//
// Writes and reads take separate locks, so one thread's read does not hold
// up another's write; sendCommand takes them one after the other.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "BaseAPIEx.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "ProtocalParam_SPIKey.h"
#include "SecretBytes.h"

class BaseAPIEx_SPIKey : public BaseAPIEx {
public:
    // The buffer of one write and of one assembled reply.
    static constexpr size_t TRANSFER_BUFFER_SIZE = 102400;

    BaseAPIEx_SPIKey();
    // postReplySleepMs: pause after every reply that unframed well.
    explicit BaseAPIEx_SPIKey(uint64_t postReplySleepMs);
    ~BaseAPIEx_SPIKey() override = default;

    // Frames and writes one command. crypt and ctl are not read.
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_SPIKey* param, const CmdSet* out);
    // Hunts for one reply and unframes it into in. param is required.
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_SPIKey* param, CmdSet* in);
    // sendOutput, then sendInput when the write succeeded.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_SPIKey* param, const CmdSet* out, CmdSet* in);

    // The first position in buffer where the header matches, or, near the
    // buffer's end, the part of the header that still fits there. *position
    // receives the position and *matched the number of bytes compared.
    // DEV_DATA_NOT_FOUND when no position matches; ARGUMENTBAD for a missing
    // argument or an empty header.
    static COSRet input_header_search(const uint8_t* header, size_t headerLen, const uint8_t* buffer,
                                      size_t bufferLen, size_t* position, size_t* matched);

    // No link key on this road: stays null.
    CmdCryptParam* activeCryptParam = nullptr;
    CmdCryptParam cryptParam;
    uint64_t postReplySleepMs = 0;

private:
    // The hunt for the reply header; the matched header is not stored.
    COSRet huntHeader(void* dev, const _deviceContext& ctx, const ProtocalParam_SPIKey& param, uint64_t start);
    // One read of up to want bytes into dst; *got receives the count.
    static COSRet readBytes(void* dev, const _deviceContext& ctx, uint8_t* dst, size_t want, size_t* got);

    std::recursive_mutex outMutex;
    std::recursive_mutex inMutex;
    // Kept from exchange to exchange, wiped when each one ends and when they
    // go.
    SecretBytes outBuffer;
    SecretBytes inBuffer;

public:
    // The transport's own frame and reply buffers, TRANSFER_BUFFER_SIZE bytes
    // each.
    const uint8_t* outputBuffer() const { return outBuffer.data(); }
    const uint8_t* inputBuffer() const { return inBuffer.data(); }
};
