/*
 * Drives the TF card's bank store through one helper, command, which passes INS, P1, P2 and data
 * to CCoreTF_Command and leaves the reply data in a CmdSet_UKeyEx. Each public call checks
 * transport and parser, validates its arguments, and then sends one or more commands. Where a
 * reply length is fixed, it is checked before the data are copied out through COSOutput_HandOut.
 * Bulk data and certificates take an opening command and then pieces, and key material is
 * assembled in SecretBytes.
 */
#include "PNVBAPI_CCoreTF.h"

#include <algorithm>
#include <new>

#include "COSOutput.h"
#include "CCoreTFCommand.h"
#include "SecretBytes.h"

namespace {

constexpr uint8_t KEY_TYPE_RSA = 0;  // P1 1, size code in P2
constexpr uint8_t KEY_TYPE_ECC = 1;  // P1 2, 256 bits
constexpr uint8_t MAIN_KEY_TAG = 0x10;
// END is one past the last index converted.
constexpr size_t WHO_AM_I_DIGITS_FIRST = 9;
constexpr size_t WHO_AM_I_DIGITS_END = 13;

// Slot 0 and anything above 3 are refused; a checked slot fits in one byte.
bool slotValid(uint32_t slot) { return slot >= 1 && slot <= 3; }
bool modeValid(uint32_t mode) { return mode == 1 || mode == 2; }

// Writes the low 16 bits of v, high byte first, so 4000 becomes 0F A0. Higher bits are dropped, so
// every caller first bounds v to at most PIECE_LIMIT.
void putBE16(uint8_t* p, size_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// High byte first: 0x00000102 becomes 00 00 01 02.
void putBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Whether an exported key's reply length fits its type byte.
bool publicKeyLengthFits(uint8_t type, size_t length) {
    // The length includes the type byte. Type 1 accepts only 129, 145 or 257 bytes and type 2 only
    // 65; any other type accepts any nonzero length, so type 2 with 66 bytes fails.
    switch (type) {
        case 1:
            return length == 129 || length == 145 || length == 257;
        case 2:
            return length == 65;
        default:
            return length >= 1;
    }
}

}  // namespace

// If the nothrow allocation fails, the parser stays null, and every call that checks it then
// returns RECVPARSER_INVALID.
PNVBAPI_CCoreTF::PNVBAPI_CCoreTF(BaseAPIEx_CCore* transport)
    : m_transport(transport), m_parser(new (std::nothrow) RecvParser_SKF) {}

PNVBAPI_CCoreTF::~PNVBAPI_CCoreTF() = default;

// The transport is checked first, so a missing transport reports BASEAPI_INVALID even when the
// parser is missing too.
COSRet PNVBAPI_CCoreTF::guards() const {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (m_parser == nullptr) return COSRet::RECVPARSER_INVALID;
    return COSRet::OK;
}

COSRet PNVBAPI_CCoreTF::command(void* devHandle, const void* devCtx, uint8_t ins, uint8_t p1, uint8_t p2,
                                const uint8_t* data, size_t length, CmdSet_UKeyEx& in) {
    // Forwards to CCoreTF_Command on the shared transport; each caller returns any non-OK result
    // as it comes.
    return CCoreTF_Command(*m_transport, devHandle, devCtx, ins, p1, p2, data, length, in);
}

COSRet PNVBAPI_CCoreTF::readOut(void* devHandle, const void* devCtx, uint8_t ins, uint8_t p1, uint8_t* out,
                                uint32_t* outLength) {
    // P2 is 0 and no data are sent; the reply is handed out without any length check.
    CmdSet_UKeyEx in;
    const COSRet r = command(devHandle, devCtx, ins, p1, 0x00, nullptr, 0, in);
    if (r != COSRet::OK) return r;
    return COSOutput_HandOut(in.inData.get(), in.inLen, out, outLength);
}

COSRet PNVBAPI_CCoreTF::getKeyID(void* devHandle, void* devCtx, uint32_t slot, uint8_t* out, uint32_t* outLength) {
    const COSRet r = guards();
    if (r != COSRet::OK) return r;
    // Only outLength must be present; out is left to COSOutput_HandOut.
    if (!slotValid(slot) || outLength == nullptr) return COSRet::ARGUMENTBAD;
    return readOut(devHandle, devCtx, INS_GET_KEY_ID, static_cast<uint8_t>(slot), out, outLength);
}

COSRet PNVBAPI_CCoreTF::keyLoaded(void* devHandle, void* devCtx, uint32_t slot, uint8_t* loaded) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (!slotValid(slot) || loaded == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_UKeyEx in;
    if ((r = command(devHandle, devCtx, INS_KEY_LOADED, static_cast<uint8_t>(slot), 0x00, nullptr, 0, in)) !=
        COSRet::OK) {
        return r;
    }
    // Anything but exactly two bytes is IN_DATA_INVALID, and loaded is left untouched.
    if (in.inLen != 2) return COSRet::IN_DATA_INVALID;
    loaded[0] = in.inData[0];
    loaded[1] = in.inData[1];
    return COSRet::OK;
}

COSRet PNVBAPI_CCoreTF::genKeyPair(void* devHandle, void* devCtx, uint32_t slot, uint32_t keyType, uint32_t bits) {
    const COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (!slotValid(slot)) return COSRet::ARGUMENTBAD;
    // For example, key type 0 with 2048 bits gives P1 1 and P2 2, and key type 1 with 256 bits
    // gives P1 2 and P2 0. Any other pairing is refused before sending.
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    if (keyType == KEY_TYPE_RSA) {
        p1 = 0x01;
        switch (bits) {
            case 1024: p2 = 0x00; break;
            case 1152: p2 = 0x01; break;
            case 2048: p2 = 0x02; break;
            default: return COSRet::ARGUMENTBAD;
        }
    } else if (keyType == KEY_TYPE_ECC) {
        if (bits != 256) return COSRet::ARGUMENTBAD;
        p1 = 0x02;
    } else {
        return COSRet::ARGUMENTBAD;
    }
    // Here the slot travels as the single data byte, not in P1 as in the other slot commands.
    const uint8_t data = static_cast<uint8_t>(slot);
    CmdSet_UKeyEx in;
    return command(devHandle, devCtx, INS_GEN_KEY_PAIR, p1, p2, &data, 1, in);
}

COSRet PNVBAPI_CCoreTF::exportPubKey(void* devHandle, void* devCtx, uint32_t slot, uint8_t* out,
                                     uint32_t* outLength) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (!slotValid(slot) || outLength == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_UKeyEx in;
    if ((r = command(devHandle, devCtx, INS_EXPORT_PUB_KEY, static_cast<uint8_t>(slot), 0x00, nullptr, 0, in)) !=
        COSRet::OK) {
        return r;
    }
    // The first byte is the key type, checked against the whole length and then dropped, so a
    // 65-byte type-2 reply hands out 64 bytes.
    if (in.inLen == 0 || !publicKeyLengthFits(in.inData[0], in.inLen)) return COSRet::IN_DATA_INVALID;
    return COSOutput_HandOut(in.inData.get() + 1, in.inLen - 1, out, outLength);
}

COSRet PNVBAPI_CCoreTF::importMainKey(void* devHandle, void* devCtx, const uint8_t* keyId, const uint8_t* keyData,
                                      uint32_t keyDataLength, uint32_t keyLength, uint32_t mode) {
    const COSRet r = guards();
    if (r != COSRet::OK) return r;
    // keyDataLength only has to be nonzero, while keyLength must equal KEY_SIZE.
    if (keyId == nullptr || keyData == nullptr || keyDataLength == 0 || keyLength != KEY_SIZE || !modeValid(mode)) {
        return COSRet::ARGUMENTBAD;
    }
    // The body is the 13-byte key id, MAIN_KEY_TAG, and then the key data, so 32 bytes of key data
    // make a 46-byte body; mode goes in P2.
    SecretBytes data(KEY_ID_SIZE + 1 + keyDataLength);
    uint8_t* p = std::copy(keyId, keyId + KEY_ID_SIZE, data.data());
    *p++ = MAIN_KEY_TAG;
    std::copy(keyData, keyData + keyDataLength, p);
    CmdSet_UKeyEx in;
    return command(devHandle, devCtx, INS_IMPORT_MAIN_KEY, 0x00, static_cast<uint8_t>(mode), data.data(),
                   data.size(), in);
}

COSRet PNVBAPI_CCoreTF::importWorkKey(void* devHandle, void* devCtx, const uint8_t* keyId, const uint8_t* key,
                                      uint32_t keyBytes, uint32_t keyLength, uint32_t mode, uint8_t extra1,
                                      uint8_t extra2) {
    const COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (keyId == nullptr || key == nullptr || keyBytes != KEY_SIZE || keyLength != KEY_SIZE || !modeValid(mode)) {
        return COSRet::ARGUMENTBAD;
    }
    // The body is the 13-byte id, the 16 key bytes, then extra1 and extra2: 31 bytes in all.
    SecretBytes data(KEY_ID_SIZE + KEY_SIZE + 2);
    uint8_t* p = std::copy(keyId, keyId + KEY_ID_SIZE, data.data());
    p = std::copy(key, key + KEY_SIZE, p);
    p[0] = extra1;
    p[1] = extra2;
    CmdSet_UKeyEx in;
    return command(devHandle, devCtx, INS_IMPORT_WORK_KEY, 0x00, static_cast<uint8_t>(mode), data.data(),
                   data.size(), in);
}

COSRet PNVBAPI_CCoreTF::sendPieces(void* devHandle, const void* devCtx, uint8_t ins, const uint8_t* data,
                                   size_t length, std::vector<uint8_t>* collected) {
    // Cuts data into pieces of at most PIECE_SIZE bytes, and only the final piece has P1
    // PIECE_LAST. For example, 9000 bytes go as 4000 MORE, 4000 MORE, 1000 LAST, and exactly 4000
    // bytes go as one LAST piece. A zero length sends nothing and returns OK.
    size_t offset = 0;
    while (offset < length) {
        const size_t remaining = length - offset;
        const size_t n = std::min(remaining, PIECE_SIZE);
        const uint8_t p1 = remaining > PIECE_SIZE ? PIECE_MORE : PIECE_LAST;
        CmdSet_UKeyEx in;
        const COSRet r = command(devHandle, devCtx, ins, p1, 0x00, data + offset, n, in);
        if (r != COSRet::OK) return r;
        // Appending may throw bad_alloc; bulk catches it, and writeCert passes no collector.
        if (collected != nullptr) collected->insert(collected->end(), in.inData.get(), in.inData.get() + in.inLen);
        offset += n;
    }
    return COSRet::OK;
}

COSRet PNVBAPI_CCoreTF::bulk(void* devHandle, const void* devCtx, uint8_t ins, const uint8_t* in,
                             uint32_t inLength, const uint8_t* keyId, uint8_t* out, uint32_t* outLength) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (in == nullptr || inLength == 0 || keyId == nullptr || outLength == nullptr) return COSRet::ARGUMENTBAD;
    // The opening command announces the length in two bytes; a longer input
    // would be announced as another length.
    if (inLength > PIECE_LIMIT) return COSRet::DATA_LEN_ERROR;
    // The opening body is the key id and then inLength in two bytes, high first, with P1 0; for
    // example, 300 bytes give 01 2C.
    uint8_t opening[KEY_ID_SIZE + 2];
    std::copy(keyId, keyId + KEY_ID_SIZE, opening);
    putBE16(opening + KEY_ID_SIZE, inLength);
    CmdSet_UKeyEx first;
    // Only the result of the opening command is used, not its reply data.
    if ((r = command(devHandle, devCtx, ins, 0x00, 0x00, opening, sizeof opening, first)) != COSRet::OK) return r;
    std::vector<uint8_t> collected;
    // Plaintext in or out: the collected bytes are wiped when they go.
    struct Wipe {
        std::vector<uint8_t>& v;
        ~Wipe() {
            if (!v.empty()) OPENSSL_cleanse(v.data(), v.size());
        }
    } wipe{collected};
    try {
        // Room for the input plus one piece lets the replies grow that far without moving to a new
        // buffer, which would leave the old copy uncleansed.
        collected.reserve(inLength + PIECE_SIZE);
        if ((r = sendPieces(devHandle, devCtx, ins, in, inLength, &collected)) != COSRet::OK) return r;
    } catch (const std::bad_alloc&) {
        return COSRet::HOST_MEMORY;
    }
    // The output is handed out only after every piece succeeds; Wipe cleanses the collected copy
    // afterwards, whatever the hand-out returns.
    return COSOutput_HandOut(collected.data(), collected.size(), out, outLength);
}

COSRet PNVBAPI_CCoreTF::encryptWithWorkKey(void* devHandle, void* devCtx, const uint8_t* in, uint32_t inLength,
                                           const uint8_t* keyId, uint8_t* out, uint32_t* outLength) {
    return bulk(devHandle, devCtx, INS_ENCRYPT, in, inLength, keyId, out, outLength);
}

COSRet PNVBAPI_CCoreTF::decryptWithWorkKey(void* devHandle, void* devCtx, const uint8_t* in, uint32_t inLength,
                                           const uint8_t* keyId, uint8_t* out, uint32_t* outLength) {
    return bulk(devHandle, devCtx, INS_DECRYPT, in, inLength, keyId, out, outLength);
}

COSRet PNVBAPI_CCoreTF::destroySEKey(void* devHandle, void* devCtx) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    // P1 takes 0, 1, 2 and 3 in turn, and the first non-OK result stops the loop.
    for (uint8_t p1 = 0; p1 <= 3; ++p1) {
        CmdSet_UKeyEx in;
        if ((r = command(devHandle, devCtx, INS_DESTROY_KEY, p1, 0x00, nullptr, 0, in)) != COSRet::OK) return r;
    }
    return COSRet::OK;
}

COSRet PNVBAPI_CCoreTF::whoAmI(void* devHandle, void* devCtx, uint8_t* out, uint32_t* outLength) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (outLength == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_UKeyEx in;
    if ((r = command(devHandle, devCtx, INS_WHO_AM_I, 0x00, 0x00, nullptr, 0, in)) != COSRet::OK) return r;
    // Only indices present in the reply are converted, so a 10-byte reply converts index 9 alone;
    // a byte of value 7 becomes the character '7'.
    for (size_t i = WHO_AM_I_DIGITS_FIRST; i < WHO_AM_I_DIGITS_END && i < in.inLen; ++i) {
        in.inData[i] = static_cast<uint8_t>(in.inData[i] + '0');
    }
    return COSOutput_HandOut(in.inData.get(), in.inLen, out, outLength);
}

COSRet PNVBAPI_CCoreTF::getFlashID(void* devHandle, void* devCtx, uint8_t* out, uint32_t* outLength) {
    const COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (outLength == nullptr) return COSRet::ARGUMENTBAD;
    return readOut(devHandle, devCtx, INS_FLASH_ID, 0x00, out, outLength);
}

COSRet PNVBAPI_CCoreTF::writeCert(void* devHandle, void* devCtx, uint32_t certId, const uint8_t* cert,
                                  uint32_t length) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    // A zero length is refused instead of sending an opening command with nothing to follow.
    if (cert == nullptr || length == 0) return COSRet::ARGUMENTBAD;
    if (length > PIECE_LIMIT) return COSRet::DATA_LEN_ERROR;
    // The body is the length in two bytes, then certId in four, both high byte first, and P2
    // carries certId's low byte. For example, certId 0x102 with 500 bytes gives 01 F4 00 00 01 02
    // and P2 02.
    uint8_t opening[6];
    putBE16(opening, length);
    putBE32(opening + 2, certId);
    CmdSet_UKeyEx in;
    if ((r = command(devHandle, devCtx, INS_WRITE_CERT, 0x00, static_cast<uint8_t>(certId), opening, sizeof opening,
                     in)) != COSRet::OK) {
        return r;
    }
    // The pieces use the same INS, and their replies are not kept.
    return sendPieces(devHandle, devCtx, INS_WRITE_CERT, cert, length, nullptr);
}

COSRet PNVBAPI_CCoreTF::readCert(void* devHandle, void* devCtx, uint32_t certId, uint8_t* out,
                                 uint32_t* outLength) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (outLength == nullptr) return COSRet::ARGUMENTBAD;
    uint8_t id[4];
    putBE32(id, certId);
    CmdSet_UKeyEx first;
    if ((r = command(devHandle, devCtx, INS_READ_CERT, 0x00, 0x00, id, sizeof id, first)) != COSRet::OK) return r;
    // The reply is the certificate length, high byte first. For example, 0F A1 means 4001 bytes,
    // read as a 4000-byte request with P1 MORE and then a 1-byte request with P1 LAST.
    if (first.inLen != 2) return COSRet::IN_DATA_INVALID;
    size_t remaining = static_cast<size_t>(first.inData[0]) << 8 | first.inData[1];
    std::vector<uint8_t> collected;
    try {
        // A length of 0 sends no further request and hands out an empty result.
        collected.reserve(remaining);
        while (remaining > 0) {
            const size_t n = std::min(remaining, PIECE_SIZE);
            uint8_t ask[2];
            // Each request asks for n bytes. Whatever the card returns is appended, and remaining
            // drops by the requested n, not by the bytes received.
            putBE16(ask, n);
            CmdSet_UKeyEx in;
            const uint8_t p1 = remaining > PIECE_SIZE ? PIECE_MORE : PIECE_LAST;
            if ((r = command(devHandle, devCtx, INS_READ_CERT, p1, 0x00, ask, sizeof ask, in)) != COSRet::OK) {
                return r;
            }
            collected.insert(collected.end(), in.inData.get(), in.inData.get() + in.inLen);
            remaining -= n;
        }
    } catch (const std::bad_alloc&) {
        return COSRet::HOST_MEMORY;
    }
    return COSOutput_HandOut(collected.data(), collected.size(), out, outLength);
}

COSRet PNVBAPI_CCoreTF::innerDeleteCert(void* devHandle, void* devCtx, uint32_t certId, bool all) {
    const COSRet r = guards();
    if (r != COSRet::OK) return r;
    CmdSet_UKeyEx in;
    // All certificates: P1 0 with no data; one certificate: P1 1 with certId in four bytes, high
    // first.
    if (all) return command(devHandle, devCtx, INS_DELETE_CERT, 0x00, 0x00, nullptr, 0, in);
    uint8_t id[4];
    putBE32(id, certId);
    return command(devHandle, devCtx, INS_DELETE_CERT, 0x01, 0x00, id, sizeof id, in);
}

COSRet PNVBAPI_CCoreTF::deleteCert(void* devHandle, void* devCtx, uint32_t certId) {
    return innerDeleteCert(devHandle, devCtx, certId, false);
}

COSRet PNVBAPI_CCoreTF::deleteAllCerts(void* devHandle, void* devCtx) {
    return innerDeleteCert(devHandle, devCtx, 0, true);
}

COSRet PNVBAPI_CCoreTF::getFreeSpaceSize(void* devHandle, void* devCtx, uint32_t* size) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (m_parser == nullptr || size == nullptr) return COSRet::RECVPARSER_INVALID;
    CmdSet_UKeyEx in;
    const COSRet r = command(devHandle, devCtx, INS_FREE_SPACE, 0x00, 0x00, nullptr, 0, in);
    if (r != COSRet::OK) return r;
    // The size must be exactly three bytes, high first, so 01 00 00 gives 65536.
    if (in.inLen != 3) return COSRet::IN_DATA_INVALID;
    *size = static_cast<uint32_t>(in.inData[0]) << 16 | static_cast<uint32_t>(in.inData[1]) << 8 | in.inData[2];
    return COSRet::OK;
}
