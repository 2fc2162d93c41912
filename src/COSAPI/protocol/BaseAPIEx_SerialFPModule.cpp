/*
 * Implements the serial fingerprint-module transport. sendOutput frames and writes one command
 * through the codec, with the wake prefix ahead of it while lowPowerPrefix is on. sendInput hunts
 * the codec's sync bytes, reads the header and body behind them, and hands the whole packet to the
 * codec. sendCommand chains the two through SerialLink::exchange. The module-set overload repeats
 * that exchange after transfer failures or a CRC-error status. Writes hold outMutex and reads hold
 * inMutex, so one of each can run at once.
 */
#include "BaseAPIEx_SerialFPModule.h"

#include <memory>

#include "CmdProtocal_SerialFPModule.h"
#include "SerialLink.h"
#include "SecretBytes.h"

namespace {

// The packet header after the sync bytes: 00, flags, the 16-bit length.
constexpr size_t kHeaderAfterSync = 4;
// The length field sits at offset 2 of those four bytes, behind the 00 byte and the flags.
constexpr size_t kLengthAt = 2;
// What follows the payload: its CRC.
constexpr size_t kTrailer = 2;

}  // namespace

BaseAPIEx_SerialFPModule::BaseAPIEx_SerialFPModule() { codec.reset(new CmdProtocal_SerialFPModule); }

COSRet BaseAPIEx_SerialFPModule::sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                            const CmdControlParam* ctl, ProtocalParam_SerialFPModule* param,
                                            const CmdSet* out) {
    (void)ctl;
    std::lock_guard<std::recursive_mutex> lock(outMutex);
    if (!codec || out == nullptr) return COSRet::ARGUMENTBAD;
    // The two WAKE_PREFIX bytes are handed to the writer to go out before the frame.
    if (lowPowerPrefix) {
        return SerialLink::writeCommand(dev, cosCtx, *codec, crypt, param, *out, WAKE_PREFIX, sizeof(WAKE_PREFIX));
    }
    return SerialLink::writeCommand(dev, cosCtx, *codec, crypt, param, *out);
}

COSRet BaseAPIEx_SerialFPModule::huntSync(void* dev, const _deviceContext& ctx, uint8_t* buffer, size_t syncLen) {
    // A miss drops the bytes matched so far. The mismatching byte may
    // itself open the reply (noise that ends in the first sync byte): it is
    // kept as the first sync byte when it is one.
    SerialReadDeadline deadline(ctx, (MAX_SYNC_MISSES + 1) * syncLen);
    size_t misses = 0;
    size_t i = 0;
    while (i < syncLen) {
        const COSRet r = deadline.read(dev, buffer + i, 1);
        if (r != COSRet::OK) return r;
        // The codec checks the byte against sync position i, so a byte that is right at one
        // position can be wrong at another.
        if (codec->checkSyncByte(buffer[i], i) == COSRet::OK) {
            ++i;
            continue;
        }
        // Example with sync EF 01 and input EF EF 01: the second EF misses at position 1, counts
        // as one miss, and is kept as position 0. The 01 then completes the sync.
        if (++misses >= MAX_SYNC_MISSES) return COSRet::RECEIVE_DATA_INVALID;
        const uint8_t b = buffer[i];
        i = 0;
        if (codec->checkSyncByte(b, 0) == COSRet::OK) buffer[i++] = b;
    }
    return COSRet::OK;
}

COSRet BaseAPIEx_SerialFPModule::sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                           const CmdControlParam* ctl, ProtocalParam_SerialFPModule* param,
                                           CmdSet* in) {
    (void)ctl;
    std::lock_guard<std::recursive_mutex> lock(inMutex);
    if (!codec || in == nullptr) return COSRet::ARGUMENTBAD;
    _deviceContext ctx{};
    COSRet r = SerialLink::context(cosCtx, DEV_MODE_RECEIVE, &ctx);
    if (r != COSRet::OK) return r;
    SecretBytes buffer(SerialLink::BUFFER_SIZE);

    size_t s = 0;
    r = codec->getSyncByteLen(&s);
    if (r != COSRet::OK) return r;
    // With no sync bytes the hunt is skipped, and the header is read from the start of the buffer.
    if (s != 0) {
        r = huntSync(dev, ctx, buffer.data(), s);
        if (r != COSRet::OK) return r;
    }
    size_t rest = 0;
    // rest is the count of bytes placed behind the sync bytes (header, body and 2-byte CRC), so s
    // + rest is the whole packet.
    r = SerialLink::readHeaderAndBody(dev, ctx, buffer.data() + s, kHeaderAfterSync, kLengthAt, kTrailer, &rest);
    if (r != COSRet::OK) return r;
    // The codec receives the packet with its sync bytes still in front.
    return codec->unwrapCmd(crypt, param, buffer.data(), s + rest, in);
}

COSRet BaseAPIEx_SerialFPModule::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                             const CmdControlParam* ctl, ProtocalParam_SerialFPModule* param,
                                             const CmdSet* out, CmdSet* in) {
    return SerialLink::exchange(*this, dev, cosCtx, crypt, ctl, param, out, in, PAUSE_MS);
}

COSRet BaseAPIEx_SerialFPModule::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                             const CmdControlParam* ctl, ProtocalParam_SerialFPModule* param,
                                             const CmdSet_SModule* out, CmdSet_SModule* in,
                                             RecvParser_SModule* parser) {
    if (parser == nullptr) return COSRet::ARGUMENTBAD;
    int transferRetries = 0;
    int crcResends = 0;
    for (;;) {
        const COSRet r = sendCommand(dev, cosCtx, crypt, ctl, param, static_cast<const CmdSet*>(out), in);
        // A transfer failure allows MAX_TRANSFER_RETRIES repeats, five attempts in all. The two
        // counters are separate, so one call can make up to 1 + 4 + 10 = 15 exchanges.
        if (r == COSRet::CRYPTO_FAIL || r == COSRet::DEV_TIMEOUT) {
            if (transferRetries == MAX_TRANSFER_RETRIES) return r;
            ++transferRetries;
            continue;
        }
        if (r != COSRet::OK) return r;
        // Any status other than COMMAND_CRC_ERROR ends the call with OK; the caller maps that
        // status itself.
        if (parser->receiveData2COSRet(in->status) != COSRet::COMMAND_CRC_ERROR) return COSRet::OK;
        // Once the resends run out, the last reply is returned as OK, still carrying the CRC-error
        // status.
        if (crcResends == MAX_CRC_RESENDS) return COSRet::OK;
        in->resetInData();
        ++crcResends;
    }
}
