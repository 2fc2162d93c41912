/*
 * Helpers that the HID codecs share. They serialize an APDU set into a buffer that is wiped on
 * release, copy a finished frame out, split a reply's trailing status word from its data, and find
 * the status-word field of the set kinds that have one.
 */
#include "CmdProtocal_HIDBase.h"

#include <openssl/crypto.h>

#include <cstring>

#include "CmdSet_APDU.h"
#include "CmdSet_Reader.h"

CmdProtocal_HIDBase::SecretBytes::~SecretBytes() {
    if (!m_bytes.empty()) OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
}

void CmdProtocal_HIDBase::SecretBytes::resize(size_t n) {
    // The old bytes are wiped first because assign may free them without clearing them.
    if (!m_bytes.empty()) OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    m_bytes.assign(n, 0);
}

COSRet CmdProtocal_HIDBase::apduBytes(const CmdSet& set, SecretBytes& out) {
    const auto* apdu = dynamic_cast<const CmdSet_APDU*>(&set);
    if (apdu == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    size_t n = 0;
    // The first call passes a null buffer to get n; out is then sized to n for the second call,
    // which writes the bytes.
    COSRet r = apdu->serialize(nullptr, &n);
    if (r != COSRet::OK) return r;
    out.resize(n);
    return apdu->serialize(out.data(), &n);
}

COSRet CmdProtocal_HIDBase::emitFrame(const uint8_t* bytes, size_t n, uint8_t* dst, size_t* len) {
    COSRet r = COSRet::OK;
    if (!frameFits(dst, len, n, &r)) return r;
    if (n != 0) std::memcpy(dst, bytes, n);
    *len = n;
    return COSRet::OK;
}

COSRet CmdProtocal_HIDBase::deliverStatusWordReply(uint16_t* sw, CmdSet* set, const uint8_t* src, size_t n) {
    if (n < 2) return COSRet::RECEIVE_DATA_INVALID;
    *sw = be16(src + n - 2);
    return deliverReply(set, src, n - 2);
}

uint16_t* CmdProtocal_HIDBase::statusWordOf(CmdSet& set) {
    if (auto* apdu = dynamic_cast<CmdSet_APDU*>(&set)) return &apdu->sw;
    if (auto* reader = dynamic_cast<CmdSet_Reader*>(&set)) return &reader->sw;
    if (auto* stream = dynamic_cast<CmdSet_StatusWordBytes*>(&set)) return &stream->sw;
    return nullptr;
}
