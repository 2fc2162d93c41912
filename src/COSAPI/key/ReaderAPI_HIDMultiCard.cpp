/*
 * Drives the multi-slot HID card reader. Each public operation checks the guard and its own
 * arguments, then calls command. Command composes a reader command from the operation code and
 * slot, exchanges it in HID key framing under the transport's active crypt parameter, and hands
 * the reply out. A failed exchange or a mapped non-OK status word returns before any output is
 * written. Warm and cold resets are refused.
 */
#include "ReaderAPI_HIDMultiCard.h"

#include "CmdSet_Reader.h"
#include "CommBinOp.h"
#include "ProtocalParam_HIDKey.h"

namespace {
// Reader operation codes, passed to compose as its first argument.
constexpr uint8_t POWER_ON = 0x20;
constexpr uint8_t SEND_APDU = 0x22;
constexpr uint8_t POWER_OFF = 0x24;
// SendAPDU refuses longer APDUs, so 255 bytes pass and 256 fail.
constexpr size_t READER_DATA_MAX = 0xFF;
}  // namespace

ReaderAPI_HIDMultiCard::ReaderAPI_HIDMultiCard(BaseAPIEx_HIDKey* transport)
    : KeyLink(transport), m_littleEndian(static_cast<uint8_t>(CommUtil_IsLittleEndian())) {}
ReaderAPI_HIDMultiCard::~ReaderAPI_HIDMultiCard() = default;

COSRet ReaderAPI_HIDMultiCard::command(void* devHandle, void* devCtx, uint8_t code, size_t slot,
                                       const uint8_t* data, size_t length, uint8_t* out, size_t* outLength) {
    CmdSet_Reader cmd;
    CmdSet_Reader in;
    // The slot is narrowed to one byte, so slot 256 goes out as 0. An empty payload passes null
    // data instead of the caller's pointer.
    COSRet r = cmd.compose(code, static_cast<uint8_t>(slot), 0x00, length == 0 ? nullptr : data, length);
    if (r != COSRet::OK) return r;
    ProtocalParam_HIDKey framing;
    if ((r = exchange(devHandle, devCtx, &framing, cmd, in, m_baseAPI->activeCryptParam)) != COSRet::OK) return r;
    // A null reply length means no reply is wanted, as in powerOff. The exchange must still have
    // succeeded.
    if (outLength == nullptr) return COSRet::OK;
    return COSOutput_HandOut(in.inData.get(), in.inLen, out, outLength);
}

COSRet ReaderAPI_HIDMultiCard::powerOn(void* devHandle, void* devCtx, size_t slot, uint8_t* atr,
                                       size_t* atrLength) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    // Only the length pointer is checked here. The atr buffer goes to the output rule as given.
    if (atrLength == nullptr) return COSRet::ARGUMENTBAD;
    return command(devHandle, devCtx, POWER_ON, slot, nullptr, 0, atr, atrLength);
}

COSRet ReaderAPI_HIDMultiCard::powerOff(void* devHandle, void* devCtx, size_t slot) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    return command(devHandle, devCtx, POWER_OFF, slot, nullptr, 0, nullptr, nullptr);
}

COSRet ReaderAPI_HIDMultiCard::sendAPDU(void* devHandle, void* devCtx, size_t slot, const uint8_t* apdu,
                                        size_t apduLength, uint8_t* out, size_t* outLength) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    // A zero-length APDU with a non-null pointer is still sent, as a command with no data.
    if (apdu == nullptr || outLength == nullptr || apduLength > READER_DATA_MAX) return COSRet::ARGUMENTBAD;
    return command(devHandle, devCtx, SEND_APDU, slot, apdu, apduLength, out, outLength);
}

COSRet ReaderAPI_HIDMultiCard::warmReset(void* devHandle, void* devCtx, size_t slot, uint8_t* atr,
                                         size_t* atrLength) {
    (void)devHandle, (void)devCtx, (void)slot, (void)atr, (void)atrLength;
    // Refused without checking the guard or touching the device.
    return COSRet::NOT_SUPPORTED;
}

COSRet ReaderAPI_HIDMultiCard::coldReset(void* devHandle, void* devCtx, size_t slot, uint8_t* atr,
                                         size_t* atrLength) {
    (void)devHandle, (void)devCtx, (void)slot, (void)atr, (void)atrLength;
    // Refused in the same way as warmReset.
    return COSRet::NOT_SUPPORTED;
}
