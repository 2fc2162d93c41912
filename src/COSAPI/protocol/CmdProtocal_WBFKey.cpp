/*
 * Implements the WBF key codec. Each set name maps to a wrap and unwrap pair in a fixed handler
 * list, and the ProtocalParam is read as a ProtocalParam_WBFKey holding the send and reply
 * headers. Module commands and UART APDUs are framed by wrapModuleFrame as a header, a 16-bit
 * packet length and a module packet. The packet's size depends on whether a crypt parameter is
 * given, and that parameter must then hold an SM4 key. readModuleFrame reverses this into a
 * Plaintext. USB APDUs and byte streams use header-only framing, raw packets carry a CRC-16 over
 * their body, and lock-module sets go to the lock-package routines without header or key.
 */
#include "CmdProtocal_WBFKey.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "CmdSet_APDU.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_LockModule.h"
#include "CmdSet_LockModuleBin.h"
#include "CmdSet_PureBinStream.h"
#include "CmdSet_SModule.h"
#include "CmdSet_SModuleBin.h"
#include "CmdSet_UKeyEx.h"
#include "CmdSet_UKeyEx2.h"
#include "CmdSet_UartUKeyEx.h"

namespace {

// Upper bound of the big-endian 16-bit length fields that putBe16 writes.
constexpr size_t FIELD16_MAX = 0xFFFF;

// A payload assembled before it is enciphered; its plaintext is wiped when
// it goes.
class PayloadBuffer {
public:
    // Starts as n zero bytes. Copying is deleted, so a single owner wipes the buffer.
    explicit PayloadBuffer(size_t n) : m_bytes(n) {}
    ~PayloadBuffer() {
        // OPENSSL_cleanse overwrites the plaintext in a way the compiler does not optimise away,
        // before the vector frees it.
        if (!m_bytes.empty()) OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    }
    PayloadBuffer(const PayloadBuffer&) = delete;
    PayloadBuffer& operator=(const PayloadBuffer&) = delete;
    uint8_t* data() { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

// Tests the length first, so a source shorter than the header never matches and memcmp never reads
// past len.
bool startsWith(const uint8_t* src, size_t len, const std::vector<uint8_t>& header) {
    return len >= header.size() && std::memcmp(src, header.data(), header.size()) == 0;
}

}  // namespace

// Finds the handler by linear search on the exact name. UKeyEx2 shares UKeyEx's functions, and an
// unknown name gives nullptr.
const CmdProtocal_WBFKey::Handler* CmdProtocal_WBFKey::handlerFor(const std::string& name) {
    static const Handler kHandlers[] = {
        {CmdSet_UKeyEx::NAME, wrapCmd_UKeyEx, unwrapCmd_UKeyEx},
        {CmdSet_BinStream::NAME, wrapCmd_BinStream, unwrapCmd_BinStream},
        {CmdSet_SModuleBin::NAME, wrapCmd_SModuleBin, unwrapCmd_SModuleBin},
        {CmdSet_SModule::NAME, wrapCmd_SModule, unwrapCmd_SModule},
        {CmdSet_PureBinStream::NAME, wrapCmd_PureBinStream, unwrapCmd_PureBinStream},
        {CmdSet_UKeyEx2::NAME, wrapCmd_UKeyEx, unwrapCmd_UKeyEx},
        {CmdSet_UartUKeyEx::NAME, wrapCmd_UartUKeyEx, unwrapCmd_UartUKeyEx},
        {CmdSet_LockModule::NAME, wrapCmd_LockModule, unwrapCmd_LockModule},
        {CmdSet_LockModuleBin::NAME, wrapCmd_LockModuleBin, unwrapCmd_LockModuleBin},
    };
    for (const Handler& handler : kHandlers) {
        if (name == handler.name) return &handler;
    }
    return nullptr;
}

COSRet CmdProtocal_WBFKey::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                   uint8_t* dst, size_t* len) {
    if (set == nullptr) return COSRet::ARGUMENTBAD;
    const Handler* handler = handlerFor(set->getName());
    if (handler == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // len is checked only after the lookup, so an unsupported set reports CMDSET_NOT_SUPPORT even
    // when len is null.
    if (len == nullptr) return COSRet::ARGUMENTBAD;
    // static_cast does no runtime type check. A null param stays null, and each handler that needs
    // headers returns ARGUMENTBAD for it.
    return handler->wrap(crypt, static_cast<const ProtocalParam_WBFKey*>(param), *set, dst, len);
}

COSRet CmdProtocal_WBFKey::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                     size_t len, CmdSet* set) {
    if (set == nullptr) return COSRet::ARGUMENTBAD;
    const Handler* handler = handlerFor(set->getName());
    if (handler == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // Only src is checked here; each handler judges len itself.
    if (src == nullptr) return COSRet::ARGUMENTBAD;
    return handler->unwrap(crypt, static_cast<const ProtocalParam_WBFKey*>(param), src, len, *set);
}

// Shared frames.

COSRet CmdProtocal_WBFKey::wrapModuleFrame(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                           const uint8_t* payload, size_t p, uint8_t* dst, size_t* len) {
    // All checks run before any byte is written: the header is present, the key is SM4 when crypt
    // is given, the packet length fits 16 bits, and dst has room.
    if (param == nullptr || param->sendHeader.empty()) return COSRet::ARGUMENTBAD;
    if (crypt != nullptr && !crypt->holdsKeyFor(CMDCRYPT_ALG_SM4)) return COSRet::ARGUMENTBAD;
    size_t packetLen = 0;
    // modulePacketLen gives the packet size for p payload bytes, with or without a key. Failure,
    // or a size over 0xFFFF, is a length error.
    if (!modulePacketLen(p, crypt != nullptr, &packetLen) || packetLen > FIELD16_MAX) {
        return COSRet::DATA_LEN_ERROR;
    }
    const size_t h = param->sendHeader.size();
    COSRet result = COSRet::OK;
    if (!frameFits(dst, len, h + 2 + packetLen, &result)) return result;

    // The packet is written first, at offset h + 2, and the header and length are filled in only
    // when that succeeds. A 2-byte header with a 20-byte packet gives 24 bytes.
    result = writeModulePacket(crypt, payload, p, dst + h + 2);
    if (result != COSRet::OK) return result;
    std::memcpy(dst, param->sendHeader.data(), h);
    putBe16(dst + h, packetLen);
    *len = h + 2 + packetLen;
    return COSRet::OK;
}

COSRet CmdProtocal_WBFKey::readModuleFrame(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                           const uint8_t* src, size_t len, Plaintext* plain) {
    if (param == nullptr || param->replyHeader.empty()) return COSRet::ARGUMENTBAD;
    const size_t h = param->replyHeader.size();
    // len >= h + 2 is checked before be16 reads the length field.
    if (len < h + 2 || !startsWith(src, len, param->replyHeader)) return COSRet::RECEIVE_DATA_INVALID;
    const size_t f = be16(src + h);
    // A length no larger than MODULE_PACKET_OVERHEAD cannot hold a packet body. Any bytes after
    // the f packet bytes are ignored.
    if (f <= MODULE_PACKET_OVERHEAD || f > len - h - 2) return COSRet::RECEIVE_DATA_INVALID;
    // The packet's own length must keep it within the frame's.
    return readModulePacket(crypt, src + h + 2, f, plain);
}

// Module commands.

COSRet CmdProtocal_WBFKey::wrapCmd_SModule(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                           const CmdSet& set, uint8_t* dst, size_t* len) {
    const auto* cmd = dynamic_cast<const CmdSet_SModule*>(&set);
    if (cmd == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (cmd->dataLen != 0 && cmd->data == nullptr) return COSRet::ARGUMENTBAD;
    // The payload is the command byte followed by the data: cmd 0x10 with 3 data bytes makes a
    // 4-byte payload, which is wiped after framing.
    PayloadBuffer payload(1 + cmd->dataLen);
    payload.data()[0] = cmd->cmd;
    if (cmd->dataLen != 0) std::memcpy(payload.data() + 1, cmd->data, cmd->dataLen);
    return wrapModuleFrame(crypt, param, payload.data(), payload.size(), dst, len);
}

COSRet CmdProtocal_WBFKey::unwrapCmd_SModule(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                             const uint8_t* src, size_t len, CmdSet& set) {
    auto* reply = dynamic_cast<CmdSet_SModule*>(&set);
    if (reply == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    Plaintext plain;
    const COSRet r = readModuleFrame(crypt, param, src, len, &plain);
    if (r != COSRet::OK) return r;
    // An empty plaintext has no status byte to read.
    if (plain.size() == 0) return COSRet::RECEIVE_DATA_INVALID;
    reply->status = plain.data()[0];
    return deliverReply(reply, plain.data() + 1, plain.size() - 1);
}

// APDUs.

COSRet CmdProtocal_WBFKey::wrapCmd_UartUKeyEx(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                              const CmdSet& set, uint8_t* dst, size_t* len) {
    const auto* apdu = dynamic_cast<const CmdSet_APDU*>(&set);
    if (apdu == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (param == nullptr) return COSRet::ARGUMENTBAD;
    size_t n = 0;
    // The null-output call learns n. The second call fills the buffer and may update n, which then
    // gives the payload size.
    COSRet r = apdu->serialize(nullptr, &n);
    if (r != COSRet::OK) return r;
    PayloadBuffer payload(n);
    r = apdu->serialize(payload.data(), &n);
    if (r != COSRet::OK) return r;
    return wrapModuleFrame(crypt, param, payload.data(), n, dst, len);
}

COSRet CmdProtocal_WBFKey::unwrapCmd_UartUKeyEx(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                                const uint8_t* src, size_t len, CmdSet& set) {
    auto* reply = dynamic_cast<CmdSet_APDU*>(&set);
    if (reply == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    Plaintext plain;
    const COSRet r = readModuleFrame(crypt, param, src, len, &plain);
    if (r != COSRet::OK) return r;
    return deliverApduReply(*reply, plain.data(), plain.size());
}

COSRet CmdProtocal_WBFKey::wrapCmd_UKeyEx(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                          const CmdSet& set, uint8_t* dst, size_t* len) {
    (void)crypt;  // APDUs on USB travel in plain
    if (dynamic_cast<const CmdSet_APDU*>(&set) == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (param == nullptr || param->sendHeader.empty()) return COSRet::ARGUMENTBAD;
    // The APDU goes out in plain after the send header, whatever crypt holds.
    return wrapHeaderApdu(param->sendHeader, set, dst, len);
}

COSRet CmdProtocal_WBFKey::unwrapCmd_UKeyEx(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                            const uint8_t* src, size_t len, CmdSet& set) {
    (void)crypt;
    // Reply framing is left to unwrapHeaderApdu, given the reply header.
    if (dynamic_cast<CmdSet_APDU*>(&set) == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (param == nullptr || param->replyHeader.empty()) return COSRet::ARGUMENTBAD;
    return unwrapHeaderApdu(param->replyHeader, src, len, set);
}

// Streams and raw packets.

COSRet CmdProtocal_WBFKey::wrapCmd_BinStream(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                             const CmdSet& set, uint8_t* dst, size_t* len) {
    (void)crypt;
    const auto* stream = dynamic_cast<const CmdSet_BinStream*>(&set);
    if (stream == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // data must be non-null even when dataLen is 0.
    if (param == nullptr || param->sendHeader.empty() || stream->data == nullptr) return COSRet::ARGUMENTBAD;
    return wrapHeaderFrame(param->sendHeader, stream->data, stream->dataLen, dst, len);
}

COSRet CmdProtocal_WBFKey::unwrapCmd_BinStream(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                               const uint8_t* src, size_t len, CmdSet& set) {
    (void)crypt;
    // The set's type is not checked here; unwrapHeaderStream receives the set as given.
    if (param == nullptr || param->replyHeader.empty()) return COSRet::ARGUMENTBAD;
    return unwrapHeaderStream(param->replyHeader, src, len, set);
}

COSRet CmdProtocal_WBFKey::wrapCmd_SModuleBin(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                              const CmdSet& set, uint8_t* dst, size_t* len) {
    // The caller's packet goes out as given, its flags byte included.
    (void)crypt;
    const auto* packet = dynamic_cast<const CmdSet_SModuleBin*>(&set);
    if (packet == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // The packet must be longer than MODULE_PACKET_HEADER, so the CRC covers at least one byte.
    if (packet->dataLen <= MODULE_PACKET_HEADER || packet->data == nullptr) return COSRet::ARGUMENTBAD;
    if (param == nullptr || param->sendHeader.empty()) return COSRet::ARGUMENTBAD;
    // Two bytes are added for the CRC-16 that follows the packet.
    const size_t n = packet->dataLen + 2;
    if (n > FIELD16_MAX) return COSRet::DATA_LEN_ERROR;
    const size_t h = param->sendHeader.size();
    COSRet r = COSRet::OK;
    if (!frameFits(dst, len, h + 2 + n, &r)) return r;
    std::memcpy(dst, param->sendHeader.data(), h);
    uint8_t* p = putBe16(dst + h, n);
    std::memcpy(p, packet->data, packet->dataLen);
    // The CRC covers every packet byte after the first MODULE_PACKET_HEADER. A 12-byte packet
    // gives a 14-byte body after the length field and a frame of h + 16 bytes.
    putBe16(p + packet->dataLen,
            crc16_calc(packet->data + MODULE_PACKET_HEADER, packet->dataLen - MODULE_PACKET_HEADER));
    *len = h + 2 + n;
    return COSRet::OK;
}

COSRet CmdProtocal_WBFKey::unwrapCmd_SModuleBin(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                                const uint8_t* src, size_t len, CmdSet& set) {
    // Handed back as it came: the caller reads the flags byte itself.
    (void)crypt;
    if (param == nullptr || param->replyHeader.empty()) return COSRet::ARGUMENTBAD;
    const size_t h = param->replyHeader.size();
    // Frames shorter than the header plus 13 bytes are refused before be16 reads the frame length
    // or the field at packet offset 6.
    if (len < h + 13) return COSRet::ARGUMENTBAD;
    if (!startsWith(src, len, param->replyHeader)) return COSRet::RECEIVE_DATA_INVALID;
    const size_t f = be16(src + h);
    if (f < MODULE_PACKET_OVERHEAD || f > len - h - 2) return COSRet::RECEIVE_DATA_INVALID;
    const uint8_t* packet = src + h + 2;
    // The 16-bit field at packet offset 6 is the body length l. The header plus l must fit in the
    // f - 2 bytes before the trailing CRC.
    const size_t l = be16(packet + 6);
    if (MODULE_PACKET_HEADER + l > f - 2) return COSRet::RECEIVE_DATA_INVALID;
    // The CRC is recomputed over the l body bytes and compared with the last two of the f packet
    // bytes. Bytes between the body and the CRC are not covered.
    if (be16(packet + f - 2) != crc16_calc(packet + MODULE_PACKET_HEADER, l)) return COSRet::RECEIVE_DATA_INVALID;
    // The set receives the packet with its header and without its CRC.
    return deliverReply(&set, packet, f - 2);
}

COSRet CmdProtocal_WBFKey::wrapCmd_PureBinStream(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                                 const CmdSet& set, uint8_t* dst, size_t* len) {
    (void)crypt;
    (void)param;
    const auto* stream = dynamic_cast<const CmdSet_PureBinStream*>(&set);
    if (stream == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (stream->data == nullptr) return COSRet::ARGUMENTBAD;
    COSRet r = COSRet::OK;
    // The bytes are copied with no header or length; a zero dataLen with non-null data gives an
    // empty frame.
    if (!frameFits(dst, len, stream->dataLen, &r)) return r;
    if (stream->dataLen != 0) std::memcpy(dst, stream->data, stream->dataLen);
    *len = stream->dataLen;
    return COSRet::OK;
}

COSRet CmdProtocal_WBFKey::unwrapCmd_PureBinStream(const CmdCryptParam* crypt,
                                                   const ProtocalParam_WBFKey* param, const uint8_t* src,
                                                   size_t len, CmdSet& set) {
    (void)crypt;
    (void)param;
    // The reply bytes go to the set unchanged, whatever its type.
    return deliverReply(&set, src, len);
}

// Lock-module packages.

COSRet CmdProtocal_WBFKey::wrapCmd_LockModule(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                              const CmdSet& set, uint8_t* dst, size_t* len) {
    (void)crypt;
    (void)param;
    // Lock-module sets ignore the key and the headers; the lock-package routines do all the
    // framing.
    return wrapLockPackage(set, dst, len);
}

COSRet CmdProtocal_WBFKey::unwrapCmd_LockModule(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                                const uint8_t* src, size_t len, CmdSet& set) {
    (void)crypt;
    (void)param;
    return unwrapLockPackage(src, len, set);
}

COSRet CmdProtocal_WBFKey::wrapCmd_LockModuleBin(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                                 const CmdSet& set, uint8_t* dst, size_t* len) {
    (void)crypt;
    (void)param;
    // The finished-package variant is handed to its own routine, again without key or headers.
    return wrapFinishedLockPackage(set, dst, len);
}

COSRet CmdProtocal_WBFKey::unwrapCmd_LockModuleBin(const CmdCryptParam* crypt,
                                                   const ProtocalParam_WBFKey* param, const uint8_t* src,
                                                   size_t len, CmdSet& set) {
    (void)crypt;
    (void)param;
    // The reply is handed over whole, with the key and headers unused.
    return unwrapFinishedLockPackage(src, len, set);
}
