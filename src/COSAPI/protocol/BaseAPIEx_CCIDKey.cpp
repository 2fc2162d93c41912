#include "BaseAPIEx_CCIDKey.h"

#include <cstring>

#include "COSCommon.h"
#include "CmdProtocal_CCIDKey.h"
#include "DeviceIo.h"
#include "SecretBytes.h"

namespace {

// SW1 of the T=0 answers that ask the host to act.
constexpr uint8_t SW1_WRONG_LENGTH = 0x6C;
constexpr uint8_t SW1_MORE_DATA = 0x61;
constexpr size_t STATUS_WORD = 2;

// One reader exchange: the command out, the reply into a buffer of
// BUFFER_SIZE bytes.
COSRet exchange(void* dev, const _deviceContext& ctx, const uint8_t* command, size_t n, uint8_t* reply,
                size_t* replyLen) {
    *replyLen = BaseAPIEx_CCIDKey::BUFFER_SIZE;
    return COSCommon_DeviceIoRetConvert(
        DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(dev), &ctx, command, n, reply, replyLen));
}

// GET RESPONSE until the card stops announcing data, starting with the Le
// of the reply that announced the first piece (whose own data is dropped).
// The data of every answer is collected in `reply`, followed by the status
// word of the last answer.
COSRet fetchResponses(void* dev, const _deviceContext& ctx, uint8_t le, uint8_t* reply, size_t* replyLen) {
    SecretBytes answer(BaseAPIEx_CCIDKey::BUFFER_SIZE);
    size_t assembled = 0;
    for (size_t round = 0; round < BaseAPIEx_CCIDKey::MAX_GET_RESPONSE_ROUNDS; ++round) {
        const uint8_t getResponse[] = {0x00, 0xC0, 0x00, 0x00, le};
        size_t got = 0;
        const COSRet r = exchange(dev, ctx, getResponse, sizeof getResponse, answer.data(), &got);
        if (r != COSRet::OK) return r;
        // An answer without a status word cannot say whether more follows.
        if (got < STATUS_WORD) return COSRet::RECEIVE_DATA_INVALID;
        const size_t data = got - STATUS_WORD;
        if (assembled + data + STATUS_WORD > BaseAPIEx_CCIDKey::BUFFER_SIZE) return COSRet::BUFFER_TOO_SMALL;
        if (data != 0) std::memcpy(reply + assembled, answer.data(), data);
        assembled += data;
        const uint8_t sw1 = answer.data()[got - 2];
        const uint8_t sw2 = answer.data()[got - 1];
        if (sw1 != SW1_MORE_DATA) {
            reply[assembled] = sw1;
            reply[assembled + 1] = sw2;
            *replyLen = assembled + STATUS_WORD;
            return COSRet::OK;
        }
        le = sw2;
    }
    return COSRet::RECEIVE_DATA_INVALID;
}

}  // namespace

BaseAPIEx_CCIDKey::BaseAPIEx_CCIDKey() { codec.reset(new CmdProtocal_CCIDKey); }

BaseAPIEx_CCIDKey::~BaseAPIEx_CCIDKey() = default;

COSRet BaseAPIEx_CCIDKey::resetReader(void* dev, const void* cosCtx, uint8_t* atr, size_t* atrLen) {
    return COSCommon_DeviceIoRetConvert(DeviceIo_Reset_Ex(
        static_cast<DevHandle*>(dev), static_cast<const _cosDeviceContext*>(cosCtx), atr, atrLen));
}

COSRet BaseAPIEx_CCIDKey::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                      const CmdControlParam* ctl, ProtocalParam_CCIDKey* param, const CmdSet* out,
                                      CmdSet* in) {
    (void)ctl;
    if (!codec) return COSRet::ARGUMENTBAD;
    _deviceContext ctx{};
    COSRet r = init_devctx(static_cast<const _cosDeviceContext*>(cosCtx), &ctx);
    if (r != COSRet::OK) return r;

    // Both buffers may hold secrets (a PIN in a command, key bytes in a
    // reply): they are wiped when they go.
    SecretBytes frame(BUFFER_SIZE);
    size_t n = BUFFER_SIZE;
    r = codec->wrapCmd(crypt, param, out, frame.data(), &n);
    if (r != COSRet::OK) return r;
    SecretBytes reply(BUFFER_SIZE);
    size_t got = 0;
    r = exchange(dev, ctx, frame.data(), n, reply.data(), &got);
    if (r != COSRet::OK) return r;
    if (got < STATUS_WORD) return COSRet::RECEIVE_DATA_INVALID;

    const uint8_t sw1 = reply.data()[got - 2];
    const uint8_t sw2 = reply.data()[got - 1];
    if (sw1 == SW1_WRONG_LENGTH && n != 0) {
        // Once only: a second 6C xx goes to the caller with the reply.
        frame.data()[n - 1] = sw2;
        r = exchange(dev, ctx, frame.data(), n, reply.data(), &got);
        if (r != COSRet::OK) return r;
    } else if (sw1 == SW1_MORE_DATA) {
        r = fetchResponses(dev, ctx, sw2, reply.data(), &got);
        if (r != COSRet::OK) return r;
    }
    return codec->unwrapCmd(crypt, param, reply.data(), got, in);
}

COSRet BaseAPIEx_CCIDKey::sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                     const CmdControlParam* ctl, ProtocalParam_CCIDKey* param, const CmdSet* out) {
    (void)dev;
    (void)cosCtx;
    (void)crypt;
    (void)ctl;
    (void)param;
    (void)out;
    return COSRet::NOT_SUPPORTED;
}

COSRet BaseAPIEx_CCIDKey::sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                    const CmdControlParam* ctl, ProtocalParam_CCIDKey* param, CmdSet* in) {
    (void)dev;
    (void)cosCtx;
    (void)crypt;
    (void)ctl;
    (void)param;
    (void)in;
    return COSRet::NOT_SUPPORTED;
}
