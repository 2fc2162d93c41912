/*
 * Implements the disk PIN commands on top of one helper. Each public method first runs guard, then
 * checks its arguments. pinCommand gathers the payload: an optional PIN type byte, then the given
 * parts. It keeps them in a PinBytes that wipes them on every exit, and sends them through
 * diskio::command under m_cryptParam. Replies come back in a CmdSet_Merrow and are read byte by
 * byte. The template is instantiated for the three transports at the end.
 */
#include "AuthAPI_DiskPIN.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "DiskExchange.h"

namespace {

constexpr uint8_t kCmdVerifyState = 0x51;
constexpr uint8_t kCmdPinState = 0x52;
constexpr uint8_t kCmdVerify = 0x53;
constexpr uint8_t kCmdChange = 0x54;
// Sits between the old and the new PIN in a change, which is why AuthAPI_DiskPINUsable refuses any
// PIN that contains it.
constexpr uint8_t kSeparator = 0xFF;
// Low four bits of the verify-state selector byte.
constexpr uint8_t kKindPin = 1;

// Command bytes holding PINs: wiped when they go.
struct PinBytes {
    diskio::Bytes bytes;
    // Runs on every way out of pinCommand, including a throw from insert, so PIN bytes never stay
    // in freed memory.
    ~PinBytes() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

}  // namespace

// True only when pointer and length agree: (nullptr, 0) and (p, 3) pass, while (p, 0) and
// (nullptr, 3) fail.
bool AuthAPI_DiskPINGiven(const uint8_t* pin, size_t len) { return (pin == nullptr) == (len == 0); }

bool AuthAPI_DiskPINUsable(const uint8_t* pin, size_t len) {
    if (!AuthAPI_DiskPINGiven(pin, len)) return false;
    // An absent PIN (null pointer and zero length) is usable; a given one must not contain FF
    // anywhere.
    return pin == nullptr || std::find(pin, pin + len, kSeparator) == pin + len;
}

template <typename Transport>
COSRet AuthAPI_DiskPIN<Transport>::guard() const {
    return diskio::guard(m_baseAPI, m_recvParser);
}

template <typename Transport>
COSRet AuthAPI_DiskPIN<Transport>::pinCommand(void* dev, void* ctx, const CmdControlParam* ctl, uint8_t cmd,
                                              uint8_t pinType, bool sendType,
                                              std::initializer_list<std::pair<const uint8_t*, size_t>> parts,
                                              CmdSet_Merrow* in) {
    PinBytes data;
    // Typed disks expect the type as the first payload byte.
    if (sendType) data.bytes.push_back(pinType);
    for (const auto& part : parts) {
        // Null parts add nothing, so an absent PIN leaves no bytes in the payload.
        if (part.first != nullptr) data.bytes.insert(data.bytes.end(), part.first, part.first + part.second);
    }
    // An empty payload goes out as a null pointer with size zero, not as a pointer into an empty
    // vector.
    return diskio::command(m_baseAPI, dev, ctx, m_cryptParam, ctl, cmd, data.bytes.empty() ? nullptr : data.bytes.data(),
                           data.bytes.size(), in);
}

template <typename Transport>
COSRet AuthAPI_DiskPIN<Transport>::verifyPIN(void* dev, void* ctx, uint8_t pinType, const uint8_t* pin, size_t length) {
    const COSRet r = guard();
    if (r != COSRet::OK) return r;
    // Only agreement is checked, because a single PIN has no separator to clash with.
    if (!AuthAPI_DiskPINGiven(pin, length)) return COSRet::ARGUMENTBAD;
    CmdSet_Merrow in;
    return pinCommand(dev, ctx, nullptr, kCmdVerify, pinType, m_typed, {{pin, length}}, &in);
}

template <typename Transport>
COSRet AuthAPI_DiskPIN<Transport>::changePIN(void* dev, void* ctx, uint8_t pinType, const uint8_t* oldPin,
                                             size_t oldLength, const uint8_t* newPin, size_t newLength) {
    const COSRet r = guard();
    if (r != COSRet::OK) return r;
    // Both PINs must be free of FF; otherwise the disk could not tell where the old one ends.
    if (!AuthAPI_DiskPINUsable(oldPin, oldLength) || !AuthAPI_DiskPINUsable(newPin, newLength)) return COSRet::ARGUMENTBAD;
    CmdSet_Merrow in;
    const uint8_t separator = kSeparator;
    // For example, old PIN 31 32 and new PIN 33 give the payload 31 32 FF 33, with T in front on
    // typed disks.
    return pinCommand(dev, ctx, nullptr, kCmdChange, pinType, m_typed,
                      {{oldPin, oldLength}, {&separator, 1}, {newPin, newLength}}, &in);
}

template <typename Transport>
COSRet AuthAPI_DiskPIN<Transport>::getRetryCount(void* dev, void* ctx, uint8_t pinType, size_t* count) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_Merrow in;
    CmdControlParam ctl;
    // The same state command serves getPINInitState, which reads byte 0 of this reply instead of
    // byte 1.
    r = pinCommand(dev, ctx, &ctl, kCmdPinState, pinType, m_typed, {}, &in);
    if (r != COSRet::OK) return r;
    // The tries left are in byte 1, so a reply needs at least two bytes.
    if (in.inLen < 2) return COSRet::DATA_LEN_ERROR;
    *count = in.inData[1];
    return COSRet::OK;
}

template <typename Transport>
COSRet AuthAPI_DiskPIN<Transport>::getPINInitState(void* dev, void* ctx, uint8_t pinType, uint8_t* state) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (state == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_Merrow in;
    CmdControlParam ctl;
    r = pinCommand(dev, ctx, &ctl, kCmdPinState, pinType, m_typed, {}, &in);
    if (r != COSRet::OK) return r;
    if (in.inLen < 1) return COSRet::DATA_LEN_ERROR;
    *state = in.inData[0] == 0 ? 1 : 0;
    return COSRet::OK;
}

template <typename Transport>
COSRet AuthAPI_DiskPIN<Transport>::getPINVerifyState(void* dev, void* ctx, uint8_t pinType, uint8_t* state) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    // The number fills the byte's high four bits only.
    if (state == nullptr || pinType > 0x0F) return COSRet::ARGUMENTBAD;
    // For example, pinType 2 gives the selector 0x21; the range check above keeps the shift inside
    // one byte.
    const uint8_t which = static_cast<uint8_t>((pinType << 4) + kKindPin);
    CmdSet_Merrow in;
    CmdControlParam ctl;
    // sendType is false here even on typed disks, because the type already travels inside the
    // selector byte.
    r = pinCommand(dev, ctx, &ctl, kCmdVerifyState, pinType, false, {{&which, 1}}, &in);
    // The "not verified" status is an answer, not a failure: it becomes state 0 with OK, while
    // every other error is passed up.
    if (r == COSRet::DEV_PIN_VERIFY_FAIL) {
        *state = 0;
        return COSRet::OK;
    }
    if (r != COSRet::OK) return r;
    *state = 1;
    return COSRet::OK;
}

template class AuthAPI_DiskPIN<BaseAPIEx_Vudi>;
template class AuthAPI_DiskPIN<BaseAPIEx_VudiVT>;
template class AuthAPI_DiskPIN<BaseAPIEx_SafeDisk>;
