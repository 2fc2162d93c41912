#include "LocalStorage_BMP.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <vector>

#include "LocalStorageSecrets.h"

namespace {

std::atomic<bool> g_debugImages{false};

constexpr uint32_t RET_NAMED_FIRST = 0x80000002u;

// The names of the codes 0x80000002 to 0x80000060, one per code in rising
// order. This table is the file names' own: it differs from the SDK's name
// texts in places, and file names already on disk use it.
constexpr const char* kRetNames[] = {
    "ARGUMENTBAD", "COMMUNICATE_FAIL", "PERMISSION_INVALID", "FILE_NOT_FOUND", "3RD_LIB_LOAD_FAIL",
    "3RD_LIB_INIT_FAIL", "BUFFER_TOO_SMALL", "HOST_MEMORY", "CONNECT_FAIL", "MUTEX_ERROR", "NOT_SUPPORTED",
    "COMMAND_INVALID", "IN_DATA_INVALID", "RECEIVE_DATA_INVALID", "REGISTER_FAIL", "ENUM_FAIL",
    "DEVNAME_TOO_LONG", "DEVNAME_PARSE_FAIL", "DEVTYPE_INVALID", "DEVDATA_BUFFER_TOO_SMALL", "COSTYPE_UNSUPPORT",
    "DISK_FORMAT_FAIL", "FUNC_NOT_IMPLEMENT", "CRYPTO_FAIL", "DEV_TIMEOUT", "DEV_WAITING", "DEV_BUSY",
    "DEV_FUNC_INVALID", "DEV_FP_COMMON_ERROR", "DEV_FP_NO_FINGER", "DEV_FP_NOT_FULL_FINGER",
    "DEV_FP_NO_FINGER_FEATURE", "DEV_FP_BAD_IMAGE", "DEV_FP_REDUNDANT", "DEV_FP_GOOG_FINGER", "DEV_STORAGE_FULL",
    "DEV_SENSOR_ERROR", "DEV_STORAGE_ERROR", "DEV_PIN_VERIFY_FAIL", "DEV_OP_CANCEL", "DEV_NEED_PIN",
    "DEV_PIN_LOCKED", "DEV_STATE_INVALID", "DEV_RUN_COMMAND_FAIL", "DEV_AUTH_FAIL", "DEV_PIN_CONFIRM_FAIL",
    "DEV_CHECKDATA_FAIL", "DEV_DEV_OPERATING", "DEV_PIN_UNINIT", "DEV_ALREADY_AVAILABLE", "DEV_DATA_NOT_FOUND",
    "DATA_LEN_ERROR", "BASEAPI_INVALID", "DEV_TYPE_UNSUPPORT", "CMD_COMPOSER_INVALID", "DEV_STRUCT_INVALID",
    "DEV_P1P2_INVALID", "DEV_LE_INVALID", "SM_OBJ_ERROR", "APP_NOT_OPEN", "APP_EXISTS", "APP_REOPEN",
    "APP_NOT_FOUND", "SYM_KEY_NOT_FOUND", "APP_MUTLIOPEN_ERROR", "CONT_NOT_FOUND", "FILE_EXISTS",
    "CONT_KEYPAIR_NOT_FOUND", "CERT_NOT_FOUND", "DATA_WRITE_ERROR", "ASYM_VERIFY_ERROR", "SESSKEY_ALG_INVALID",
    "ASYM_ENC_ERROR", "ASYM_DEC_ERROR", "ASYM_SIG_ERROR", "HASH_ALG_INVALID", "NEED_MORE_DATA", "KEY_NOT_FOUND",
    "FILE_OFFSET_OVERFLOW", "KEYAGREE_DATA_GEN_ERROR", "KEYAGREE_ERROR", "CON_EXISTS", "FILE_SIZE_OVERFLOW",
    "DEV_FP_WAIT_FINGEROFF", "VALUE_TYPE_ERROR", "CMD_TYPE_INVALID", "CMDSET_NOT_SUPPORT", "DEV_RETURN_IDLE",
    "RECVPARSER_INVALID", "DISK_ALREADY_LOCKED", "DISK_ALREADY_UNLOCKED", "COMMAND_CRC_ERROR",
    "DEV_FP_NOT_FULL_FINGER_ACCEPT", "DEV_FP_SIMILAR", "DEV_FP_MULTI_FINGER",
};
static_assert(std::size(kRetNames) == 0x80000060u - RET_NAMED_FIRST + 1, "one name per code up to 0x80000060");

// The file name's leading "<seconds>_<counter>", the order of the files.
constexpr size_t SORT_KEY_SIZE = 16;
// Sort key, "." and at least the extension.
constexpr size_t MIN_NAME_SIZE = SORT_KEY_SIZE + 1 + 3;

constexpr uint32_t FIXED_ONE = 1024;  // one source sample in the rescale's fixed point

void putLe(uint8_t*& p, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i, v >>= 8) *p++ = static_cast<uint8_t>(v);
}

// The padded row width and the file size of a w x h image, or false when a
// BMP's 32-bit fields cannot carry them.
bool bmpGeometry(size_t w, size_t h, size_t& rowSize, size_t& fileSize) {
    if (w > INT32_MAX || h > INT32_MAX) return false;
    rowSize = (w + 3) / 4 * 4;
    const uint64_t pixels = static_cast<uint64_t>(rowSize) * h;
    if (pixels > UINT32_MAX - LocalStorage_BMP::HEADERS_SIZE) return false;
    fileSize = LocalStorage_BMP::HEADERS_SIZE + static_cast<size_t>(pixels);
    return true;
}

// One target sample of the rescale: the source samples its span covers and
// their weights in 1/1024 of a sample, adding up to the step.
struct Tap {
    size_t index;
    uint32_t weight;
};

void tapsOf(uint64_t position, uint32_t step, std::vector<Tap>& taps) {
    taps.clear();
    size_t index = static_cast<size_t>(position / FIXED_ONE);
    uint32_t weight = std::min<uint32_t>(step, FIXED_ONE - static_cast<uint32_t>(position % FIXED_ONE));
    taps.push_back({index, weight});
    for (uint32_t rest = step - weight; rest > 0; rest -= weight) {
        weight = std::min(rest, FIXED_ONE);
        taps.push_back({++index, weight});
    }
}

// The rescale's step along one axis, 0 when the axis cannot be rescaled
// (a target more than 1024 times the source, or a step beyond 32 bits).
uint32_t stepOf(size_t source, size_t target) {
    if (source > SIZE_MAX / FIXED_ONE) return 0;
    const size_t step = source * FIXED_ONE / target;
    return step > INT32_MAX ? 0 : static_cast<uint32_t>(step);
}

// One axis of the rescale: `lines` lines of `count` samples each (samples
// `sampleStride` apart, lines `lineStride` apart) become lines of `targets`
// samples laid out with their own strides.
void averageAxis(const uint8_t* src, size_t sampleStride, size_t lineStride, uint8_t* dst, size_t dstSampleStride,
                 size_t dstLineStride, size_t lines, size_t targets, uint32_t step) {
    const uint64_t half = step / 2;
    std::vector<Tap> taps;
    for (size_t t = 0; t < targets; ++t) {
        tapsOf(static_cast<uint64_t>(t) * step, step, taps);
        for (size_t line = 0; line < lines; ++line) {
            uint64_t sum = half;
            for (const Tap& tap : taps) sum += static_cast<uint64_t>(tap.weight) * src[line * lineStride + tap.index * sampleStride];
            dst[line * dstLineStride + t * dstSampleStride] = static_cast<uint8_t>(sum / step);
        }
    }
}

}  // namespace

LocalStorage_BMP::LocalStorage_BMP(const std::string& folder) : LocalStorage(folder) {}

LocalStorage_BMP::~LocalStorage_BMP() = default;

void LocalStorage_BMP::setDebugImagesEnabled(bool enabled) { g_debugImages.store(enabled); }

bool LocalStorage_BMP::debugImagesEnabled() { return g_debugImages.load(); }

const char* LocalStorage_BMP::getRetString(unsigned int code) {
    if (code == 0) return "OK";
    if (code >= RET_NAMED_FIRST && code - RET_NAMED_FIRST < std::size(kRetNames)) return kRetNames[code - RET_NAMED_FIRST];
    return "UNKOWN";
}

// ---- Names ----

COSRet LocalStorage_BMP::nextPath(const char* resultName, std::string& path) const {
    for (size_t counter = 0; counter < MAX_COUNTER; ++counter) {
        // The time is read for every name, so a search that crosses a second
        // starts the new second's names.
        const long now = static_cast<long>(std::time(nullptr));
        char name[256];
        if (resultName) {
            std::snprintf(name, sizeof(name), "%010ld_%05zu_%s.%s", now, counter, resultName, FILE_EXT);
        } else {
            std::snprintf(name, sizeof(name), "%010ld_%05zu.%s", now, counter, FILE_EXT);
        }
        path = getDirPath() + name;
        if (path.size() + 1 > FILE_PATH_CAPACITY) return COSRet::BUFFER_TOO_SMALL;
        if (fileExists(path.c_str()) == COSRet::FILE_NOT_FOUND) return COSRet::OK;
    }
    return COSRet::FILE_EXISTS;
}

COSRet LocalStorage_BMP::nextPathOut(const char* resultName, char* out, size_t* cap) const {
    if (!cap) return COSRet::ARGUMENTBAD;
    std::string path;
    const COSRet r = nextPath(resultName, path);
    if (r != COSRet::OK) return r;
    return pathOut(path, out, cap);
}

COSRet LocalStorage_BMP::getRecordFilePath(char* out, size_t* cap) const { return nextPathOut(nullptr, out, cap); }

COSRet LocalStorage_BMP::getRecordFilePath(unsigned int code, char* out, size_t* cap) const {
    return nextPathOut(getRetString(code), out, cap);
}

COSRet LocalStorage_BMP::validateRecordFileName(const char* name) const {
    if (!name || std::strlen(name) < MIN_NAME_SIZE) return COSRet::ARGUMENTBAD;
    const char* dot = std::strchr(name, '.');
    if (!dot || std::strcmp(dot + 1, FILE_EXT) != 0) return COSRet::ARGUMENTBAD;
    return COSRet::OK;
}

// ---- The BMP file ----

COSRet LocalStorage_BMP::PrepareBmpHeader(size_t w, size_t h, tagBITMAPFILEHEADER* fileHeader,
                                          tagBITMAPINFOHEADER* infoHeader, unsigned char* palette) const {
    if (!fileHeader || !infoHeader || !palette) return COSRet::ARGUMENTBAD;
    size_t rowSize = 0, fileSize = 0;
    if (!bmpGeometry(w, h, rowSize, fileSize)) return COSRet::ARGUMENTBAD;
    *fileHeader = tagBITMAPFILEHEADER{};
    fileHeader->bfType = 0x4D42;  // "BM"
    fileHeader->bfSize = static_cast<uint32_t>(fileSize);
    fileHeader->bfOffBits = static_cast<uint32_t>(HEADERS_SIZE);
    *infoHeader = tagBITMAPINFOHEADER{};
    infoHeader->biSize = static_cast<uint32_t>(INFO_HEADER_SIZE);
    infoHeader->biWidth = static_cast<int32_t>(w);
    infoHeader->biHeight = static_cast<int32_t>(h);
    infoHeader->biPlanes = 1;
    infoHeader->biBitCount = 8;
    infoHeader->biXPelsPerMeter = PIXELS_PER_METRE;
    infoHeader->biYPelsPerMeter = PIXELS_PER_METRE;
    for (size_t i = 0; i < 256; ++i) {
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<unsigned char>(i);
        palette[4 * i + 3] = 0;
    }
    return COSRet::OK;
}

COSRet LocalStorage_BMP::buildBmp(size_t w, size_t h, const unsigned char* image, HostFileBytes& bmp) const {
    if (!image) return COSRet::ARGUMENTBAD;
    tagBITMAPFILEHEADER fileHeader;
    tagBITMAPINFOHEADER infoHeader;
    unsigned char palette[PALETTE_SIZE];
    COSRet r = PrepareBmpHeader(w, h, &fileHeader, &infoHeader, palette);
    if (r != COSRet::OK) return r;
    HostFileBytes file(fileHeader.bfSize);
    if (!file.ok()) return COSRet::HOST_MEMORY;

    // Field by field, little-endian whatever the host.
    uint8_t* p = file.data();
    putLe(p, fileHeader.bfType, 2);
    putLe(p, fileHeader.bfSize, 4);
    putLe(p, fileHeader.bfReserved1, 2);
    putLe(p, fileHeader.bfReserved2, 2);
    putLe(p, fileHeader.bfOffBits, 4);
    putLe(p, infoHeader.biSize, 4);
    putLe(p, static_cast<uint32_t>(infoHeader.biWidth), 4);
    putLe(p, static_cast<uint32_t>(infoHeader.biHeight), 4);
    putLe(p, infoHeader.biPlanes, 2);
    putLe(p, infoHeader.biBitCount, 2);
    putLe(p, infoHeader.biCompression, 4);
    putLe(p, infoHeader.biSizeImage, 4);
    putLe(p, static_cast<uint32_t>(infoHeader.biXPelsPerMeter), 4);
    putLe(p, static_cast<uint32_t>(infoHeader.biYPelsPerMeter), 4);
    putLe(p, infoHeader.biClrUsed, 4);
    putLe(p, infoHeader.biClrImportant, 4);
    std::memcpy(p, palette, PALETTE_SIZE);
    p += PALETTE_SIZE;
    // Rows in buffer order, each padded with zeros to a multiple of four.
    const size_t rowSize = (w + 3) / 4 * 4;
    for (size_t row = 0; row < h; ++row, p += rowSize) {
        if (w) std::memcpy(p, image + row * w, w);
    }
    file.length = file.size();
    bmp = std::move(file);
    return COSRet::OK;
}

COSRet LocalStorage_BMP::writeBmpCore(const char* path, size_t w, size_t h, const unsigned char* image) const {
    if (!path) return COSRet::ARGUMENTBAD;
    HostFileBytes bmp;
    const COSRet r = buildBmp(w, h, image, bmp);
    if (r != COSRet::OK) return r;
    return writeFile(path, bmp.data(), bmp.length);
}

COSRet LocalStorage_BMP::writeImage(const char* resultName, size_t w, size_t h, const unsigned char* image,
                                    unsigned char encrypt) const {
    if (!debugImagesEnabled()) return COSRet::OK;
    // The whole file is made, and enciphered, in memory: what reaches the
    // disk is written once, and no plain image is left when a step fails.
    HostFileBytes bmp;
    COSRet r = buildBmp(w, h, image, bmp);
    if (r != COSRet::OK) return r;
    if (encrypt) {
        const LocalStorageSecrets& s = LocalStorageSecrets_Current();
        HostFileBytes cipher;
        r = cipherBytes(s.fileKey.data(), s.fileIV.data(), bmp.data(), bmp.length, true, cipher);
        if (r != COSRet::OK) return r;
        bmp = std::move(cipher);
    }
    std::string path;
    if ((r = nextPath(resultName, path)) != COSRet::OK) return r;
    // A folder that cannot be made shows in the write.
    mkdirs(getDirPath().c_str());
    if ((r = writeFile(path.c_str(), bmp.data(), bmp.length)) != COSRet::OK) return r;
    removeOldFiles();
    return COSRet::OK;
}

COSRet LocalStorage_BMP::writeBmpEx(size_t w, size_t h, const unsigned char* image, unsigned char encrypt) const {
    return writeImage(nullptr, w, h, image, encrypt);
}

COSRet LocalStorage_BMP::writeBmpWithRetString(unsigned int code, size_t w, size_t h, const unsigned char* image,
                                               unsigned char encrypt) const {
    return writeImage(getRetString(code), w, h, image, encrypt);
}

COSRet LocalStorage_BMP::removeOldFiles() const {
    std::vector<std::string> names;
    if (listFiles(getDirPath().c_str(), names) != COSRet::OK) return COSRet::FILE_NOT_FOUND;
    names.erase(std::remove_if(names.begin(), names.end(),
                               [this](const std::string& name) { return validateRecordFileName(name.c_str()) != COSRet::OK; }),
                names.end());
    if (names.size() <= MAX_FILES) return COSRet::OK;
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.compare(0, SORT_KEY_SIZE, b, 0, SORT_KEY_SIZE) < 0;
    });
    for (size_t i = 0; i < names.size() - MAX_FILES; ++i) removeFile((getDirPath() + names[i]).c_str());
    return COSRet::OK;
}

// ---- Image steps ----

COSRet LocalStorage_BMP::crop_image(const unsigned char* src, unsigned char* dst, size_t srcW, size_t srcH,
                                    size_t cropW, size_t cropH) {
    if (!src || !dst || cropH > srcH || cropW > srcW) return COSRet::ARGUMENTBAD;
    const size_t left = (srcW - cropW) / 2;
    const size_t top = (srcH - cropH) / 2;
    for (size_t row = 0; row < cropH; ++row) {
        if (cropW) std::memcpy(dst + row * cropW, src + (top + row) * srcW + left, cropW);
    }
    return COSRet::OK;
}

COSRet LocalStorage_BMP::rotateBmp(size_t w, size_t h, const unsigned char* src, unsigned char* dst) {
    if (!src || !dst) return COSRet::ARGUMENTBAD;
    for (size_t r = 0; r < h; ++r) {
        for (size_t i = 0; i < w; ++i) dst[i * h + r] = src[r * w + i];
    }
    return COSRet::OK;
}

COSRet LocalStorage_BMP::resaleBmp(size_t srcW, size_t srcH, const unsigned char* src, size_t dstW, size_t dstH,
                                   unsigned char* dst) {
    if (!src || !dst) return COSRet::ARGUMENTBAD;
    if (dstW == 0 || dstH == 0) return COSRet::OK;
    if (srcW == 0 || srcH == 0) return COSRet::ARGUMENTBAD;
    const uint32_t stepV = stepOf(srcH, dstH);
    const uint32_t stepH = stepOf(srcW, dstW);
    if (stepV == 0 || stepH == 0) return COSRet::ARGUMENTBAD;
    if (dstH > SIZE_MAX / srcW) return COSRet::HOST_MEMORY;
    HostFileBytes work(srcW * dstH);
    if (!work.ok()) return COSRet::HOST_MEMORY;
    // Down the columns into the work image (srcW wide, dstH high), then
    // along its rows into the target.
    averageAxis(src, srcW, 1, work.data(), srcW, 1, srcW, dstH, stepV);
    averageAxis(work.data(), 1, srcW, dst, 1, dstW, dstH, dstW, stepH);
    return COSRet::OK;
}
