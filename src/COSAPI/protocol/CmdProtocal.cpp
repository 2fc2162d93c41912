/*
 * Framing helpers shared by the protocol codecs. They provide a table-driven CRC-16, the
 * size-query rule of frameFits, the delivery of reply bytes into a CmdSet, and several frame
 * shapes: bare bytes, a header plus 16-bit big-endian length, the module packet with optional
 * SM4-CBC and a CRC over its body, and the lock-module package with a 16-bit sum. Each wrap checks
 * the CmdSet's concrete type by dynamic_cast, works out the frame length and lets frameFits answer
 * size queries or short buffers before it writes. Each unwrap checks length fields and check
 * values before it hands bytes on.
 */
#include "CmdProtocal.h"

#include <openssl/crypto.h>

#include <array>
#include <cstring>

#include "COSCommon.h"
#include "CmdSet_APDU.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_LockModuleBin.h"
#include "CmdSet_SModule.h"
#include "CmdSet_SModuleBin.h"
#include "SecretBytes.h"
#include "alg_enc.h"

namespace {

// The reflected form of the polynomial 0x1021: row 0 holds the CRC step of
// one byte value; row k the step of that byte followed by k zero bytes, so
// that sixteen bytes are taken in one step, whose sixteen lookups do not
// wait for one another (8 KiB of tables, well inside the first-level cache).
constexpr size_t kCrcStride = 16;
using CrcTables = std::array<std::array<uint16_t, 256>, kCrcStride>;

// constexpr, so the tables are built at compile time and nothing is computed at start-up.
constexpr CrcTables makeCrcTables() {
    CrcTables t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        // The bitwise reflected step: shift right, and XOR the polynomial in when the bit shifted
        // out was set.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0x8408u : crc >> 1;
        t[0][i] = static_cast<uint16_t>(crc);
    }
    for (size_t k = 1; k < t.size(); ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            // Row k is row k-1 carried through one more zero byte: shift out the low byte and fold
            // it back in through row 0.
            t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu]);
        }
    }
    return t;
}

constexpr CrcTables kCrcTables = makeCrcTables();
constexpr const std::array<uint16_t, 256>& crc16_ccitt_table = kCrcTables[0];
// Checks two entries of row 0 at compile time, so a mistake in the generator stops the build.
static_assert(crc16_ccitt_table[1] == 0x1189 && crc16_ccitt_table[3] == 0x329B);

// The SM4 block: the padding step in modulePacketLen and the whole-block test on enciphered
// replies.
constexpr size_t SM4_BLOCK = 16;
// The largest value a 16-bit big-endian length field can hold.
constexpr size_t FIELD16_MAX = 0xFFFF;

struct LockPackageId {
    CmdSet_LockModule::_PackageType type;
    uint8_t id;
    bool carriesCode;  // the content opens with the command or confirmation code
};

// Maps each package type to its id byte. Lookups go by type when writing and by byte when reading;
// a type or byte not listed is refused.
constexpr LockPackageId kLockPackageIds[] = {
    {CmdSet_LockModule::PACKAGE_COMMAND, 0x01, true},
    {CmdSet_LockModule::PACKAGE_DATA, 0x02, false},
    {CmdSet_LockModule::PACKAGE_LAST_DATA, 0x08, false},
    {CmdSet_LockModule::PACKAGE_ACK, 0x07, true},
};

const LockPackageId* lockIdByType(uint32_t type) {
    for (const LockPackageId& row : kLockPackageIds) {
        if (row.type == type) return &row;
    }
    // nullptr tells the caller the type is not in the table.
    return nullptr;
}

const LockPackageId* lockIdByByte(uint8_t id) {
    for (const LockPackageId& row : kLockPackageIds) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

}  // namespace

COSRet CmdProtocal::getSyncByteLen(size_t* n) {
    (void)n;
    // The base offers no sync bytes; codecs with sync bytes supply their own.
    return COSRet::NOT_SUPPORTED;
}

COSRet CmdProtocal::checkSyncBytes(const uint8_t* p, size_t n) {
    (void)p;
    (void)n;
    return COSRet::NOT_SUPPORTED;
}

COSRet CmdProtocal::checkSyncByte(uint8_t b, size_t pos) {
    (void)b;
    (void)pos;
    return COSRet::NOT_SUPPORTED;
}

// Starts from 0 with no final XOR; null data gives 0 whatever n is.
uint16_t CmdProtocal::crc16_calc(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    if (data == nullptr) return crc;
    size_t i = 0;
    // Whole 16-byte strides first, then single bytes; for example n = 37 takes two strides (32
    // bytes) and five single steps.
    for (; i + kCrcStride <= n; i += kCrcStride) {
        const uint8_t* p = data + i;
        // Only the first two bytes meet the 16-bit CRC. Its low byte is followed by 15 more bytes
        // (row 15) and its high byte by 14 (row 14), while byte j of the stride uses row 15-j.
        const unsigned x = crc ^ (p[0] | p[1] << 8);
        const auto& t = kCrcTables;
        crc = static_cast<uint16_t>(t[15][x & 0xFFu] ^ t[14][x >> 8] ^ t[13][p[2]] ^ t[12][p[3]] ^ t[11][p[4]] ^
                                    t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^
                                    t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
    }
    for (; i < n; ++i) {
        // The plain reflected table step for the bytes left after the last whole stride.
        crc = static_cast<uint16_t>((crc >> 8) ^ crc16_ccitt_table[(crc ^ data[i]) & 0xFFu]);
    }
    return crc;
}

// A null dst is a size query: *len gets frameLen and *result OK, but false tells the caller to
// stop. A short buffer gets the needed length and BUFFER_TOO_SMALL; for example *len 10 with
// frameLen 12 leaves *len at 12.
bool CmdProtocal::frameFits(uint8_t* dst, size_t* len, size_t frameLen, COSRet* result) {
    if (dst == nullptr) {
        *len = frameLen;
        *result = COSRet::OK;
        return false;
    }
    if (*len < frameLen) {
        *len = frameLen;
        *result = COSRet::BUFFER_TOO_SMALL;
        return false;
    }
    return true;
}

COSRet CmdProtocal::deliverReply(CmdSet* set, const uint8_t* data, size_t n) {
    // No inData buffer is a size query: inLen reports n and nothing is copied.
    if (!set->inData) {
        set->inLen = n;
        return COSRet::OK;
    }
    // inLen holds the buffer's capacity on entry; if it is too small it is left unchanged.
    if (set->inLen < n) return COSRet::BUFFER_TOO_SMALL;
    if (n != 0) std::memcpy(set->inData.get(), data, n);
    set->inLen = n;
    return COSRet::OK;
}

COSRet CmdProtocal::wrapBareBytes(const uint8_t* data, size_t n, uint8_t* dst, size_t* len) {
    // Null data is accepted only with n = 0.
    if (n != 0 && data == nullptr) return COSRet::ARGUMENTBAD;
    COSRet r = COSRet::OK;
    if (!frameFits(dst, len, n, &r)) return r;
    if (n != 0) std::memcpy(dst, data, n);
    *len = n;
    return COSRet::OK;
}

COSRet CmdProtocal::wrapBareStream(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len) {
    (void)crypt;
    const auto* stream = dynamic_cast<const CmdSet_BinStream*>(&set);
    if (stream == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    return wrapBareBytes(stream->data, stream->dataLen, dst, len);
}

COSRet CmdProtocal::unwrapBareReply(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set) {
    (void)crypt;
    return deliverReply(&set, src, len);
}

// Header frames.

COSRet CmdProtocal::wrapHeaderFrame(const std::vector<uint8_t>& header, const uint8_t* body, size_t n,
                                    uint8_t* dst, size_t* len) {
    // The length field cannot hold more than 0xFFFF body bytes. A frame is the header, two length
    // bytes and the body; for example a 4-byte header and 5 body bytes make 11.
    if (n > FIELD16_MAX) return COSRet::DATA_LEN_ERROR;
    const size_t h = header.size();
    COSRet result = COSRet::OK;
    if (!frameFits(dst, len, h + 2 + n, &result)) return result;
    std::memcpy(dst, header.data(), h);
    putBe16(dst + h, n);
    if (n != 0) std::memcpy(dst + h + 2, body, n);
    *len = h + 2 + n;
    return COSRet::OK;
}

COSRet CmdProtocal::wrapHeaderApdu(const std::vector<uint8_t>& header, const CmdSet& set, uint8_t* dst,
                                   size_t* len) {
    const auto* apdu = dynamic_cast<const CmdSet_APDU*>(&set);
    if (apdu == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    size_t n = 0;
    // The first serialize call gets no buffer, and n is then used as the APDU's length for the
    // bound and frameFits.
    COSRet r = apdu->serialize(nullptr, &n);
    if (r != COSRet::OK) return r;
    if (n > FIELD16_MAX) return COSRet::DATA_LEN_ERROR;
    const size_t h = header.size();
    if (!frameFits(dst, len, h + 2 + n, &r)) return r;
    // The APDU is serialized at offset h+2, before the header and length are written in front of
    // it.
    r = apdu->serialize(dst + h + 2, &n);
    if (r != COSRet::OK) return r;
    std::memcpy(dst, header.data(), h);
    putBe16(dst + h, n);
    *len = h + 2 + n;
    return COSRet::OK;
}

COSRet CmdProtocal::readHeaderFrame(const std::vector<uint8_t>& header, const uint8_t* src, size_t len,
                                    size_t minLen, const uint8_t** body, size_t* n) {
    const size_t h = header.size();
    // minLen counts the bytes after the header: 2 for the length field alone, 4 for an APDU reply,
    // leaving room for its status word.
    if (len <= 1) return COSRet::RECEIVE_DATA_INVALID;
    if (len < h + minLen || std::memcmp(src, header.data(), h) != 0) return COSRet::RECEIVE_DATA_INVALID;
    const size_t count = be16(src + h);
    // len is at least h+minLen, so len-h-2 cannot wrap. Bytes after the counted body are ignored.
    if (count > len - h - 2) return COSRet::RECEIVE_DATA_INVALID;
    *body = src + h + 2;
    *n = count;
    return COSRet::OK;
}

COSRet CmdProtocal::unwrapHeaderApdu(const std::vector<uint8_t>& header, const uint8_t* src, size_t len,
                                     CmdSet& set) {
    // The type is checked before any parsing, so a wrong CmdSet gets CMDSET_NOT_SUPPORT rather
    // than a data error.
    if (dynamic_cast<CmdSet_APDU*>(&set) == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    const uint8_t* body = nullptr;
    size_t n = 0;
    const COSRet r = readHeaderFrame(header, src, len, 4, &body, &n);
    if (r != COSRet::OK) return r;
    return deliverApduReply(set, body, n);
}

COSRet CmdProtocal::unwrapHeaderStream(const std::vector<uint8_t>& header, const uint8_t* src, size_t len,
                                       CmdSet& set) {
    const uint8_t* body = nullptr;
    size_t n = 0;
    const COSRet r = readHeaderFrame(header, src, len, 2, &body, &n);
    if (r != COSRet::OK) return r;
    return deliverReply(&set, body, n);
}

COSRet CmdProtocal::deliverApduReply(CmdSet& set, const uint8_t* src, size_t n) {
    auto* apdu = dynamic_cast<CmdSet_APDU*>(&set);
    if (apdu == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // The last two body bytes are the big-endian status word, and the rest is data. For example, a
    // 5-byte body gives 3 data bytes and a status word from bytes 3 and 4.
    if (n < 2) return COSRet::RECEIVE_DATA_INVALID;
    apdu->sw = be16(src + n - 2);
    return deliverReply(apdu, src, n - 2);
}

// Module packet.

bool CmdProtocal::modulePacketLen(size_t p, bool enciphered, size_t* packetLen) {
    // PKCS#7 always adds between one byte and a whole block.
    const size_t travelling = enciphered ? (p / SM4_BLOCK + 1) * SM4_BLOCK : p;
    // The limit applies to the bytes on the wire, after padding. For example p = 15 pads to 16,
    // and p = 16 pads to 32.
    if (travelling > MODULE_PACKET_PAYLOAD_MAX) return false;
    *packetLen = travelling + MODULE_PACKET_OVERHEAD;
    return true;
}

COSRet CmdProtocal::writeModulePacket(const CmdCryptParam* crypt, const uint8_t* payload, size_t p,
                                      uint8_t* dst) {
    // The body follows the fixed header; the length goes at offset 6 and the flags at
    // MODULE_PACKET_FLAGS_AT.
    uint8_t* body = dst + MODULE_PACKET_HEADER;
    size_t travelling = p;
    if (crypt != nullptr) {
        // An enciphered packet needs a whole SM4 key and IV in the record.
        if (!crypt->holdsKeyFor(CMDCRYPT_ALG_SM4)) return COSRet::ARGUMENTBAD;
        size_t packetLen = 0;
        if (!modulePacketLen(p, true, &packetLen)) return COSRet::DATA_LEN_ERROR;
        // travelling is set to the padded size as the cipher's output capacity, and then holds
        // what the cipher wrote.
        travelling = packetLen - MODULE_PACKET_OVERHEAD;
        const CommRet r = CommUtil_sm4_cbc(crypt->key.get(), crypt->iv.get(), payload, p, body,
                                           &travelling, 1, 1);
        if (r != CommRet::OK) return COSCommon_CommUtilRetConvert(r);
    } else if (p != 0) {
        std::memcpy(body, payload, p);
    }
    // No size check here: dst must already hold packetLen bytes, which wrapModulePacket confirms
    // through frameFits.
    std::memcpy(dst, MODULE_PACKET_START, sizeof(MODULE_PACKET_START));
    dst[MODULE_PACKET_FLAGS_AT] = crypt != nullptr ? MODULE_PACKET_ENCIPHERED : 0x00;
    putBe16(dst + 6, travelling);
    // The CRC covers only the body, not the header, and goes right after it.
    putBe16(body + travelling, crc16_calc(body, travelling));
    return COSRet::OK;
}

CmdProtocal::Plaintext::~Plaintext() {
    // Wipes the deciphered copy that readModulePacket kept in m_clear.
    if (!m_clear.empty()) OPENSSL_cleanse(m_clear.data(), m_clear.size());
}

COSRet CmdProtocal::readModulePacket(const CmdCryptParam* crypt, const uint8_t* pkt, size_t avail,
                                     Plaintext* out, CrcPlace crcPlace) {
    if (avail < MODULE_PACKET_OVERHEAD) return COSRet::RECEIVE_DATA_INVALID;
    const size_t l = be16(pkt + 6);
    // The declared body plus header and CRC must fit within what arrived.
    if (l + MODULE_PACKET_OVERHEAD > avail) return COSRet::RECEIVE_DATA_INVALID;
    const uint8_t* body = pkt + MODULE_PACKET_HEADER;
    // With LastTwoBytes the CRC is read from the end of what arrived, and any bytes between the
    // body and it are skipped.
    const uint8_t* crc = crcPlace == CrcPlace::LastTwoBytes ? pkt + avail - 2 : body + l;
    if (be16(crc) != crc16_calc(body, l)) return COSRet::RECEIVE_DATA_INVALID;

    if ((pkt[MODULE_PACKET_FLAGS_AT] & MODULE_PACKET_ENCIPHERED) == 0) {
        // A plain packet is refused when a key is passed, and an enciphered one when none is.
        if (crypt != nullptr) return COSRet::RECEIVE_DATA_INVALID;
        // m_data points into pkt, so it stays valid only as long as the packet buffer; m_clear
        // stays empty.
        out->m_data = body;
        out->m_size = l;
        return COSRet::OK;
    }
    if (crypt == nullptr) return COSRet::ARGUMENTBAD;
    if (!crypt->holdsKeyFor(CMDCRYPT_ALG_SM4)) return COSRet::ARGUMENTBAD;
    // No whole number of cipher blocks: no key can make sense of it.
    if (l == 0 || l % SM4_BLOCK != 0) return COSRet::RECEIVE_DATA_INVALID;
    // The plaintext lives in m_clear, which the destructor cleanses.
    out->m_clear.resize(l);
    size_t clearLen = l;
    const CommRet r = CommUtil_sm4_cbc(crypt->key.get(), crypt->iv.get(), body, l, out->m_clear.data(),
                                       &clearLen, 1, 0);
    if (r != CommRet::OK) return COSCommon_CommUtilRetConvert(r);
    out->m_data = out->m_clear.data();
    // clearLen, as the cipher left it, is the plaintext length.
    out->m_size = clearLen;
    return COSRet::OK;
}

COSRet CmdProtocal::wrapModulePacket(const CmdCryptParam* crypt, const uint8_t* payload, size_t p, uint8_t* dst,
                                     size_t* len) {
    // The key is checked before the length, so no size is reported for a key that cannot be used.
    if (crypt != nullptr && !crypt->holdsKeyFor(CMDCRYPT_ALG_SM4)) return COSRet::ARGUMENTBAD;
    size_t packetLen = 0;
    if (!modulePacketLen(p, crypt != nullptr, &packetLen)) return COSRet::DATA_LEN_ERROR;
    COSRet r = COSRet::OK;
    if (!frameFits(dst, len, packetLen, &r)) return r;
    r = writeModulePacket(crypt, payload, p, dst);
    if (r != COSRet::OK) return r;
    *len = packetLen;
    return COSRet::OK;
}

COSRet CmdProtocal::wrapModuleCommand(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len) {
    const auto* cmd = dynamic_cast<const CmdSet_SModule*>(&set);
    if (cmd == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (cmd->dataLen != 0 && cmd->data == nullptr) return COSRet::ARGUMENTBAD;
    // The payload is the command byte followed by the data, held in SecretBytes because it may
    // carry secrets.
    SecretBytes payload(1 + cmd->dataLen);
    payload.data()[0] = cmd->cmd;
    if (cmd->dataLen != 0) std::memcpy(payload.data() + 1, cmd->data, cmd->dataLen);
    return wrapModulePacket(crypt, payload.data(), payload.size(), dst, len);
}

COSRet CmdProtocal::wrapCallerPacket(const CmdSet& set, uint8_t* dst, size_t* len) {
    const auto* packet = dynamic_cast<const CmdSet_SModuleBin*>(&set);
    if (packet == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // The caller supplies header and body, and only the CRC over the bytes after the header is
    // added. For example dataLen 12 makes a 14-byte frame.
    if (packet->dataLen <= MODULE_PACKET_HEADER || packet->data == nullptr) return COSRet::ARGUMENTBAD;
    const size_t n = packet->dataLen + 2;
    COSRet r = COSRet::OK;
    if (!frameFits(dst, len, n, &r)) return r;
    std::memcpy(dst, packet->data, packet->dataLen);
    putBe16(dst + packet->dataLen,
            crc16_calc(packet->data + MODULE_PACKET_HEADER, packet->dataLen - MODULE_PACKET_HEADER));
    *len = n;
    return COSRet::OK;
}

// Lock-module package.

uint16_t CmdProtocal::sum16(const uint8_t* p, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    // Truncation keeps the sum modulo 65536.
    return static_cast<uint16_t>(sum);
}

COSRet CmdProtocal::lockPackageLen(const CmdSet_LockModule& set, size_t* packageLen) {
    const LockPackageId* id = lockIdByType(set.packageType);
    if (id == nullptr) return COSRet::NOT_SUPPORTED;
    const size_t content = (id->carriesCode ? 1 : 0) + set.data.size();
    // The length field holds the content plus the 2-byte checksum, so both must fit in 16 bits.
    if (content + 2 > FIELD16_MAX) return COSRet::DATA_LEN_ERROR;
    *packageLen = LOCK_PACKAGE_HEADER + content + 2;
    return COSRet::OK;
}

// Must follow a successful lockPackageLen, since id is not checked for null here.
void CmdProtocal::writeLockPackage(const CmdSet_LockModule& set, uint8_t* dst) {
    const LockPackageId* id = lockIdByType(set.packageType);
    const size_t content = (id->carriesCode ? 1 : 0) + set.data.size();
    uint8_t* p = dst;
    *p++ = 0xEF;
    *p++ = 0x01;
    std::memcpy(p, set.address, sizeof(set.address));
    p += sizeof(set.address);
    *p++ = id->id;
    // The length written is the content plus 2 checksum bytes; for example a package with a code
    // and 2 data bytes writes 5.
    p = putBe16(p, content + 2);
    if (id->carriesCode) *p++ = set.cmd;
    if (!set.data.empty()) {
        std::memcpy(p, set.data.data(), set.data.size());
        p += set.data.size();
    }
    // The sum covers the id byte, the length field and the content, which is content+3 bytes from
    // offset 6; in the example above, 6 bytes.
    putBe16(p, sum16(dst + 6, content + 3));
}

COSRet CmdProtocal::checkLockPackage(const uint8_t* src, size_t len, size_t* lengthField) {
    // The length field sits at offsets 7 and 8.
    const size_t i = be16(src + 7);
    // The length counts the checksum, so it is at least 2; the checksum must
    // lie within the bytes received.
    if (i < 2 || i + LOCK_PACKAGE_HEADER > len) return COSRet::RECEIVE_DATA_INVALID;
    // The sum covers i+1 bytes from offset 6: the id, the length field and the i-2 content bytes.
    // The checksum follows them at offset i+7.
    if (sum16(src + 6, i + 1) != be16(src + i + 7)) return COSRet::RECEIVE_DATA_INVALID;
    *lengthField = i;
    return COSRet::OK;
}

COSRet CmdProtocal::readLockPackage(const uint8_t* src, size_t len, bool checkStart,
                                    CmdSet_LockModule* set) {
    // At least 11 bytes must have arrived before any field is read.
    if (len <= 10) return COSRet::RECEIVE_DATA_INVALID;
    if (checkStart && (src[0] != 0xEF || src[1] != 0x01)) return COSRet::RECEIVE_DATA_INVALID;
    size_t i = 0;
    const COSRet r = checkLockPackage(src, len, &i);
    if (r != COSRet::OK) return r;
    const LockPackageId* id = lockIdByByte(src[6]);
    if (id == nullptr) return COSRet::RECEIVE_DATA_INVALID;
    if (id->carriesCode) {
        // A package that carries a code needs at least that byte as well as the checksum.
        if (i < 3) return COSRet::RECEIVE_DATA_INVALID;
        // The code is at offset 9 with i-3 data bytes after it; other packages have i-2 data bytes
        // from offset 9.
        return set->compose_package(id->type, src + 2, src[9], src + 10, i - 3);
    }
    return set->compose_package(id->type, src + 2, 0, src + 9, i - 2);
}

COSRet CmdProtocal::wrapLockPackage(const CmdSet& set, uint8_t* dst, size_t* len) {
    const auto* package = dynamic_cast<const CmdSet_LockModule*>(&set);
    if (package == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    size_t n = 0;
    COSRet r = lockPackageLen(*package, &n);
    if (r != COSRet::OK) return r;
    if (!frameFits(dst, len, n, &r)) return r;
    writeLockPackage(*package, dst);
    *len = n;
    return COSRet::OK;
}

COSRet CmdProtocal::unwrapLockPackage(const uint8_t* src, size_t len, CmdSet& set) {
    auto* package = dynamic_cast<CmdSet_LockModule*>(&set);
    if (package == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    return readLockPackage(src, len, true, package);
}

COSRet CmdProtocal::wrapFinishedLockPackage(const CmdSet& set, uint8_t* dst, size_t* len) {
    const auto* package = dynamic_cast<const CmdSet_LockModuleBin*>(&set);
    if (package == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // The caller supplies everything but the checksum, which sums the bytes from offset 6 to the
    // end.
    if (package->dataLen <= 8 || package->data == nullptr) return COSRet::ARGUMENTBAD;
    const size_t n = package->dataLen + 2;
    COSRet r = COSRet::OK;
    if (!frameFits(dst, len, n, &r)) return r;
    std::memcpy(dst, package->data, package->dataLen);
    putBe16(dst + package->dataLen, sum16(package->data + 6, package->dataLen - 6));
    *len = n;
    return COSRet::OK;
}

COSRet CmdProtocal::unwrapFinishedLockPackage(const uint8_t* src, size_t len, CmdSet& set) {
    if (len < LOCK_PACKAGE_HEADER + 2) return COSRet::ARGUMENTBAD;
    size_t lengthField = 0;
    const COSRet r = checkLockPackage(src, len, &lengthField);
    if (r != COSRet::OK) return r;
    // The checksum is checked, then everything but the last two bytes received is delivered,
    // header included.
    return deliverReply(&set, src, len - 2);
}
