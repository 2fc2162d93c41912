/*
 * Serves the HID fingerprint key through the shared KeyDevice exchange. It reads the serial number
 * with one query, takes a challenge, writes the serial in short form, and passes raw commands
 * through. Each command is composed as an APDU and sent with default HID framing, and its data is
 * read from the answer set.
 */
#include "DevAPI_HIDKey.h"

#include <cstring>

#include "CmdSet_UKey.h"
#include "CmdSet_UKeyEx.h"

namespace {
// The serial-number answer: the serial stands at bytes 9..16.
constexpr size_t SERIAL_ANSWER_MIN = 17;
constexpr size_t SERIAL_AT = 9;
constexpr size_t SERIAL_BYTES = 8;
constexpr size_t SERIAL_LE = 0x19;
constexpr size_t SHORT_LC_MAX = 0xFF;
}  // namespace

DevAPI_HIDKey::DevAPI_HIDKey(BaseAPIEx_HIDKey* transport) : KeyDevice(transport) {}
DevAPI_HIDKey::~DevAPI_HIDKey() = default;

COSRet DevAPI_HIDKey::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = SUPPORTED_DEVINFO;
    return COSRet::OK;
}

COSRet DevAPI_HIDKey::fillDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    // A mask without the serial bit returns OK without sending anything.
    if ((mask & COSAPI_DEVINFO_SERIALNUMBER) == 0) return COSRet::OK;
    CmdSet_UKeyEx out;
    CmdSet_UKeyEx in;
    // Le 0x19 asks for 25 bytes; only bytes 9 to 16 are used.
    COSRet r = out.compose(0x80, 0x30, 0x00, 0x00, SERIAL_LE);
    if (r != COSRet::OK) return r;
    ProtocalParam_HIDKey framing;
    if ((r = exchange(devHandle, devCtx, &framing, out, in)) != COSRet::OK) return r;
    if (in.inLen < SERIAL_ANSWER_MIN) return COSRet::RECEIVE_DATA_INVALID;
    // The whole field is zeroed first, so only its first 8 bytes carry the serial and the rest
    // stay zero.
    std::memset(info->pbSerialNumber, 0, sizeof info->pbSerialNumber);
    std::memcpy(info->pbSerialNumber, in.inData.get() + SERIAL_AT, SERIAL_BYTES);
    return COSRet::OK;
}

COSRet DevAPI_HIDKey::getChallenge(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    // Checked before the exchange, so a bad argument costs no challenge.
    if (out == nullptr || outLength == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_UKey cmd;
    CmdSet_UKey in;
    if ((r = cmd.compose(0x00, 0xFA, 0x00, 0x00, size_t{0})) != COSRet::OK) return r;
    ProtocalParam_HIDKey framing;
    if ((r = exchange(devHandle, devCtx, &framing, cmd, in)) != COSRet::OK) return r;
    return COSOutput_HandOut(in.inData.get(), in.inLen, out, outLength);
}

COSRet DevAPI_HIDKey::writeSN(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_WriteSN args = DevAPIArgs_WriteSN::read(&ap);
    va_end(ap);
    // The variadic arguments are read once here; the checks and the exchange happen in
    // writeSerial.
    return writeSerial(devHandle, devCtx, args.serial, args.length);
}

COSRet DevAPI_HIDKey::writeSerial(void* devHandle, void* devCtx, const uint8_t* serial, size_t length) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    // The short form's one-byte Lc cannot carry more.
    if (serial == nullptr || length > SHORT_LC_MAX) return COSRet::ARGUMENTBAD;
    CmdSet_UKey out;
    CmdSet_UKey in;
    // Length 0 sends the header alone with no Lc; 8 bytes, for example, go as Lc 8 followed by the
    // bytes.
    if (length == 0) {
        r = out.compose(0x80, 0x38, 0x00, 0x00);
    } else {
        r = out.compose(0x80, 0x38, 0x00, 0x00, serial, length);
    }
    if (r != COSRet::OK) return r;
    ProtocalParam_HIDKey framing;
    return exchange(devHandle, devCtx, &framing, out, in);
}

COSRet DevAPI_HIDKey::sendCommand(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const COSRet r = passThrough(devHandle, devCtx, &ap);
    va_end(ap);
    return r;
}
