/*
 * Drives a fingerprint disk that is in loader mode, using ZIR command sets over the simple-disk
 * transport. At init, a handshake checks that the reply matches the configured model tag. Flash is
 * read to get the serial number, erased by sector or user area, and written in chunks of at most
 * BLOCK_SIZE bytes. The loader is then told to start the user firmware. updateCOS checks both
 * images before it changes anything. Then it erases the parameter sector and the range from 0 to
 * ERASE_LAST, writes the images, and switches; the first failing step ends the sequence.
 */
#include "DevAPI_FPDiskLoader.h"

#include <cstring>

#include "CmdSet_ZIR.h"
#include "DiskSettings.h"

namespace {

constexpr uint8_t kHandshake = 0xC0;
constexpr uint8_t kStartUser = 0xC1;
constexpr uint8_t kErase = 0xC3;
constexpr uint8_t kReadFlash = 0xC4;
constexpr uint8_t kWriteFlash = 0xC5;
// Erase modes, sent in the last two bytes of the erase parameters.
constexpr uint16_t kEraseSector = 0;
constexpr uint16_t kEraseUser = 2;
constexpr size_t kSerialRecord = 32;
// Addresses travel in four bytes, so an image must end at or below 2^32.
constexpr uint64_t kAddressSpace = 1ull << 32;

// The flash the update erases before it writes: an image outside it would be
// written over old contents.
struct Range {
    uint64_t begin, end;
};
// The first range covers each sector the update loop erases, up to ERASE_LAST inclusive; the
// second is the parameter sector.
constexpr Range kErased[] = {
    {0, DevAPI_FPDiskLoader::ERASE_LAST + DevAPI_FPDiskLoader::ERASE_STEP},
    {DevAPI_FPDiskLoader::PARAM_SECTOR, DevAPI_FPDiskLoader::PARAM_SECTOR + DevAPI_FPDiskLoader::ERASE_STEP},
};

bool imageFits(const uint8_t* data, size_t len, size_t base) {
    if (data == nullptr || len == 0) return false;
    // Written as a subtraction so that base plus len is never computed past the address space.
    if (base >= kAddressSpace || len > kAddressSpace - base) return false;
    for (const Range& r : kErased) {
        // An image must lie wholly inside one erased range; one that straddles a gap between
        // ranges is refused.
        if (base >= r.begin && base + len <= r.end) return true;
    }
    return false;
}

void putLe(uint8_t* p, uint64_t v, size_t n) {
    // Little-endian: putLe(p, 0x1234, 2) writes 34 12.
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Image {
    const uint8_t* data;
    size_t len;
    size_t base;
};

}  // namespace

DevAPI_FPDiskLoader::DevAPI_FPDiskLoader(BaseAPIEx_SimpleDisk* baseAPI) : m_baseAPI(baseAPI) {}

DevAPI_FPDiskLoader::~DevAPI_FPDiskLoader() = default;

COSRet DevAPI_FPDiskLoader::run(void* dev, void* ctx, uint8_t code, const uint8_t* params, size_t paramsLen,
                                const uint8_t* data, size_t dataLen) {
    CmdSet_ZIR set;
    // A compose failure is returned before anything is sent.
    const COSRet r = set.compose(code, params, paramsLen, data, dataLen);
    if (r != COSRet::OK) return r;
    ProtocalParam_SimpleDisk p;
    // The command goes out without a reply being read.
    return m_baseAPI->sendOutput(dev, ctx, nullptr, nullptr, &p, &set);
}

COSRet DevAPI_FPDiskLoader::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = COSAPI_DEVINFO_SERIALNUMBER;
    return COSRet::OK;
}

COSRet DevAPI_FPDiskLoader::getDeviceInfo(void* dev, void* ctx, uint32_t mask, _COSAPI_DevInfo* info) {
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    if (info == nullptr) return COSRet::ARGUMENTBAD;
    // Any requested field other than the serial number is refused; an empty mask returns OK
    // without I/O.
    if ((mask & ~COSAPI_DEVINFO_SERIALNUMBER) != 0) return COSRet::NOT_SUPPORTED;
    if ((mask & COSAPI_DEVINFO_SERIALNUMBER) == 0) return COSRet::OK;
    uint8_t params[6];
    // Parameters are a 2-byte length of 32 followed by the 4-byte flash address.
    putLe(params, kSerialRecord, 2);
    putLe(params + 2, SERIAL_ADDRESS, 4);
    CmdSet_ZIR in;
    COSRet r = in.compose(kReadFlash, params, sizeof params, nullptr, 0);
    if (r == COSRet::OK) r = in.resetInData();
    if (r != COSRet::OK) return r;
    ProtocalParam_SimpleDisk p;
    p.replyLen = kSerialRecord;
    r = m_baseAPI->sendInput(dev, ctx, nullptr, nullptr, &p, &in);
    if (r != COSRet::OK) return r;
    // Cleared before the checks, so every failure below leaves an empty serial number.
    std::memset(info->pbSerialNumber, 0, sizeof info->pbSerialNumber);
    if (in.inLen == 0) return COSRet::RECEIVE_DATA_INVALID;
    // The first byte gives the length. For example, a reply starting with 05 needs at least 6
    // bytes, and n must leave room for the terminator.
    const size_t n = in.inData[0];
    if (n > sizeof info->pbSerialNumber - 1) return COSRet::BUFFER_TOO_SMALL;
    if (in.inLen < 1 + n) return COSRet::RECEIVE_DATA_INVALID;
    std::memcpy(info->pbSerialNumber, in.inData.get() + 1, n);
    return COSRet::OK;
}

COSRet DevAPI_FPDiskLoader::initdevice(void* dev, void* ctx, const uint8_t* devName, size_t length) {
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    const COSRet r = m_baseAPI->initCommunicateMutex(devName, length);
    if (r != COSRet::OK) return r;
    return handshake(dev, ctx);
}

COSRet DevAPI_FPDiskLoader::handshake(void* dev, void* ctx) {
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    static const uint8_t kParams[] = {0x04, 0x00, 'Z', 'I', 'R', 0x00};
    const auto& tag = DiskSettings_Current().loaderModelTag;
    CmdSet_ZIR in;
    COSRet r = in.compose(kHandshake, kParams, sizeof kParams, nullptr, 0);
    if (r == COSRet::OK) r = in.resetInData();
    if (r != COSRet::OK) return r;
    ProtocalParam_SimpleDisk p;
    p.replyLen = tag.size();
    r = m_baseAPI->sendInput(dev, ctx, nullptr, nullptr, &p, &in);
    if (r != COSRet::OK) return r;
    // Both the length and every byte must equal the tag; any difference fails authentication.
    if (in.inLen != tag.size() || std::memcmp(in.inData.get(), tag.data(), tag.size()) != 0) {
        return COSRet::DEV_AUTH_FAIL;
    }
    return COSRet::OK;
}

// The variable arguments are ignored.
COSRet DevAPI_FPDiskLoader::clearCOS(void* dev, void* ctx, ...) { return clearUserCOS(dev, ctx); }

COSRet DevAPI_FPDiskLoader::clearUserCOS(void* dev, void* ctx) {
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    uint8_t params[8] = {};
    // Bytes 0 to 5 stay zero and the mode goes in bytes 6 and 7.
    putLe(params + 6, kEraseUser, 2);
    return run(dev, ctx, kErase, params, sizeof params, nullptr, 0);
}

COSRet DevAPI_FPDiskLoader::eraseFlashData(void* dev, void* ctx, uint32_t address) {
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    uint8_t params[8] = {};
    // The address goes in bytes 2 to 5; bytes 0 and 1 stay zero.
    putLe(params + 2, address, 4);
    putLe(params + 6, kEraseSector, 2);
    return run(dev, ctx, kErase, params, sizeof params, nullptr, 0);
}

COSRet DevAPI_FPDiskLoader::switchToUserCOS(void* dev, void* ctx) {
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    static const uint8_t kParams[4] = {};
    return run(dev, ctx, kStartUser, kParams, sizeof kParams, nullptr, 0);
}

COSRet DevAPI_FPDiskLoader::downloadCOSFile(void* dev, void* ctx, const uint8_t* data, size_t len, size_t base) {
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    if (len != 0 && data == nullptr) return COSRet::ARGUMENTBAD;
    // For example, len = 2 * BLOCK_SIZE + 10 gives three writes, the last one 10 bytes at base + 2
    // * BLOCK_SIZE; len 0 writes nothing and returns OK.
    for (size_t offset = 0; offset < len; offset += BLOCK_SIZE) {
        const size_t n = std::min(BLOCK_SIZE, len - offset);
        uint8_t params[6];
        putLe(params, n, 2);
        // putLe keeps only the low four bytes of the address.
        putLe(params + 2, static_cast<uint64_t>(base) + offset, 4);
        const COSRet r = run(dev, ctx, kWriteFlash, params, sizeof params, data + offset, n);
        if (r != COSRet::OK) return r;
    }
    return COSRet::OK;
}

COSRet DevAPI_FPDiskLoader::updateCOSFile(void* dev, void* ctx, const uint8_t* data, size_t len, size_t base,
                                          COSAPI_ProgressCallback, void*) {
    return downloadCOSFile(dev, ctx, data, len, base);
}

// The variadic forms are refused; only the fixed-argument overloads below do the work.
COSRet DevAPI_FPDiskLoader::downloadCOS(void*, void*, ...) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_FPDiskLoader::updateCOS(void*, void*, ...) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_FPDiskLoader::downloadCOS(void* dev, void* ctx, const uint8_t* data1, size_t len1, size_t base1,
                                        const uint8_t* data2, size_t len2, size_t base2, const uint8_t* data3,
                                        size_t len3, size_t base3) {
    const Image images[3] = {{data1, len1, base1}, {data2, len2, base2}, {data3, len3, base3}};
    for (const Image& im : images) {
        // All three pointers are checked before any write, so a null one leaves the flash
        // untouched; the images are not checked against the erased ranges here.
        if (im.data == nullptr) return COSRet::ARGUMENTBAD;
    }
    for (const Image& im : images) {
        const COSRet r = downloadCOSFile(dev, ctx, im.data, im.len, im.base);
        if (r != COSRet::OK) return r;
    }
    // The switch happens only after all three images are written.
    return switchToUserCOS(dev, ctx);
}

COSRet DevAPI_FPDiskLoader::updateCOS(void* dev, void* ctx, const uint8_t* data1, size_t len1, size_t base1,
                                      const uint8_t* data2, size_t len2, size_t base2,
                                      COSAPI_ProgressCallback progress, void* progressArg, int tag) {
    const Image image1 = {data1, len1, base1};
    const Image image2 = {data2, len2, base2};
    // The tag must equal UPDATE_TAG.
    if (tag != UPDATE_TAG || image1.data == nullptr || image2.data == nullptr) return COSRet::ARGUMENTBAD;
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    // Both images must be writable into the flash the update erases; a bad
    // one is refused before the old firmware is gone.
    if (!imageFits(image1.data, image1.len, image1.base) || !imageFits(image2.data, image2.len, image2.base)) {
        return COSRet::IN_DATA_INVALID;
    }
    COSRet r = eraseFlashData(dev, ctx, PARAM_SECTOR);
    // For example, with ERASE_LAST = 3 * ERASE_STEP this erases at 0, ERASE_STEP, 2 * ERASE_STEP
    // and 3 * ERASE_STEP. The loop stops at the first failure, which leaves the flash partly
    // erased.
    for (uint32_t a = 0; r == COSRet::OK && a <= ERASE_LAST; a += ERASE_STEP) r = eraseFlashData(dev, ctx, a);
    if (r == COSRet::OK) r = updateCOSFile(dev, ctx, image1.data, image1.len, image1.base, progress, progressArg);
    if (r == COSRet::OK) r = updateCOSFile(dev, ctx, image2.data, image2.len, image2.base, progress, progressArg);
    if (r == COSRet::OK) r = switchToUserCOS(dev, ctx);
    return r;
}

COSRet DevAPI_FPDiskLoader::readFileData(FILE* file, uint8_t* buffer, size_t* length) {
    if (file == nullptr || length == nullptr) return COSRet::ARGUMENTBAD;
    // The size is found by seeking to the end; rewind then returns the file to its start for the
    // read.
    if (std::fseek(file, 0, SEEK_END) != 0) return COSRet::FILE_NOT_FOUND;
    const long end = std::ftell(file);
    if (end < 0) return COSRet::FILE_NOT_FOUND;
    std::rewind(file);
    const size_t size = static_cast<size_t>(end);
    // A null buffer only asks for the size.
    if (buffer == nullptr) {
        *length = size;
        return COSRet::OK;
    }
    // A buffer that is too small gets the size it needs reported in *length.
    if (*length < size) {
        *length = size;
        return COSRet::BUFFER_TOO_SMALL;
    }
    // A file that ends early (or fails) is no whole image.
    if (std::fread(buffer, 1, size, file) != size) return COSRet::FILE_NOT_FOUND;
    *length = size;
    return COSRet::OK;
}
