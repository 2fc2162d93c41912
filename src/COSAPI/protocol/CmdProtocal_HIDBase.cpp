/*
 * Holds the dispatch and the byte-level helpers that the HID codecs share. wrapCmd and unwrapCmd
 * check the set, ask the subclass's handlerFor for the row of its name, and call that row's static
 * function. The helpers serialise an APDU into a SecretBytes buffer, copy bytes out under the
 * capacity rule, and split a reply into data and a trailing status word stored on the set.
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
    // Wiped before assign, which may reallocate and would otherwise leave the old bytes in freed
    // memory.
    if (!m_bytes.empty()) OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    m_bytes.assign(n, 0);
}

COSRet CmdProtocal_HIDBase::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                    uint8_t* dst, size_t* len) {
    (void)param;  // the report layer is the transport's
    if (set == nullptr) return COSRet::ARGUMENTBAD;
    const Handler* handler = handlerFor(set->getName());
    // The name is looked up before len is checked, so a set this codec does not frame gives
    // CMDSET_NOT_SUPPORT even when len is null.
    if (handler == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (len == nullptr) return COSRet::ARGUMENTBAD;
    return handler->wrap(crypt, *set, dst, len);
}

COSRet CmdProtocal_HIDBase::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                      size_t len, CmdSet* set) {
    (void)param;
    if (set == nullptr) return COSRet::ARGUMENTBAD;
    const Handler* handler = handlerFor(set->getName());
    if (handler == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (src == nullptr) return COSRet::ARGUMENTBAD;
    return handler->unwrap(crypt, src, len, *set);
}

COSRet CmdProtocal_HIDBase::apduBytes(const CmdSet& set, SecretBytes& out) {
    const auto* apdu = dynamic_cast<const CmdSet_APDU*>(&set);
    if (apdu == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    size_t n = 0;
    // Two passes: a null destination first returns the length in n, then the buffer is sized to it
    // and written.
    COSRet r = apdu->serialize(nullptr, &n);
    if (r != COSRet::OK) return r;
    out.resize(n);
    return apdu->serialize(out.data(), &n);
}

COSRet CmdProtocal_HIDBase::emitFrame(const uint8_t* bytes, size_t n, uint8_t* dst, size_t* len) {
    COSRet r = COSRet::OK;
    if (!frameFits(dst, len, n, &r)) return r;
    // Skipped for an empty frame, so a null bytes pointer is never handed to memcpy.
    if (n != 0) std::memcpy(dst, bytes, n);
    *len = n;
    return COSRet::OK;
}

COSRet CmdProtocal_HIDBase::deliverStatusWordReply(uint16_t* sw, CmdSet* set, const uint8_t* src, size_t n) {
    if (n < 2) return COSRet::RECEIVE_DATA_INVALID;
    *sw = be16(src + n - 2);
    return deliverReply(set, src, n - 2);
}

COSRet CmdProtocal_HIDBase::wrapApduBytes(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                          size_t* len) {
    (void)crypt;
    SecretBytes apdu;
    const COSRet r = apduBytes(set, apdu);
    if (r != COSRet::OK) return r;
    return emitFrame(apdu.data(), apdu.size(), dst, len);
}

COSRet CmdProtocal_HIDBase::unwrapStatusWordReply(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                                  CmdSet& set) {
    (void)crypt;
    uint16_t* sw = statusWordOf(set);
    if (sw == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    return deliverStatusWordReply(sw, &set, src, len);
}

uint16_t* CmdProtocal_HIDBase::statusWordOf(CmdSet& set) {
    // Tried in this order, and the first match wins.
    if (auto* apdu = dynamic_cast<CmdSet_APDU*>(&set)) return &apdu->sw;
    if (auto* reader = dynamic_cast<CmdSet_Reader*>(&set)) return &reader->sw;
    if (auto* stream = dynamic_cast<CmdSet_StatusWordBytes*>(&set)) return &stream->sw;
    return nullptr;
}
