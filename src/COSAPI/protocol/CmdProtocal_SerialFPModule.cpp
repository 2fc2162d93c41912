/*
 * Codec for the serial fingerprint-module line. wrapCmd and unwrapCmd ignore the framing record
 * and dispatch by the set's name through a static table of five rows. Module commands and APDUs go
 * through the base's module-packet helpers with the link key. APDUs are first serialised into a
 * SecretBytes buffer. Replies are read back by readPacket, with a minimum length and the CRC's
 * place, before the status byte or status word is split off. Streams and caller-built packets
 * bypass the cipher, and the sync-byte checks let the transport find a reply's start by the four
 * bytes in m_sync.
 */
#include "CmdProtocal_SerialFPModule.h"

#include <cstring>

#include "CmdSet_APDU.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_SModule.h"
#include "CmdSet_SModuleBin.h"
#include "CmdSet_UKeyBin.h"
#include "CmdSet_UKeyEx.h"
#include "SecretBytes.h"

namespace {

// The shortest replies: a module packet with its status byte, and one with
// a status word.
constexpr size_t MIN_MODULE_REPLY = 11;
constexpr size_t MIN_APDU_REPLY = 12;

}  // namespace

// Sync bytes.

COSRet CmdProtocal_SerialFPModule::getSyncByteLen(size_t* n) {
    // A null n gives ARGUMENTBAD; otherwise the count of sync bytes is stored in it.
    if (n == nullptr) return COSRet::ARGUMENTBAD;
    *n = sizeof(m_sync);
    return COSRet::OK;
}

COSRet CmdProtocal_SerialFPModule::checkSyncBytes(const uint8_t* p, size_t n) {
    if (p == nullptr) return COSRet::ARGUMENTBAD;
    // Fewer than four bytes can never match, so a short input is RECEIVE_DATA_INVALID rather than
    // a read past its end.
    if (n < sizeof(m_sync) || std::memcmp(p, m_sync, sizeof(m_sync)) != 0) return COSRet::RECEIVE_DATA_INVALID;
    return COSRet::OK;
}

COSRet CmdProtocal_SerialFPModule::checkSyncByte(uint8_t b, size_t pos) {
    // Lets the transport check the sync bytes one at a time as they arrive; a position past the
    // last sync byte never matches.
    if (pos >= sizeof(m_sync) || m_sync[pos] != b) return COSRet::RECEIVE_DATA_INVALID;
    return COSRet::OK;
}

uint16_t CmdProtocal_SerialFPModule::crc16_ibm(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    if (data == nullptr) return crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // Each input byte is folded into the low end, then shifted out bit by bit, XORing 0xA001
        // whenever a 1 drops off. The single byte 01 gives 0xC0C1.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001u) : crc >> 1;
    }
    return crc;
}

// Dispatch.

const CodecTable& CmdProtocal_SerialFPModule::table() {
    // The table's rows tie each set name to its wrap and unwrap functions; any name not listed is
    // left for CodecTable to refuse.
    static const CodecRow kRows[] = {
        {CmdSet_SModule::NAME, wrapCmd_SModule, unwrapCmd_SModule},
        {CmdSet_UKeyEx::NAME, wrapCmd_UKeyEx, unwrapCmd_UKeyEx},
        {CmdSet_UKeyBin::NAME, wrapCmd_UKeyBin, unwrapCmd_UKeyBin},
        {CmdSet_BinStream::NAME, wrapCmd_BinStream, unwrapCmd_BinStream},
        {CmdSet_SModuleBin::NAME, wrapCmd_SModuleBin, unwrapCmd_SModuleBin},
    };
    // Built once, on first use, from the static rows, so both directions share one table.
    static const CodecTable kTable(kRows);
    return kTable;
}

COSRet CmdProtocal_SerialFPModule::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                           uint8_t* dst, size_t* len) {
    (void)param;
    // The framing record is not read; only the link key, the set and the buffer go on to the
    // table.
    return table().wrap(crypt, set, dst, len);
}

COSRet CmdProtocal_SerialFPModule::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                             size_t len, CmdSet* set) {
    (void)param;
    return table().unwrap(crypt, src, len, set);
}

// Module packets.

COSRet CmdProtocal_SerialFPModule::readPacket(const CmdCryptParam* crypt, const uint8_t* src, size_t len, size_t minLen,
                                              CrcPlace crcPlace, Plaintext* plain) {
    // The minimum length is checked here; the sync bytes, the CRC at crcPlace and any deciphering
    // are left to readModulePacket.
    if (len < minLen) return COSRet::RECEIVE_DATA_INVALID;
    return readModulePacket(crypt, src, len, plain, crcPlace);
}

COSRet CmdProtocal_SerialFPModule::wrapCmd_SModule(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                                   size_t* len) {
    return wrapModuleCommand(crypt, set, dst, len);
}

COSRet CmdProtocal_SerialFPModule::unwrapCmd_SModule(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                                     CmdSet& set) {
    // The set must really be a CmdSet_SModule, since its status field is written.
    auto* reply = dynamic_cast<CmdSet_SModule*>(&set);
    if (reply == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    Plaintext plain;
    // A module reply's CRC is its last two bytes.
    const COSRet r = readPacket(crypt, src, len, MIN_MODULE_REPLY, CrcPlace::LastTwoBytes, &plain);
    if (r != COSRet::OK) return r;
    // Without its status byte a reply says nothing.
    if (plain.size() == 0) return COSRet::RECEIVE_DATA_INVALID;
    // The first plain byte is the module's status; everything after it is the reply data.
    reply->status = plain.data()[0];
    return deliverReply(reply, plain.data() + 1, plain.size() - 1);
}

// APDUs.

template <typename Apdu>
COSRet CmdProtocal_SerialFPModule::wrapApdu(const CmdCryptParam* crypt, const Apdu& apdu, uint8_t* dst, size_t* len) {
    // The serialised size is asked for first with a null buffer, so the secret buffer is sized
    // exactly before the APDU is written into it.
    size_t n = 0;
    COSRet r = apdu.serialize(nullptr, &n);
    if (r != COSRet::OK) return r;
    SecretBytes payload(n);
    r = apdu.serialize(payload.data(), &n);
    if (r != COSRet::OK) return r;
    // Only the first n bytes, the length the second serialise reported, are packed and enciphered.
    return wrapModulePacket(crypt, payload.data(), n, dst, len);
}

COSRet CmdProtocal_SerialFPModule::wrapCmd_UKeyEx(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                                  size_t* len) {
    // Any CmdSet_APDU is taken here, since only that base class's serialise is used.
    const auto* apdu = dynamic_cast<const CmdSet_APDU*>(&set);
    if (apdu == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    return wrapApdu(crypt, *apdu, dst, len);
}

COSRet CmdProtocal_SerialFPModule::wrapCmd_UKeyBin(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                                   size_t* len) {
    const auto* apdu = dynamic_cast<const CmdSet_UKeyBin*>(&set);
    if (apdu == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    return wrapApdu(crypt, *apdu, dst, len);
}

COSRet CmdProtocal_SerialFPModule::unwrapCmd_UKeyEx(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                                    CmdSet& set) {
    auto* reply = dynamic_cast<CmdSet_APDU*>(&set);
    if (reply == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    Plaintext plain;
    const COSRet r = readPacket(crypt, src, len, MIN_APDU_REPLY, CrcPlace::AfterPayload, &plain);
    if (r != COSRet::OK) return r;
    // The plain payload must hold at least the two status-word bytes.
    if (plain.size() < 2) return COSRet::RECEIVE_DATA_INVALID;
    const size_t n = plain.size() - 2;
    // The status word is the last two bytes, big-endian, and only the bytes before it are
    // delivered.
    reply->sw = be16(plain.data() + n);
    return deliverReply(reply, plain.data(), n);
}

COSRet CmdProtocal_SerialFPModule::unwrapCmd_UKeyBin(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                                     CmdSet& set) {
    Plaintext plain;
    const COSRet r = readPacket(crypt, src, len, MIN_APDU_REPLY, CrcPlace::AfterPayload, &plain);
    if (r != COSRet::OK) return r;
    if (plain.size() < 2) return COSRet::RECEIVE_DATA_INVALID;
    // A whole-APDU reply is delivered with its status word still on the end, for the caller to
    // read.
    return deliverReply(&set, plain.data(), plain.size());
}

// Streams and caller-built packets.

COSRet CmdProtocal_SerialFPModule::wrapCmd_BinStream(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                                     size_t* len) {
    (void)crypt;  // a stream is the caller's bytes, as they are
    const auto* stream = dynamic_cast<const CmdSet_BinStream*>(&set);
    if (stream == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // The stream's bytes are framed bare, with no module packet, CRC or cipher.
    return wrapBareBytes(stream->data, stream->dataLen, dst, len);
}

COSRet CmdProtocal_SerialFPModule::unwrapCmd_BinStream(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                                       CmdSet& set) {
    (void)crypt;
    // The reply is handed over exactly as received, with no sync, length or CRC checks.
    return deliverReply(&set, src, len);
}

COSRet CmdProtocal_SerialFPModule::wrapCmd_SModuleBin(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                                      size_t* len) {
    // The caller's packet goes out as given, flags byte included, never
    // enciphered.
    (void)crypt;
    return wrapCallerPacket(set, dst, len);
}

COSRet CmdProtocal_SerialFPModule::unwrapCmd_SModuleBin(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                                        CmdSet& set) {
    // Handed back without its CRC, as it came: the caller reads the flags
    // byte itself.
    (void)crypt;
    // A reply too short to hold a module packet is refused as ARGUMENTBAD here, not
    // RECEIVE_DATA_INVALID.
    if (len < MIN_MODULE_REPLY) return COSRet::ARGUMENTBAD;
    // The payload length sits in bytes 6-7, after the four sync bytes, the zero byte and the flags
    // byte.
    const size_t l = be16(src + 6);
    if (l + MODULE_PACKET_OVERHEAD > len) return COSRet::RECEIVE_DATA_INVALID;
    // The CRC covers the l payload bytes after the header, and it is read from the received
    // buffer's last two bytes.
    if (crc16_calc(src + MODULE_PACKET_HEADER, l) != be16(src + len - 2)) return COSRet::RECEIVE_DATA_INVALID;
    // Everything but the last two bytes is delivered, header and flags byte included.
    return deliverReply(&set, src, len - 2);
}
