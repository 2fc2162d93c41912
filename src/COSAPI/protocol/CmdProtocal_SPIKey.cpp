/*
 * Frames SPI key traffic for two sets, extended APDUs and raw streams, each wrapped with header
 * bytes taken from the SPI framing record: sendHeader on the way out and replyHeader on the way
 * back. wrapCmd and unwrapCmd ignore the link key, pick the row by set name, and pass param on as
 * the SPI record. The header work itself is done by the wrapHeader and unwrapHeader helpers.
 */
#include "CmdProtocal_SPIKey.h"

#include "CmdSet_APDU.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_UKeyEx.h"

const CmdProtocal_SPIKey::Handler* CmdProtocal_SPIKey::handlerFor(const std::string& name) {
    static const Handler kHandlers[] = {
        {CmdSet_UKeyEx::NAME, wrapUKeyEx, unwrapUKeyEx},
        {CmdSet_BinStream::NAME, wrapBinStream, unwrapBinStream},
    };
    // A linear search over the two rows; a name matching neither gives null, which the callers
    // turn into CMDSET_NOT_SUPPORT.
    for (const Handler& handler : kHandlers) {
        if (name == handler.name) return &handler;
    }
    return nullptr;
}

COSRet CmdProtocal_SPIKey::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                   uint8_t* dst, size_t* len) {
    (void)crypt;  // the SPI road has no link key
    if (set == nullptr) return COSRet::ARGUMENTBAD;
    const Handler* handler = handlerFor(set->getName());
    if (handler == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (len == nullptr) return COSRet::ARGUMENTBAD;
    // param is handed on as the SPI record, and each handler refuses a null record or one whose
    // needed header is empty.
    return handler->wrap(static_cast<const ProtocalParam_SPIKey*>(param), *set, dst, len);
}

COSRet CmdProtocal_SPIKey::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                     size_t len, CmdSet* set) {
    (void)crypt;
    if (set == nullptr) return COSRet::ARGUMENTBAD;
    const Handler* handler = handlerFor(set->getName());
    if (handler == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (src == nullptr) return COSRet::ARGUMENTBAD;
    return handler->unwrap(static_cast<const ProtocalParam_SPIKey*>(param), src, len, *set);
}

COSRet CmdProtocal_SPIKey::wrapUKeyEx(const ProtocalParam_SPIKey* param, const CmdSet& set, uint8_t* dst,
                                      size_t* len) {
    // The set's type is checked before param, so a non-APDU set gives CMDSET_NOT_SUPPORT even when
    // there is no record.
    if (dynamic_cast<const CmdSet_APDU*>(&set) == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (param == nullptr || param->sendHeader.empty()) return COSRet::ARGUMENTBAD;
    return wrapHeaderApdu(param->sendHeader, set, dst, len);
}

COSRet CmdProtocal_SPIKey::unwrapUKeyEx(const ProtocalParam_SPIKey* param, const uint8_t* src, size_t len,
                                        CmdSet& set) {
    if (dynamic_cast<CmdSet_APDU*>(&set) == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (param == nullptr || param->replyHeader.empty()) return COSRet::ARGUMENTBAD;
    return unwrapHeaderApdu(param->replyHeader, src, len, set);
}

COSRet CmdProtocal_SPIKey::wrapBinStream(const ProtocalParam_SPIKey* param, const CmdSet& set, uint8_t* dst,
                                         size_t* len) {
    const auto* stream = dynamic_cast<const CmdSet_BinStream*>(&set);
    if (stream == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // As on the USB road, even an empty stream names its data.
    if (param == nullptr || param->sendHeader.empty() || stream->data == nullptr) return COSRet::ARGUMENTBAD;
    return wrapHeaderFrame(param->sendHeader, stream->data, stream->dataLen, dst, len);
}

COSRet CmdProtocal_SPIKey::unwrapBinStream(const ProtocalParam_SPIKey* param, const uint8_t* src, size_t len,
                                           CmdSet& set) {
    // Unlike the wrap side, the set's type is not checked here: any set under the stream name goes
    // to unwrapHeaderStream.
    if (param == nullptr || param->replyHeader.empty()) return COSRet::ARGUMENTBAD;
    return unwrapHeaderStream(param->replyHeader, src, len, set);
}
