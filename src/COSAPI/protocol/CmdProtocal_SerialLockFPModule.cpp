/*
 * Codec for the serial lock fingerprint-module line, which dispatches by set name through a static
 * four-row table. It never reads the framing record or uses the link key. Lock packages, built or
 * finished by the caller, go to the base's lock-package helpers. Byte streams go out bare and come
 * back unchecked. Module commands are packed here into a 7-byte header, a 16-bit length counting
 * the content and its CRC, the command byte, its data and a CRC-16 over the content. Replies are
 * found on the line by the two sync bytes EF 01.
 */
#include "CmdProtocal_SerialLockFPModule.h"

#include <cstring>

#include "CmdSet_BinStream.h"
#include "CmdSet_LockModule.h"
#include "CmdSet_LockModuleBin.h"
#include "CmdSet_SModule.h"

namespace {

// Only the first two bytes of a packet serve as sync bytes on this line.
constexpr uint8_t kSync[] = {0xEF, 0x01};
// The module packet of this line: the lock package's start and address
// bytes, identifier 0x00.
constexpr uint8_t kModuleHeader[] = {0xEF, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00};
// The largest value the 16-bit length field can hold.
constexpr size_t FIELD16_MAX = 0xFFFF;
// Every reply holds at least the header and a two-byte checksum or CRC.
constexpr size_t MIN_REPLY = 11;

// The length is checked first, so a buffer shorter than two bytes is never compared.
bool startsWithSync(const uint8_t* src, size_t len) {
    return len >= sizeof(kSync) && std::memcmp(src, kSync, sizeof(kSync)) == 0;
}

}  // namespace

COSRet CmdProtocal_SerialLockFPModule::getSyncByteLen(size_t* n) {
    if (n == nullptr) return COSRet::ARGUMENTBAD;
    *n = sizeof(kSync);
    return COSRet::OK;
}

COSRet CmdProtocal_SerialLockFPModule::checkSyncBytes(const uint8_t* p, size_t n) {
    // A null pointer and a wrong start both give ARGUMENTBAD.
    return p != nullptr && startsWithSync(p, n) ? COSRet::OK : COSRet::ARGUMENTBAD;
}

// Dispatch.

const CodecTable& CmdProtocal_SerialLockFPModule::table() {
    // The rows map each set name to its pair of functions; a name outside them is left for
    // CodecTable to refuse.
    static const CodecRow kRows[] = {
        {CmdSet_LockModule::NAME, wrapCmd_LockModule, unwrapCmd_LockModule},
        {CmdSet_BinStream::NAME, wrapCmd_BinStream, unwrapCmd_BinStream},
        {CmdSet_LockModuleBin::NAME, wrapCmd_LockModuleBin, unwrapCmd_LockModuleBin},
        {CmdSet_SModule::NAME, wrapCmd_SModule, unwrapCmd_SModule},
    };
    static const CodecTable kTable(kRows);
    return kTable;
}

COSRet CmdProtocal_SerialLockFPModule::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                               uint8_t* dst, size_t* len) {
    (void)param;
    // The framing record is ignored; the link key is passed on, but none of the row functions uses
    // it.
    return table().wrap(crypt, set, dst, len);
}

COSRet CmdProtocal_SerialLockFPModule::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                                 size_t len, CmdSet* set) {
    (void)param;
    return table().unwrap(crypt, src, len, set);
}

// Lock packages.

COSRet CmdProtocal_SerialLockFPModule::wrapCmd_LockModule(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                                          size_t* len) {
    (void)crypt;
    // The whole package, its framing included, is built by the base's wrapLockPackage from the
    // set.
    return wrapLockPackage(set, dst, len);
}

COSRet CmdProtocal_SerialLockFPModule::unwrapCmd_LockModule(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                                            CmdSet& set) {
    (void)crypt;
    return unwrapLockPackage(src, len, set);
}

COSRet CmdProtocal_SerialLockFPModule::wrapCmd_LockModuleBin(const CmdCryptParam* crypt, const CmdSet& set,
                                                             uint8_t* dst, size_t* len) {
    (void)crypt;
    // A package the caller built whole is handed to wrapFinishedLockPackage to frame as it stands.
    return wrapFinishedLockPackage(set, dst, len);
}

COSRet CmdProtocal_SerialLockFPModule::unwrapCmd_LockModuleBin(const CmdCryptParam* crypt, const uint8_t* src,
                                                               size_t len, CmdSet& set) {
    (void)crypt;
    return unwrapFinishedLockPackage(src, len, set);
}

// Byte streams.

COSRet CmdProtocal_SerialLockFPModule::wrapCmd_BinStream(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                                         size_t* len) {
    const auto* stream = dynamic_cast<const CmdSet_BinStream*>(&set);
    if (stream == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // The stream's bytes go out bare, without header, length or checksum.
    return wrapBareBytes(stream->data, stream->dataLen, dst, len);
}

COSRet CmdProtocal_SerialLockFPModule::unwrapCmd_BinStream(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                                           CmdSet& set) {
    // The reply is delivered as received, whatever the set's class, with no sync, length or CRC
    // checks.
    return deliverReply(&set, src, len);
}

// Module commands.

COSRet CmdProtocal_SerialLockFPModule::wrapCmd_SModule(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                                       size_t* len) {
    const auto* cmd = dynamic_cast<const CmdSet_SModule*>(&set);
    if (cmd == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // A null data pointer counts as no data, whatever dataLen says.
    const size_t dataLen = cmd->data != nullptr ? cmd->dataLen : 0;
    const size_t content = 1 + dataLen;
    // The length field holds the content plus its two CRC bytes, so that sum must fit in 16 bits.
    if (content + 2 > FIELD16_MAX) return COSRet::DATA_LEN_ERROR;
    // For example a command with three data bytes has content 4, a length field of 6 and a frame
    // of 7 + 2 + 4 + 2 = 15 bytes.
    const size_t n = sizeof(kModuleHeader) + 2 + content + 2;
    COSRet r = COSRet::OK;
    if (!frameFits(dst, len, n, &r)) return r;
    std::memcpy(dst, kModuleHeader, sizeof(kModuleHeader));
    uint8_t* body = putBe16(dst + sizeof(kModuleHeader), content + 2);
    body[0] = cmd->cmd;
    if (dataLen != 0) std::memcpy(body + 1, cmd->data, dataLen);
    // The CRC covers only the command byte and its data, not the header or the length field.
    putBe16(body + content, crc16_calc(body, content));
    *len = n;
    return COSRet::OK;
}

COSRet CmdProtocal_SerialLockFPModule::unwrapCmd_SModule(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                                         CmdSet& set) {
    auto* reply = dynamic_cast<CmdSet_SModule*>(&set);
    if (reply == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // Only the two sync bytes are checked at the start; the rest of the header is not compared.
    if (len < MIN_REPLY || !startsWithSync(src, len)) return COSRet::RECEIVE_DATA_INVALID;
    // The length field sits right after the 7-byte header, in bytes 7-8.
    const size_t l = be16(src + 7);
    // The length counts the CRC and must leave room for the status byte; the
    // CRC must lie within the bytes received.
    if (l < 3 || l + LOCK_PACKAGE_HEADER > len) return COSRet::RECEIVE_DATA_INVALID;
    const uint8_t* content = src + LOCK_PACKAGE_HEADER;
    // The CRC is the last two of the l counted bytes, and it covers the l - 2 before it.
    if (crc16_calc(content, l - 2) != be16(content + l - 2)) return COSRet::RECEIVE_DATA_INVALID;
    reply->status = content[0];
    // The status byte is split off, and the data between it and the CRC, l - 3 bytes, is
    // delivered.
    return deliverReply(reply, content + 1, l - 3);
}
