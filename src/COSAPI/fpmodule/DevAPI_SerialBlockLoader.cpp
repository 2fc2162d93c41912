/*
 * Writes firmware to the second serial loaders. The 16-byte working key is deciphered from the
 * current module secrets and widened to 24 bytes. Each 4096-byte slice of the image is enciphered
 * into the record buffer just after its 7-byte header and sent with sendRecord, followed by a
 * digest record. One record buffer is reused for every send. The key sits in a buffer wiped on
 * every return path.
 */
#include "DevAPI_SerialBlockLoader.h"

#include <openssl/crypto.h>

#include <cstdarg>
#include <cstring>
#include <new>

#include "COSCommon.h"
#include "DevAPIArgs.h"
#include "DevAPI_FPModule.h"
#include "FPLoaderProgress.h"
#include "FPModuleSecrets.h"
#include "FPModuleSerialLink.h"
#include "alg_enc.h"
#include "alg_hash.h"

namespace {

constexpr uint8_t kVersionQuery[FPLOADER_QUERY_SIZE] = {FPLOADER_RECORD_START, FPLOADER_OP_VERSION, 0, 0, 0, 0, 0};

// Parts as the loader reads them: a 10000-byte image goes out as FIRST 4096, FURTHER 4096, LAST
// 1808, then DIGEST. An 8192-byte image sends FIRST and FURTHER only, since no shorter tail is
// left.
enum Part : uint8_t { PART_FIRST = 0, PART_FURTHER = 1, PART_LAST = 2, PART_DIGEST = 3 };
constexpr uint8_t KIND_BLOCK = 0x00;
constexpr uint8_t KIND_DIGEST = 0x01;

constexpr size_t RECORD_HEADER = 7;
constexpr size_t DES_BLOCK = 8;
// A whole block and its PKCS#7 padding.
constexpr size_t CIPHER_MAX = DevAPI_SerialBlockLoader::BLOCK_SIZE + DES_BLOCK;
// The size of a SHA-256 digest.
constexpr size_t DIGEST_SIZE = 32;
// The reply's last two bytes are not text.
constexpr size_t VERSION_TRAILER = 2;
constexpr size_t VERSION_TEXT_MAX = 127;

// Wipes a key buffer however the scope is left.
struct KeyBuffer {
    uint8_t bytes[24] = {};
    // OPENSSL_cleanse is used so the wipe is not dropped as a dead store.
    ~KeyBuffer() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

}  // namespace

DevAPI_SerialBlockLoader::DevAPI_SerialBlockLoader(std::unique_ptr<FPModuleLink> link, const DevAPI_ToolRoutes& routes)
    : DevAPI_SerialTool(std::move(link), FPMODULE_MASK_VERSION_STRING_ONLY, routes, {true, false}) {}

DevAPI_SerialBlockLoader::~DevAPI_SerialBlockLoader() = default;

COSRet DevAPI_SerialBlockLoader::initdevice(void*, void*, const uint8_t* devName, size_t length) {
    return registerLock(devName, length);
}

COSRet DevAPI_SerialBlockLoader::getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask,
                                               _COSAPI_DevInfo* info) {
    // A bad request, or one without the version string, returns before anything is sent.
    COSRet r = checkInfoRequest(mask, info);
    if (r != COSRet::OK || (mask & COSAPI_DEVINFO_VERSIONSTRING) == 0) return r;
    _cosDeviceContext ctx;
    // Bounds the reply wait by COMMAND_TIMEOUT_MS.
    if ((r = DevAPI_BoundedContext(devCtx, COMMAND_TIMEOUT_MS, &ctx)) != COSRet::OK) return r;
    CmdSet_SModule in;
    r = moduleCommand(devHandle, &ctx, FPLOADER_RECORD_COMMAND, kVersionQuery, sizeof kVersionQuery, in);
    if (r != COSRet::OK) return r;
    // Example: a 20-byte reply yields 18 characters of text. Fewer than 2 bytes, or more than 127
    // of text, is refused before anything is copied.
    if (in.inLen < VERSION_TRAILER || in.inLen - VERSION_TRAILER > VERSION_TEXT_MAX) {
        return COSRet::RECEIVE_DATA_INVALID;
    }
    const size_t n = in.inLen - VERSION_TRAILER;
    std::memcpy(info->versionString, in.inData.get(), n);
    info->versionString[n] = '\0';
    return COSRet::OK;
}

COSRet DevAPI_SerialBlockLoader::workingKey(uint8_t key[24]) {
    const FPModuleSecrets& secrets = FPModuleSecrets_Current();
    size_t n = FPModuleSecrets::LOADER_WORKING_KEY_SIZE;
    const CommRet c =
        CommUtil_3des_ede3_ecb(secrets.loaderKeyEncryptionKey.data(), secrets.loaderWorkingKeyEnciphered.data(),
                               secrets.loaderWorkingKeyEnciphered.size(), key, &n, 0, 0);
    if (c != CommRet::OK) {
        // A failed call leaves no partial key behind.
        OPENSSL_cleanse(key, 24);
        return COSCommon_CommUtilRetConvert(c);
    }
    // A two-key triple-DES key: its third part repeats its first.
    std::memcpy(key + 16, key, 8);
    return COSRet::OK;
}

COSRet DevAPI_SerialBlockLoader::sendRecord(void* devHandle, const void* devCtx, uint8_t part, uint8_t kind,
                                            const uint8_t* body, size_t bodyLength, std::vector<uint8_t>& record) {
    record[0] = FPLOADER_RECORD_START;
    record[1] = FPLOADER_OP_BLOCK;
    record[2] = part;
    record[3] = kind;
    record[4] = 0x00;
    // The length goes low byte first: a 4104-byte body gives 08 then 10. Every body here, at most
    // CIPHER_MAX = 4104 or the 33-byte digest, fits in the two bytes.
    record[5] = static_cast<uint8_t>(bodyLength);
    record[6] = static_cast<uint8_t>(bodyLength >> 8);
    // Block ciphertext is already written in place after the header, so only a body from
    // elsewhere, such as the digest, is copied in.
    if (body != record.data() + RECORD_HEADER) std::memcpy(record.data() + RECORD_HEADER, body, bodyLength);
    CmdSet_SModule in;
    return moduleCommand(devHandle, devCtx, FPLOADER_RECORD_COMMAND, record.data(), RECORD_HEADER + bodyLength, in);
}

COSRet DevAPI_SerialBlockLoader::updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image,
                                                   size_t length, COSAPI_ProgressCallback progress,
                                                   void* progressArgument) {
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    if (!link().present()) return COSRet::BASEAPI_INVALID;
    if (image == nullptr && length != 0) return COSRet::ARGUMENTBAD;
    // A non-empty image must fill the first block, which is always whole. An empty one passes and
    // sends only the digest record.
    if (length != 0 && length < BLOCK_SIZE) return COSRet::DATA_LEN_ERROR;

    KeyBuffer key;
    COSRet r = workingKey(key.bytes);
    if (r != COSRet::OK) return r;
    _cosDeviceContext ctx;
    if ((r = DevAPI_BoundedContext(devCtx, COMMAND_TIMEOUT_MS, &ctx)) != COSRet::OK) return r;
    std::vector<uint8_t> record;
    try {
        // Sized once for the largest record: the header plus a full block and a full padding
        // block.
        record.resize(RECORD_HEADER + CIPHER_MAX);
    } catch (const std::bad_alloc&) {
        return COSRet::HOST_MEMORY;
    }

    for (size_t at = 0; at < length;) {
        FPLoader_ReportScaledProgress(progress, progressArgument, at, length);
        const size_t rest = length - at;
        // The first record is always PART_FIRST, even when the image is exactly one block. Later
        // records are PART_FURTHER while at least a block remains, and PART_LAST for the shorter
        // tail.
        const uint8_t part = at == 0 ? PART_FIRST : (rest >= BLOCK_SIZE ? PART_FURTHER : PART_LAST);
        const size_t plain = rest >= BLOCK_SIZE ? BLOCK_SIZE : rest;
        size_t cipherLength = CIPHER_MAX;
        const CommRet c =
            CommUtil_3des_ede3_ecb(key.bytes, image + at, plain, record.data() + RECORD_HEADER, &cipherLength, 1, 1);
        if (c != CommRet::OK) return COSCommon_CommUtilRetConvert(c);
        r = sendRecord(devHandle, &ctx, part, KIND_BLOCK, record.data() + RECORD_HEADER, cipherLength, record);
        if (r != COSRet::OK) return r;
        at += plain;
    }

    // The digest of the plain image, then the byte 01.
    uint8_t body[DIGEST_SIZE + 1];
    size_t digestLength = DIGEST_SIZE;
    const CommRet c = CommUtil_sha256(image, length, body, &digestLength);
    if (c != CommRet::OK) return COSCommon_CommUtilRetConvert(c);
    // The byte after the digest marks the end of the image.
    body[DIGEST_SIZE] = 0x01;
    r = sendRecord(devHandle, &ctx, PART_DIGEST, KIND_DIGEST, body, sizeof body, record);
    if (r != COSRet::OK) return r;
    // 100 is reported only after the loader accepted the digest record.
    if (progress != nullptr) progress(progressArgument, 100);
    return COSRet::OK;
}

DevAPI_SerialFP2Loader::DevAPI_SerialFP2Loader(BaseAPIEx_SerialFPModule* transport)
    : DevAPI_SerialBlockLoader(FPModuleSerialLink_Make(transport), DEVAPI_MODULE_PACKET_ROUTES) {}

DevAPI_SerialFP2Loader::~DevAPI_SerialFP2Loader() = default;

DevAPI_SerialLock2Loader::DevAPI_SerialLock2Loader(BaseAPIEx_SerialLockFPModule* transport)
    : DevAPI_SerialBlockLoader(FPModuleSerialLink_Make(transport), DEVAPI_MODULE_PACKET_ROUTES) {}

DevAPI_SerialLock2Loader::~DevAPI_SerialLock2Loader() = default;
