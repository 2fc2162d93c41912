#pragma once
// Debug copies of the images a match-on-host module captured: one 8-bit grey
// BMP file per image in the store's folder, normally enciphered (SM4-CBC of
// the whole file, PKCS#7 padding, the file key of LocalStorageSecrets), named
// "<seconds, 10 digits>_<counter, 5 digits>[_<result name>].log". The folder
// keeps the newest MAX_FILES of them.
//
// Finger images are personal data: nothing is written unless the machine's
// administrator turned the copies on (setDebugImagesEnabled, from the
// driver's configuration; off by default). An enciphered image is enciphered
// in memory and written once, so no plain copy ever reaches the disk.
//
// Beside the files, the class holds the image steps the module classes apply
// to a capture before the algorithm sees it: centred crop, transpose and
// area-averaging rescale.
#include <cstddef>
#include <cstdint>
#include <string>

#include "LocalStorage.h"

#pragma pack(push, 2)
struct tagBITMAPFILEHEADER {
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
};
#pragma pack(pop)

struct tagBITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

class LocalStorage_BMP : public LocalStorage {
public:
    static constexpr const char* FILE_EXT = "log";
    static constexpr size_t FILE_HEADER_SIZE = 14;
    static constexpr size_t INFO_HEADER_SIZE = 40;
    static constexpr size_t PALETTE_SIZE = 1024;
    static constexpr size_t HEADERS_SIZE = FILE_HEADER_SIZE + INFO_HEADER_SIZE + PALETTE_SIZE;  // 1078
    static constexpr int32_t PIXELS_PER_METRE = 19685;                                        // 500 dpi
    static constexpr size_t MAX_FILES = 1000;
    static constexpr size_t MAX_COUNTER = 10000;
    // The room for one image file's path with its NUL.
    static constexpr size_t FILE_PATH_CAPACITY = 2049;

    explicit LocalStorage_BMP(const std::string& folder);
    ~LocalStorage_BMP() override;

    // Writes one image of w x h grey bytes under the next free name (without
    // and with the name of `code`), enciphered when `encrypt` is non-zero,
    // then prunes the folder. OK without writing anything while the copies
    // are off.
    COSRet writeBmpEx(size_t w, size_t h, const unsigned char* image, unsigned char encrypt) const;
    COSRet writeBmpWithRetString(unsigned int code, size_t w, size_t h, const unsigned char* image,
                                 unsigned char encrypt) const;
    // The full path of the next free name, under the output rule: with out
    // null *cap receives the length needed (characters and the NUL);
    // otherwise *cap holds the capacity on entry and that length on return.
    // FILE_EXISTS when all MAX_COUNTER names of this second are taken.
    COSRet getRecordFilePath(char* out, size_t* cap) const;
    COSRet getRecordFilePath(unsigned int code, char* out, size_t* cap) const;
    // Writes the plain BMP file (mode 0600, replacing any file at path).
    COSRet writeBmpCore(const char* path, size_t w, size_t h, const unsigned char* image) const;
    // The two headers and the grey palette (PALETTE_SIZE bytes) of a w x h
    // image; ARGUMENTBAD for sizes a BMP cannot carry.
    COSRet PrepareBmpHeader(size_t w, size_t h, tagBITMAPFILEHEADER* fileHeader, tagBITMAPINFOHEADER* infoHeader,
                            unsigned char* palette) const;
    // OK for a name of this store's files, ARGUMENTBAD otherwise.
    COSRet validateRecordFileName(const char* name) const;
    // Removes the oldest of this store's files beyond MAX_FILES; other files,
    // links and sub-folders are neither counted nor removed.
    COSRet removeOldFiles() const;

    // The name of an SDK return code in file names; "UNKOWN" for codes
    // without one.
    static const char* getRetString(unsigned int code);

    // The centred cropW x cropH window of a srcW x srcH image.
    static COSRet crop_image(const unsigned char* src, unsigned char* dst, size_t srcW, size_t srcH, size_t cropW,
                             size_t cropH);
    // The transpose of a w x h image: h bytes wide, w rows high.
    static COSRet rotateBmp(size_t w, size_t h, const unsigned char* src, unsigned char* dst);
    // Area-averaging rescale in fixed point (1/1024 of a source sample).
    // Targets more than 1024 times the source and empty sources are refused;
    // an empty target writes nothing.
    static COSRet resaleBmp(size_t srcW, size_t srcH, const unsigned char* src, size_t dstW, size_t dstH,
                            unsigned char* dst);

    // The administrator's switch for the debug copies (off until set).
    static void setDebugImagesEnabled(bool enabled);
    static bool debugImagesEnabled();

private:
    COSRet nextPath(const char* resultName, std::string& path) const;
    COSRet nextPathOut(const char* resultName, char* out, size_t* cap) const;
    COSRet writeImage(const char* resultName, size_t w, size_t h, const unsigned char* image,
                      unsigned char encrypt) const;
    COSRet buildBmp(size_t w, size_t h, const unsigned char* image, HostFileBytes& bmp) const;
};
