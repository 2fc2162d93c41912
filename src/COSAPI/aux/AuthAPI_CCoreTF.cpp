/*
 * Sends the TF card's PIN operations as class-0x80 APDUs through CCoreTF_Command. Verify and the
 * retry count share INS_VERIFY, while init and change share INS_SET_PIN and differ in P1. Every
 * operation checks the transport first, so a missing transport is reported before a missing parser
 * or a bad PIN. Buffers that hold PIN bytes are SecretBytes.
 */
#include "AuthAPI_CCoreTF.h"

#include <algorithm>
#include <new>

#include "CCoreTFCommand.h"
#include "SecretBytes.h"

// With nothrow new, a failed allocation leaves m_parser null rather than throwing; every operation
// then returns RECVPARSER_INVALID.
AuthAPI_CCoreTF::AuthAPI_CCoreTF(BaseAPIEx_CCore* transport)
    : m_transport(transport), m_parser(new (std::nothrow) RecvParser_SKF) {}

AuthAPI_CCoreTF::~AuthAPI_CCoreTF() = default;

bool AuthAPI_CCoreTF::pinUsable(const uint8_t* pin, size_t length) const {
    // An empty PIN or one longer than 32 bytes is refused before anything is sent.
    return m_parser != nullptr && pin != nullptr && length >= 1 && length <= PIN_MAX;
}

COSRet AuthAPI_CCoreTF::verifyPIN(void* devHandle, void* devCtx, uint8_t, const uint8_t* pin, size_t length) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (!pinUsable(pin, length)) return COSRet::RECVPARSER_INVALID;
    // The reply data are not read; the mapped status word is the whole result.
    CmdSet_UKeyEx in;
    return CCoreTF_Command(*m_transport, devHandle, devCtx, INS_VERIFY, 0x00, 0x00, pin, length, in);
}

COSRet AuthAPI_CCoreTF::initPIN(void* devHandle, void* devCtx, uint8_t, const uint8_t* pin, size_t length) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (!pinUsable(pin, length)) return COSRet::RECVPARSER_INVALID;
    // For the PIN "1234" the data are 0x0A, 0x04, '1', '2', '3', '4', six bytes in all.
    SecretBytes data(2 + length);
    data.data()[0] = NEW_PIN_TAG;
    data.data()[1] = static_cast<uint8_t>(length);
    std::copy(pin, pin + length, data.data() + 2);
    CmdSet_UKeyEx in;
    return CCoreTF_Command(*m_transport, devHandle, devCtx, INS_SET_PIN, 0x00, 0x00, data.data(), data.size(), in);
}

COSRet AuthAPI_CCoreTF::changePIN(void* devHandle, void* devCtx, uint8_t, const uint8_t* oldPin, size_t oldLength,
                                  const uint8_t* newPin, size_t newLength) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (!pinUsable(oldPin, oldLength) || !pinUsable(newPin, newLength)) return COSRet::RECVPARSER_INVALID;
    // The old PIN goes first with a length byte but no tag. With a 4-byte old PIN and a 6-byte new
    // one, this is 1+4+2+6 = 13 bytes.
    SecretBytes data(1 + oldLength + 2 + newLength);
    uint8_t* p = data.data();
    *p++ = static_cast<uint8_t>(oldLength);
    p = std::copy(oldPin, oldPin + oldLength, p);
    *p++ = NEW_PIN_TAG;
    *p++ = static_cast<uint8_t>(newLength);
    std::copy(newPin, newPin + newLength, p);
    CmdSet_UKeyEx in;
    // P1 0x01 marks a change; initPIN sends the same instruction with P1 0x00.
    return CCoreTF_Command(*m_transport, devHandle, devCtx, INS_SET_PIN, 0x01, 0x00, data.data(), data.size(), in);
}

COSRet AuthAPI_CCoreTF::readByte(void* devHandle, const void* devCtx, uint8_t ins, uint8_t* value) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (m_parser == nullptr) return COSRet::RECVPARSER_INVALID;
    if (value == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_UKeyEx in;
    const COSRet r = CCoreTF_Command(*m_transport, devHandle, devCtx, ins, 0x00, 0x00, nullptr, 0, in);
    if (r != COSRet::OK) return r;
    // An empty or longer reply is IN_DATA_INVALID and leaves *value unchanged.
    if (in.inLen != 1) return COSRet::IN_DATA_INVALID;
    *value = in.inData[0];
    return COSRet::OK;
}

COSRet AuthAPI_CCoreTF::getRetryCount(void* devHandle, void* devCtx, uint8_t, size_t* count) {
    uint8_t value = 0;
    // A null count becomes a null value, so readByte returns ARGUMENTBAD, but only after the
    // transport and parser checks.
    const COSRet r = readByte(devHandle, devCtx, INS_VERIFY, count != nullptr ? &value : nullptr);
    // The count is written only on success, widened from the card's single byte.
    if (r == COSRet::OK) *count = value;
    return r;
}

COSRet AuthAPI_CCoreTF::getPINInitState(void* devHandle, void* devCtx, uint8_t, uint8_t* state) {
    return readByte(devHandle, devCtx, INS_INIT_STATE, state);
}

COSRet AuthAPI_CCoreTF::clearPINState(void* devHandle, void* devCtx, uint8_t) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (m_parser == nullptr) return COSRet::RECVPARSER_INVALID;
    CmdSet_UKeyEx in;
    // Sends no data; the status word alone decides the result.
    return CCoreTF_Command(*m_transport, devHandle, devCtx, INS_CLEAR_STATE, 0x00, 0x00, nullptr, 0, in);
}
