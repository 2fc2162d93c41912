/*
 * Drives the Vudi disk through raw SCSI command blocks and Merrow commands. Initialisation sets up
 * the communication mutex and reads a random block. It byte-reverses that block into an AES-256
 * ECB session key, sends an authentication sector ciphered with that key, and opens the host link.
 * m_thirdPartyConnected records the open link so uninitdevice can close it. Device information,
 * format and disk information go out under the transport's own link key, while the random read
 * carries no crypt parameter.
 */
#include "DevAPI_VudiDisk.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "CommBinOp.h"
#include "DiskDeviceOps.h"

namespace {

constexpr diskio::Cdb kRandomCdb = {0x3C, 0x06, 0x01, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0x4F, 0};
constexpr diskio::Cdb kAuthCdb = {0x3B, 0x07, 0x01, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0x4F, 0};
constexpr diskio::Cdb kDiskInfoCdb = {0x3C, 0x05, 0x01, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0x4F, 0};
constexpr diskio::Cdb kHostLinkCdb = {0x3B, 0x03, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x4F, 0};
// Offsets into replies and into the authentication sector: the random bytes start at 2. The marker
// occupies the first 32 bytes, byte 32 holds the name length, and the name starts at 33.
constexpr size_t kRandomAt = 2;
constexpr size_t kTextField = 32;
constexpr size_t kNameLengthAt = 32;
constexpr size_t kNameAt = 33;
// The disk-information fields end at byte 48: 2 + 2 + 8 + 16 + 20.
constexpr size_t kDiskInfoSize = 48;
constexpr size_t kSerialMax = 32;
constexpr uint8_t kCmdFormat = 0x55;
constexpr uint8_t kCmdVersion = 0x7F;
constexpr uint8_t kCmdSerial = 0x7E;

// The marker is copied without its zero, so up to 32 characters fit before the length byte; the
// name's byte count includes its zero.
static_assert(sizeof DevAPI_VudiDisk::AUTH_MARKER <= kTextField + 1, "the marker fits its field");
static_assert(sizeof DevAPI_VudiDisk::AUTH_NAME <= kTextField, "the name and its zero fit their field");

}  // namespace

DevAPI_VudiDisk::DevAPI_VudiDisk(BaseAPIEx_Vudi* baseAPI) : m_baseAPI(baseAPI), m_recvParser(new RecvParser_Merrow) {}

DevAPI_VudiDisk::~DevAPI_VudiDisk() = default;

COSRet DevAPI_VudiDisk::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = SUPPORTED_MASK;
    return COSRet::OK;
}

COSRet DevAPI_VudiDisk::genRandom(void* dev, void* ctx, uint8_t* out, size_t* len) {
    COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    if (len == nullptr) return COSRet::ARGUMENTBAD;
    diskio::Bytes reply;
    // Read without a crypt parameter; initdevice calls this before any session key exists.
    r = diskio::rawRead(m_baseAPI, dev, ctx, nullptr, kRandomCdb, diskio::SECTOR, &reply);
    if (r != COSRet::OK) return r;
    // A null out is a size query, answered with RANDOM_SIZE only after the read has been made.
    if (out == nullptr) {
        *len = RANDOM_SIZE;
        return COSRet::OK;
    }
    if (*len < RANDOM_SIZE) return COSRet::BUFFER_TOO_SMALL;
    // The copy needs kRandomAt + RANDOM_SIZE reply bytes, and a shorter reply is rejected.
    if (reply.size() < kRandomAt + RANDOM_SIZE) return COSRet::RECEIVE_DATA_INVALID;
    std::copy(reply.begin() + kRandomAt, reply.begin() + kRandomAt + RANDOM_SIZE, out);
    *len = RANDOM_SIZE;
    return COSRet::OK;
}

COSRet DevAPI_VudiDisk::devAuth(void* dev, void* ctx, const uint8_t* key, size_t keyLen) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    // The key must be exactly RANDOM_SIZE bytes, the size of the random block.
    if (key == nullptr || keyLen != RANDOM_SIZE) return COSRet::ARGUMENTBAD;
    CmdCryptParam session;
    const COSRet k = session.setSymmKey(CMDCRYPT_ALG_AES256, CMDCRYPT_MODE_ECB, key, keyLen, nullptr, 0);
    if (k != COSRet::OK) return k;
    // The sector starts zeroed, so the name's terminating zero and all unused bytes are zero
    // without further writes. The length byte counts that zero, so a 5-character name stores 6.
    diskio::Bytes block(diskio::SECTOR, 0);
    std::memcpy(block.data(), AUTH_MARKER, sizeof AUTH_MARKER - 1);
    block[kNameLengthAt] = static_cast<uint8_t>(sizeof AUTH_NAME);
    std::memcpy(block.data() + kNameAt, AUTH_NAME, sizeof AUTH_NAME - 1);
    // The sector is ciphered with the session key made from the random block, not with the
    // transport's link key.
    return diskio::rawWrite(m_baseAPI, dev, ctx, &session, kAuthCdb, block.data(), block.size());
}

COSRet DevAPI_VudiDisk::hostLink(void* dev, void* ctx, bool open) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    // Opening sends the bytes AA 55 through controlSector, and closing sends 55 AA.
    const diskio::Bytes block = diskio::controlSector(open ? std::initializer_list<uint8_t>{0xAA, 0x55}
                                                           : std::initializer_list<uint8_t>{0x55, 0xAA},
                                                      false);
    return diskio::rawWrite(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, kHostLinkCdb, block.data(), block.size());
}

COSRet DevAPI_VudiDisk::connectThirdParty(void* dev, void* ctx) {
    const COSRet r = hostLink(dev, ctx, true);
    // The flag changes only on success, so after a failed open uninitdevice has nothing to close.
    if (r == COSRet::OK) m_thirdPartyConnected = true;
    return r;
}

COSRet DevAPI_VudiDisk::disconnectThirdParty(void* dev, void* ctx) {
    const COSRet r = hostLink(dev, ctx, false);
    if (r == COSRet::OK) m_thirdPartyConnected = false;
    return r;
}

COSRet DevAPI_VudiDisk::initdevice(void* dev, void* ctx, const uint8_t* devName, size_t length) {
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    COSRet r = m_baseAPI->initCommunicateMutex(devName, length);
    if (r != COSRet::OK) return r;
    uint8_t key[RANDOM_SIZE];
    size_t n = sizeof key;
    r = genRandom(dev, ctx, key, &n);
    if (r != COSRet::OK) return r;
    // The session key is the random block in reverse byte order, last byte first.
    CommUtil_ReverseData(key, sizeof key);
    r = devAuth(dev, ctx, key, sizeof key);
    // The key is wiped before the result is checked, so the local copy is cleared on both the
    // success and the failure path.
    OPENSSL_cleanse(key, sizeof key);
    // Any authentication failure is reported as DEV_AUTH_FAIL instead of the underlying result.
    if (r != COSRet::OK) return COSRet::DEV_AUTH_FAIL;
    return connectThirdParty(dev, ctx);
}

COSRet DevAPI_VudiDisk::uninitdevice(void* dev, void* ctx) {
    // The close result is ignored and the flag is cleared anyway, so the base uninitialisation
    // always runs.
    if (m_thirdPartyConnected) {
        (void)disconnectThirdParty(dev, ctx);
        m_thirdPartyConnected = false;
    }
    return DevAPI::uninitdevice(dev, ctx);
}

COSRet DevAPI_VudiDisk::getDeviceInfo(void* dev, void* ctx, uint32_t mask, _COSAPI_DevInfo* info) {
    COSRet r = diskops::checkInfoRequest(*this, m_baseAPI, m_recvParser, mask, info);
    if (r != COSRet::OK) return r;
    if (mask & COSAPI_DEVINFO_FIRMWAREVERSION) {
        CmdSet_Merrow in;
        r = diskio::command(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, kCmdVersion, nullptr, 0, &in);
        if (r != COSRet::OK) return r;
        const diskio::Bytes data = diskio::replyOf(in);
        const std::string text(data.begin(), data.end());
        const size_t v = text.find("-v");
        // The version digits sit 2, 4 and 5 places after "-v" ("-v2.07").
        if (v == std::string::npos || text.size() < v + 6) return COSRet::RECEIVE_DATA_INVALID;
        // Each digit character becomes its value, so "-v2.07" gives the bytes 2, 0, 0, 7 in that
        // memory order in firmwareVersion; the second byte is always zero.
        uint8_t bytes[4] = {static_cast<uint8_t>(text[v + 2] - '0'), 0, static_cast<uint8_t>(text[v + 4] - '0'),
                            static_cast<uint8_t>(text[v + 5] - '0')};
        std::memcpy(&info->firmwareVersion, bytes, sizeof bytes);
    }
    if (mask & COSAPI_DEVINFO_SERIALNUMBER) {
        CmdSet_Merrow in;
        r = diskio::command(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, kCmdSerial, nullptr, 0, &in);
        if (r != COSRet::OK) return r;
        const diskio::Bytes data = diskio::replyOf(in);
        // A serial longer than kSerialMax bytes is refused, and a shorter one is zero-padded.
        if (data.size() > kSerialMax) return COSRet::BUFFER_TOO_SMALL;
        std::memset(info->pbSerialNumber, 0, sizeof info->pbSerialNumber);
        std::copy(data.begin(), data.end(), info->pbSerialNumber);
    }
    return COSRet::OK;
}

// The format type and data are ignored; the command carries no parameters.
COSRet DevAPI_VudiDisk::formatDevice(void* dev, void* ctx, uint8_t, const uint8_t*, size_t) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    CmdSet_Merrow in;
    return diskio::command(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, kCmdFormat, nullptr, 0, &in);
}

COSRet DevAPI_VudiDisk::getDiskInfo(void* dev, void* ctx, _Vudi_DiskInfo* info) {
    COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    if (info == nullptr) return COSRet::ARGUMENTBAD;
    diskio::Bytes reply;
    r = diskio::rawRead(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, kDiskInfoCdb, diskio::SECTOR, &reply);
    if (r != COSRet::OK) return r;
    // The reply must hold the 48 bytes that the fields span.
    if (reply.size() < kDiskInfoSize) return COSRet::RECEIVE_DATA_INVALID;
    std::memset(info, 0, sizeof *info);
    // The words are little-endian, so bytes 34 12 give 0x1234. The texts are copied as they stand,
    // and because the structure was zeroed, its bytes beyond the copied fields are zero.
    info->word1 = static_cast<uint16_t>(reply[0] | reply[1] << 8);
    info->word2 = static_cast<uint16_t>(reply[2] | reply[3] << 8);
    std::memcpy(info->text1, reply.data() + 4, 8);
    std::memcpy(info->text2, reply.data() + 12, 16);
    std::memcpy(info->text3, reply.data() + 28, 20);
    return COSRet::OK;
}
