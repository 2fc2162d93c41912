/*
 * Turns command sets into frames for the sector disks' SCSI transport, and replies back into sets.
 * wrapCmd checks the set, the framing record and the key. It then has writeSector build a zeroed
 * 512-byte sector in a wiped buffer, or takes a raw Merrow set's data bare. That payload is
 * enciphered with AES-256-ECB, or copied as it is, behind the command block. unwrapCmd deciphers
 * the whole reply into a wiped buffer when a key is given, checks the idle mark, the length and
 * the CRC, and hands the data to the set according to its kind. kindOf picks that kind from the
 * set's name.
 */
#include "CmdProtocal_SectorDisk.h"

#include <openssl/crypto.h>

#include <cstring>

#include "COSCommon.h"
#include "CmdSet_APDU.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_Merrow.h"
#include "CmdSet_UKey.h"
#include "CmdSet_UKeyBin.h"
#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_SectorDisk.h"
#include "alg_enc.h"

namespace {

constexpr size_t kFramedHeader = 10;  // count, 55 AA 00 cmd 00 00 N
constexpr size_t kStreamHeader = 2;   // count
constexpr size_t kReplyHeader = 8;    // 00 00 00 echo 00 status S
constexpr size_t kCrcSize = 2;
constexpr size_t kStatusWordSize = 2;
constexpr size_t kCdbMax = 16;
// The largest value a 16-bit count field can hold; the static_asserts in writeSector check the
// counts against it.
constexpr size_t kCountMax = 0xFFFF;

// Plain bytes of a command or reply (PINs travel in them): wiped when they go.
struct WipedBytes {
    // The buffer starts zeroed, so a sector built in it has zero padding between the CRC and the
    // trailer.
    explicit WipedBytes(size_t n = 0) : bytes(n, 0) {}
    ~WipedBytes() {
        // The bytes are wiped before the vector frees them, on every return path of the functions
        // that hold one.
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    // Copying is deleted, so the plain bytes cannot be duplicated through this type into a buffer
    // that escapes the wipe.
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    std::vector<uint8_t> bytes;
};

// A key counts only when it is present and exactly KEY_SIZE (32) bytes long, the AES-256 key size.
bool keyUsable(const CmdCryptParam& crypt) {
    return crypt.key && crypt.keyLen == CmdProtocal_SectorDisk::KEY_SIZE;
}

// AES-256-ECB without padding, in place of `in` into `out` (same length).
COSRet aesEcb(const CmdCryptParam& crypt, const uint8_t* in, size_t n, uint8_t* out, bool encrypt) {
    size_t outLen = n;
    // outLen starts as the input length; the call writes the produced length back into it.
    const CommRet r = CommUtil_aes256_ecb(crypt.key.get(), in, n, out, &outLen, 0, encrypt ? 1 : 0);
    if (r != CommRet::OK) return COSCommon_CommUtilRetConvert(r);
    // Without padding the output must be exactly as long as the input, else CRYPTO_FAIL. A
    // 512-byte sector is 32 whole AES blocks.
    return outLen == n ? COSRet::OK : COSRet::CRYPTO_FAIL;
}

// Writes the high byte, then the low byte, and returns the position after them, so fields can be
// chained; for example 0x01F0 gives 01 F0.
uint8_t* putBe16(uint8_t* p, size_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
    return p + 2;
}

// Reads a big-endian 16-bit value; the caller must have checked that both bytes lie within the
// buffer.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// A framed sector's header and CRC around `n` data bytes already in place at
// offset 10.
void frameSector(uint8_t* s, uint8_t cmd, size_t n) {
    // The count covers the eight header bytes after itself, the n data bytes and the two CRC
    // bytes, hence n + 10. With n = 496 it is 506, and the CRC ends at 2 + 506 = 508, where the
    // trailer starts.
    putBe16(s, n + kFramedHeader);
    s[2] = 0x55;
    s[3] = 0xAA;
    s[4] = 0x00;
    s[5] = cmd;
    s[6] = 0x00;
    s[7] = 0x00;
    putBe16(s + 8, n);
    // The CRC covers bytes 2 up to the end of the data, 8 + n bytes, and is stored directly behind
    // the data at offset 10 + n.
    putBe16(s + kFramedHeader + n, CmdProtocal::crc16_calc(s + 2, kFramedHeader - 2 + n));
}

// Asks for the serialised size first, with a null buffer, and rejects anything over
// FRAMED_DATA_MAX before serialising in place at offset 10. This way the sector is never overrun.
template <typename Apdu>
COSRet writeApduSector(const Apdu& apdu, uint8_t* sector) {
    size_t n = 0;
    COSRet r = apdu.serialize(nullptr, &n);
    if (r != COSRet::OK) return r;
    if (n > CmdProtocal_SectorDisk::FRAMED_DATA_MAX) return COSRet::DATA_LEN_ERROR;
    r = apdu.serialize(sector + kFramedHeader, &n);
    if (r != COSRet::OK) return r;
    frameSector(sector, 0x00, n);
    return COSRet::OK;
}

}  // namespace

// Classifies purely by name. "CMDSET_UKEYBIN" is a kind only for a codec built with takesUKeyBin;
// any other name is None and is refused.
CmdProtocal_SectorDisk::Kind CmdProtocal_SectorDisk::kindOf(const CmdSet& set) const {
    const std::string& name = set.getName();
    if (name == CmdSet_Merrow::NAME) return Kind::Merrow;
    if (name == CmdSet_UKey::NAME || name == CmdSet_UKeyEx::NAME) return Kind::Apdu;
    if (name == CmdSet_UKeyBin::NAME && m_takesUKeyBin) return Kind::ApduBin;
    if (name == CmdSet_BinStream::NAME) return Kind::Stream;
    return Kind::None;
}

// The sector must arrive zeroed: only the header, the data, the CRC and the trailer are written,
// and the bytes between CRC and trailer are left as they are.
COSRet CmdProtocal_SectorDisk::writeSector(Kind kind, const CmdSet& set, uint8_t* sector) {
    switch (kind) {
        case Kind::Merrow: {
            const auto& m = static_cast<const CmdSet_Merrow&>(set);
            if (m.dataLen > FRAMED_DATA_MAX) return COSRet::DATA_LEN_ERROR;
            if (m.dataLen != 0) std::memcpy(sector + kFramedHeader, m.data, m.dataLen);
            frameSector(sector, m.cmd, m.dataLen);
            break;
        }
        case Kind::Apdu: {
            const COSRet r = writeApduSector(static_cast<const CmdSet_APDU&>(set), sector);
            if (r != COSRet::OK) return r;
            break;
        }
        case Kind::ApduBin: {
            const COSRet r = writeApduSector(static_cast<const CmdSet_UKeyBin&>(set), sector);
            if (r != COSRet::OK) return r;
            break;
        }
        case Kind::Stream: {
            const auto& s = static_cast<const CmdSet_BinStream&>(set);
            if (s.dataLen > STREAM_DATA_MAX) return COSRet::DATA_LEN_ERROR;
            // A stream's count is its data plus the CRC. Its CRC covers only the data, not the
            // count, unlike a framed sector. For 504 data bytes the count is 506 and the CRC sits
            // at 506-507.
            putBe16(sector, s.dataLen + kCrcSize);
            std::memcpy(sector + kStreamHeader, s.data, s.dataLen);
            putBe16(sector + kStreamHeader + s.dataLen, crc16_calc(s.data, s.dataLen));
            break;
        }
        case Kind::None:
            return COSRet::CMDSET_NOT_SUPPORT;
    }
    // These checks tie the limits to the layout: 10 + 496 + 2 = 508 and 2 + 504 + 2 = 508, both
    // ending where the 4-byte trailer begins, and 508 + 4 = 512.
    static_assert(kFramedHeader + FRAMED_DATA_MAX + kCrcSize == TRAILER_AT, "a full framed sector ends at the trailer");
    static_assert(kStreamHeader + STREAM_DATA_MAX + kCrcSize == TRAILER_AT, "a full stream ends at the trailer");
    static_assert(TRAILER_AT + sizeof(TRAILER) == SECTOR_SIZE, "the trailer ends the sector");
    static_assert(kFramedHeader + FRAMED_DATA_MAX <= kCountMax, "every count fits its field");
    // Every command sector, whatever its kind, ends in the same trailer at offset 508.
    std::memcpy(sector + TRAILER_AT, TRAILER, sizeof TRAILER);
    return COSRet::OK;
}

COSRet CmdProtocal_SectorDisk::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                       uint8_t* dst, size_t* len) {
    // The set's kind is checked before the other arguments, so an unknown set gives
    // CMDSET_NOT_SUPPORT even when param or len is null.
    if (set == nullptr) return COSRet::ARGUMENTBAD;
    const Kind kind = kindOf(*set);
    if (kind == Kind::None) return COSRet::CMDSET_NOT_SUPPORT;
    if (param == nullptr || len == nullptr) return COSRet::ARGUMENTBAD;
    // param is taken to be a ProtocalParam_SectorDisk without a type check.
    const auto& p = *static_cast<const ProtocalParam_SectorDisk*>(param);
    // The SCSI layer carries command blocks of up to 16 bytes.
    if (p.cdb == nullptr || p.cdbLen == 0 || p.cdbLen > kCdbMax) return COSRet::ARGUMENTBAD;
    // The set's own class, which the name promises.
    if ((kind == Kind::Merrow && dynamic_cast<const CmdSet_Merrow*>(set) == nullptr) ||
        (kind == Kind::Apdu && dynamic_cast<const CmdSet_APDU*>(set) == nullptr) ||
        (kind == Kind::ApduBin && dynamic_cast<const CmdSet_UKeyBin*>(set) == nullptr) ||
        (kind == Kind::Stream && dynamic_cast<const CmdSet_BinStream*>(set) == nullptr)) {
        return COSRet::CMDSET_NOT_SUPPORT;
    }
    if (kind == Kind::Merrow) {
        const auto& m = static_cast<const CmdSet_Merrow&>(*set);
        // writeSector copies dataLen bytes from data, so a nonzero length needs data behind it.
        if (m.dataLen != 0 && m.data == nullptr) return COSRet::ARGUMENTBAD;
    }
    // Only a write carries a payload; a read's frame is the length byte and the command block
    // alone.
    const bool write = p.toDevice != 0;
    if (kind == Kind::Stream && write) {
        const auto& s = static_cast<const CmdSet_BinStream&>(*set);
        // A stream sent to the device must hold at least one byte.
        if (s.data == nullptr || s.dataLen == 0) return COSRet::ARGUMENTBAD;
    }
    // The key is checked here only for writes, the only case that enciphers; unwrapCmd checks it
    // for replies.
    if (write && crypt != nullptr && !keyUsable(*crypt)) return COSRet::ARGUMENTBAD;

    WipedBytes payload;
    // A raw Merrow write sends the set's bytes bare: no sector, no header, CRC or trailer.
    if (write && kind == Kind::Merrow && p.raw != 0) {
        const auto& m = static_cast<const CmdSet_Merrow&>(*set);
        payload.bytes.assign(m.data, m.data + m.dataLen);
    } else if (write) {
        // Sized to a full zeroed sector before writeSector fills in its parts.
        payload.bytes.resize(SECTOR_SIZE, 0);
        const COSRet r = writeSector(kind, *set, payload.bytes.data());
        if (r != COSRet::OK) return r;
    }
    // For example a 10-byte command block gives 1 + 10 + 512 = 523 bytes for a sector write, and
    // 11 for a read.
    const size_t frameLen = 1 + p.cdbLen + payload.bytes.size();
    COSRet r = COSRet::OK;
    // frameFits decides whether dst and *len can take frameLen bytes; when they cannot, the code
    // it put in r is returned.
    if (!frameFits(dst, len, frameLen, &r)) return r;
    uint8_t* body = dst + 1 + p.cdbLen;
    if (!payload.bytes.empty()) {
        if (crypt != nullptr) {
            // The cipher writes straight into dst, so the plain payload exists only in the wiped
            // buffer.
            r = aesEcb(*crypt, payload.bytes.data(), payload.bytes.size(), body, true);
            if (r != COSRet::OK) return r;
        } else {
            std::memcpy(body, payload.bytes.data(), payload.bytes.size());
        }
    }
    // The length byte and the command block go in last. On an earlier failure, dst may be partly
    // written and *len is left untouched.
    dst[0] = static_cast<uint8_t>(p.cdbLen);
    std::memcpy(dst + 1, p.cdb, p.cdbLen);
    *len = frameLen;
    return COSRet::OK;
}

COSRet CmdProtocal_SectorDisk::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                         size_t len, CmdSet* set) {
    if (set == nullptr) return COSRet::ARGUMENTBAD;
    const Kind kind = kindOf(*set);
    if (kind == Kind::None) return COSRet::CMDSET_NOT_SUPPORT;
    if (param == nullptr || src == nullptr) return COSRet::ARGUMENTBAD;
    const auto& p = *static_cast<const ProtocalParam_SectorDisk*>(param);

    WipedBytes clear;
    const uint8_t* reply = src;
    // The whole reply is deciphered into a wiped buffer, and every later check reads that clear
    // copy instead of src.
    if (crypt != nullptr) {
        if (!keyUsable(*crypt)) return COSRet::ARGUMENTBAD;
        clear.bytes.resize(len);
        const COSRet r = aesEcb(*crypt, src, len, clear.bytes.data(), false);
        if (r != COSRet::OK) return r;
        reply = clear.bytes.data();
    }
    // A raw Merrow reply goes to the set whole, with no idle, length or CRC checks.
    if (kind == Kind::Merrow && p.raw != 0) return deliverReply(set, reply, len);

    // The idle mark is tested before the length checks, so a 4-byte idle reply is recognised even
    // though it is shorter than a full header.
    if (len >= sizeof IDLE_MARK && std::memcmp(reply, IDLE_MARK, sizeof IDLE_MARK) == 0) return COSRet::DEV_RETURN_IDLE;
    // The data length must leave room for the CRC within what was read.
    if (len < kReplyHeader + kCrcSize) return COSRet::RECEIVE_DATA_INVALID;
    const size_t s = be16(reply + 6);
    // The header, S data bytes and the CRC must all lie within what was read; for example S = 4
    // needs at least 8 + 4 + 2 = 14 bytes.
    if (kReplyHeader + s + kCrcSize > len) return COSRet::RECEIVE_DATA_INVALID;
    // The CRC covers the whole header and the data, bytes 0 to 7 + S, and is stored right after
    // them.
    if (crc16_calc(reply, kReplyHeader + s) != be16(reply + kReplyHeader + s)) return COSRet::RECEIVE_DATA_INVALID;
    const uint8_t* data = reply + kReplyHeader;

    switch (kind) {
        case Kind::Merrow: {
            auto* m = dynamic_cast<CmdSet_Merrow*>(set);
            if (m == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
            // The echoed command byte and the status byte are written into the set before its data
            // is delivered.
            m->cmd = reply[3];
            m->status = reply[5];
            return deliverReply(m, data, s);
        }
        case Kind::Apdu: {
            auto* a = dynamic_cast<CmdSet_APDU*>(set);
            if (a == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
            if (s < kStatusWordSize) return COSRet::RECEIVE_DATA_INVALID;
            // The status word is the last two data bytes. With S = 6, four bytes are delivered and
            // bytes 4-5 become sw.
            a->sw = be16(data + s - kStatusWordSize);
            return deliverReply(a, data, s - kStatusWordSize);
        }
        case Kind::ApduBin:
            if (s < kStatusWordSize) return COSRet::RECEIVE_DATA_INVALID;
            // A whole-APDU reply keeps its status word in the delivered data; the check only
            // ensures one is there.
            return deliverReply(set, data, s);
        case Kind::Stream:
            // A stream gets the reply from its start, header included, up to the end of the data,
            // without the CRC.
            return deliverReply(set, reply, kReplyHeader + s);
        case Kind::None:
            break;
    }
    return COSRet::CMDSET_NOT_SUPPORT;
}
