#include "CmdProtocal_HIDKey.h"

#include <cstring>

#include "CmdSet_BinStream.h"
#include "CmdSet_LockModuleBin.h"
#include "CmdSet_Reader.h"
#include "CmdSet_SModule.h"
#include "CmdSet_SModuleBin.h"
#include "CmdSet_UKey.h"
#include "CmdSet_UKeyEx.h"
#include "CmdSet_UKeyEx_LittleEndian.h"

namespace {

// The reader command byte and the header before a reader command's data.
constexpr uint8_t READER_COMMAND = 0x80;
constexpr size_t READER_HEADER = 5;
constexpr size_t READER_MAX_DATA = 0xFF;
// Caller-built packets: the bytes the CRC or checksum starts after, and the
// least a packet has.
constexpr size_t SMODULEBIN_CRC_FROM = 8;
constexpr size_t LOCKMODULEBIN_SUM_FROM = 6;
constexpr size_t BIN_PACKET_MIN = 9;
constexpr size_t SMODULEBIN_REPLY_MIN = 11;

}  // namespace

const CmdProtocal_HIDBase::Handler* CmdProtocal_HIDKey::handlerFor(const std::string& name) const {
    static const Handler kHandlers[] = {
        {CmdSet_UKey::NAME, wrapApduBytes, unwrapStatusWordReply},
        {CmdSet_UKeyEx::NAME, wrapApduBytes, unwrapStatusWordReply},
        {CmdSet_UKeyEx_LittleEndian::NAME, wrapApduBytes, unwrapStatusWordReply},
        {CmdSet_SModule::NAME, wrapSModule, unwrapSModule},
        {CmdSet_Reader::NAME, wrapReader, unwrapStatusWordReply},
        {CmdSet_BinStream::NAME, wrapBinStream, unwrapRaw},
        {CmdSet_SModuleBin::NAME, wrapSModuleBin, unwrapSModuleBin},
        {CmdSet_LockModuleBin::NAME, wrapLockModuleBin, unwrapRaw},
    };
    return findHandler(kHandlers, name);
}


// Frames. APDUs to HID keys travel in plain.

COSRet CmdProtocal_HIDKey::wrapSModule(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len) {
    const auto* cmd = dynamic_cast<const CmdSet_SModule*>(&set);
    if (cmd == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (cmd->dataLen != 0 && cmd->data == nullptr) return COSRet::ARGUMENTBAD;
    if (crypt != nullptr && !crypt->holdsKeyFor(CMDCRYPT_ALG_SM4)) return COSRet::ARGUMENTBAD;
    SecretBytes payload(1 + cmd->dataLen);
    payload.data()[0] = cmd->cmd;
    if (cmd->dataLen != 0) std::memcpy(payload.data() + 1, cmd->data, cmd->dataLen);
    size_t packetLen = 0;
    if (!modulePacketLen(payload.size(), crypt != nullptr, &packetLen)) return COSRet::DATA_LEN_ERROR;
    COSRet r = COSRet::OK;
    if (!frameFits(dst, len, packetLen, &r)) return r;
    r = writeModulePacket(crypt, payload.data(), payload.size(), dst);
    if (r != COSRet::OK) return r;
    *len = packetLen;
    return COSRet::OK;
}

COSRet CmdProtocal_HIDKey::wrapReader(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len) {
    (void)crypt;
    const auto* cmd = dynamic_cast<const CmdSet_Reader*>(&set);
    if (cmd == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (cmd->dataLen != 0 && cmd->data == nullptr) return COSRet::ARGUMENTBAD;
    // The length byte cannot tell a longer block; cutting it would send
    // another command than the one composed.
    if (cmd->dataLen > READER_MAX_DATA) return COSRet::DATA_LEN_ERROR;
    const size_t n = READER_HEADER + cmd->dataLen;
    COSRet r = COSRet::OK;
    if (!frameFits(dst, len, n, &r)) return r;
    dst[0] = READER_COMMAND;
    dst[1] = cmd->byte1;
    dst[2] = cmd->byte2;
    dst[3] = cmd->byte3;
    dst[4] = static_cast<uint8_t>(cmd->dataLen);
    if (cmd->dataLen != 0) std::memcpy(dst + READER_HEADER, cmd->data, cmd->dataLen);
    *len = n;
    return COSRet::OK;
}

COSRet CmdProtocal_HIDKey::wrapBinStream(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                         size_t* len) {
    (void)crypt;
    const auto* stream = dynamic_cast<const CmdSet_Bytes*>(&set);
    if (stream == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (stream->dataLen != 0 && stream->data == nullptr) return COSRet::ARGUMENTBAD;
    return emitFrame(stream->data, stream->dataLen, dst, len);
}

// A caller-built packet of more than 8 bytes goes out as given, followed
// by a 16-bit check (high byte first) over its bytes from `from` on.
COSRet CmdProtocal_HIDKey::wrapWithCheck(const CmdSet& set, size_t from, uint16_t (*check)(const uint8_t*, size_t),
                                         uint8_t* dst, size_t* len) {
    const auto* packet = dynamic_cast<const CmdSet_Bytes*>(&set);
    if (packet == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (packet->dataLen < BIN_PACKET_MIN || packet->data == nullptr) return COSRet::ARGUMENTBAD;
    const size_t n = packet->dataLen + 2;
    COSRet r = COSRet::OK;
    if (!frameFits(dst, len, n, &r)) return r;
    std::memcpy(dst, packet->data, packet->dataLen);
    putBe16(dst + packet->dataLen, check(packet->data + from, packet->dataLen - from));
    *len = n;
    return COSRet::OK;
}

COSRet CmdProtocal_HIDKey::wrapSModuleBin(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                          size_t* len) {
    (void)crypt;  // the flags byte is the caller's
    return wrapWithCheck(set, SMODULEBIN_CRC_FROM, crc16_calc, dst, len);
}

COSRet CmdProtocal_HIDKey::wrapLockModuleBin(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                             size_t* len) {
    (void)crypt;
    return wrapWithCheck(set, LOCKMODULEBIN_SUM_FROM, sum16, dst, len);
}

// Replies.

COSRet CmdProtocal_HIDKey::unwrapSModule(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                         CmdSet& set) {
    auto* reply = dynamic_cast<CmdSet_SModule*>(&set);
    if (reply == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (len < MODULE_PACKET_OVERHEAD + 1) return COSRet::RECEIVE_DATA_INVALID;
    Plaintext plain;
    // The reply's length comes from its reports; the CRC is in its last two
    // bytes.
    const COSRet r = readModulePacket(crypt, src, len, &plain, CrcPlace::LastTwoBytes);
    if (r != COSRet::OK) return r;
    if (plain.size() == 0) return COSRet::RECEIVE_DATA_INVALID;
    reply->status = plain.data()[0];
    return deliverReply(reply, plain.data() + 1, plain.size() - 1);
}

COSRet CmdProtocal_HIDKey::unwrapRaw(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set) {
    (void)crypt;
    return deliverReply(&set, src, len);
}

COSRet CmdProtocal_HIDKey::unwrapSModuleBin(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                            CmdSet& set) {
    // Handed back as it came: the caller reads the flags byte itself.
    (void)crypt;
    if (len < SMODULEBIN_REPLY_MIN) return COSRet::ARGUMENTBAD;
    const size_t l = be16(src + 6);
    if (l == 0) return deliverReply(&set, src, len);
    // The payload and its CRC must lie within the reply.
    if (SMODULEBIN_CRC_FROM + l > len - 2) return COSRet::RECEIVE_DATA_INVALID;
    if (be16(src + len - 2) != crc16_calc(src + SMODULEBIN_CRC_FROM, l)) return COSRet::RECEIVE_DATA_INVALID;
    return deliverReply(&set, src, len - 2);
}
