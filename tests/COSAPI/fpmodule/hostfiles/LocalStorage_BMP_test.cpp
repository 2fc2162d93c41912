// The debug images: the administrator's switch, the BMP layout and sizes,
// encipherment against the openssl command line, names, pruning to the
// newest files, failed writes, and the crop, transpose and rescale steps
// (the rescale against a reference written apart).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "LocalStorage_BMP.h"
#include "hostfiles_test_support.h"
#include "resale_golden.h"

using namespace hostfiles;

namespace {

// Little-endian read of n bytes at offset at, highest byte first into the shift. For example,
// bytes FE 0E 00 00 at offset 2 give 0x0EFE = 3838. at() throws when the range runs past the end.
uint64_t le(const Bytes& b, size_t at, size_t n) {
    uint64_t v = 0;
    for (size_t i = n; i-- > 0;) v = v << 8 | b.at(at + i);
    return v;
}

// Linear congruential sequence that keeps the top byte of each state. It is deterministic per
// seed, so the reference rescale cases can regenerate the same sources.
std::vector<unsigned char> lcgImage(uint32_t seed, size_t n) {
    std::vector<unsigned char> out(n);
    uint32_t state = seed;
    for (auto& v : out) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<unsigned char>(state >> 24);
    }
    return out;
}

// 64-bit FNV-1a with its standard offset basis and prime. It compares a rescaled image with the
// reference without storing the bytes.
uint64_t fnv1a64(const std::vector<unsigned char>& values) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char v : values) {
        h ^= v;
        h *= 0x100000001B3ull;
    }
    return h;
}

// The store's files in name order.
std::vector<std::string> imageFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& n : namesIn(folder)) {
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".log") == 0) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The debug-image switch is shared by every store, so each test turns it on and back off;
// BMPSwitch relies on finding it off.
class BMPStore : public ::testing::Test {
protected:
    void SetUp() override { LocalStorage_BMP::setDebugImagesEnabled(true); }
    void TearDown() override { LocalStorage_BMP::setDebugImagesEnabled(false); }

    // The trailing slash matters: file names are appended to this path directly.
    std::string folder() const { return dir.path("vtbiometric/enroll/"); }

    HostDir dir;
    // store is built from folder(), which reads dir, so dir must stay declared above store.
    LocalStorage_BMP store{folder()};
};

}  // namespace

TEST(BMPSwitch, NothingIsWrittenUnlessTheAdministratorTurnedItOn) {
    HostDir dir;
    LocalStorage_BMP store(dir.path("images/"));
    ASSERT_FALSE(LocalStorage_BMP::debugImagesEnabled()) << "off by default";
    const auto image = lcgImage(1, 57 * 46);
    EXPECT_EQ(COSRet::OK, store.writeBmpWithRetString(0, 57, 46, image.data(), 1));
    EXPECT_EQ(COSRet::OK, store.writeBmpEx(57, 46, image.data(), 0));
    EXPECT_FALSE(exists(dir.path("images"))) << "not even the folder";
}

// Row stride is 57 rounded up to a multiple of 4, so 60. Pixel data starts after 14+40 header
// bytes and a 1024-byte palette, at 1078. Total size is 1078 + 46*60 = 3838.
TEST_F(BMPStore, PlainFileFollowsTheBitmapLayout) {
    // 57 x 46: rows padded by three zero bytes to 60.
    std::vector<unsigned char> image(57 * 46);
    for (size_t r = 0; r < 46; ++r)
        for (size_t c = 0; c < 57; ++c) image[r * 57 + c] = static_cast<unsigned char>(r * 5 + c);
    LocalStorage::mkdirs(folder().c_str());
    const std::string path = folder() + "plain.bmp";
    ASSERT_EQ(COSRet::OK, store.writeBmpCore(path.c_str(), 57, 46, image.data()));
    const Bytes f = readBytes(path);
    ASSERT_EQ(3838u, f.size());
    EXPECT_EQ('B', f[0]);
    EXPECT_EQ('M', f[1]);
    const struct {
        size_t offset, size;
        uint64_t value;
    } fields[] = {
        {2, 4, 3838}, {6, 2, 0}, {8, 2, 0}, {10, 4, 1078}, {14, 4, 40},     {18, 4, 57},    {22, 4, 46},
        {26, 2, 1},   {28, 2, 8}, {30, 4, 0}, {34, 4, 0},   {38, 4, 19685}, {42, 4, 19685}, {46, 4, 0},
        {50, 4, 0},
    };
    for (const auto& field : fields) EXPECT_EQ(field.value, le(f, field.offset, field.size)) << "offset " << field.offset;
    for (size_t i = 0; i < 256; ++i) {
        // The palette is 256 grey entries with blue, green and red equal to the index and a zero
        // fourth byte.
        ASSERT_EQ((Bytes{uint8_t(i), uint8_t(i), uint8_t(i), 0}), Bytes(f.begin() + 54 + 4 * i, f.begin() + 58 + 4 * i));
    }
    // Rows are stored top row first, exactly as in the buffer, each followed by three zero pad
    // bytes.
    for (size_t r = 0; r < 46; ++r) {
        const size_t at = 1078 + r * 60;
        ASSERT_EQ(Bytes(image.begin() + r * 57, image.begin() + (r + 1) * 57), Bytes(f.begin() + at, f.begin() + at + 57))
            << "row " << r << " in buffer order";
        ASSERT_EQ(Bytes(3, 0), Bytes(f.begin() + at + 57, f.begin() + at + 60));
    }
    EXPECT_EQ(0600, modeOf(path));
}

// The enciphered size is the plain size rounded up to a multiple of 16: 3838 to 3840, 6198 to
// 6208, 1082 to 1088. The 1x1 case pads its row to 4, so 1078+4 = 1082.
TEST_F(BMPStore, FileSizesPlainAndEnciphered) {
    const struct {
        size_t w, h, plain, enciphered;
    } cases[] = {{57, 46, 3838, 3840}, {120, 25, 4078, 4080}, {80, 64, 6198, 6208}, {1, 1, 1082, 1088}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // Emptied for each case so that exactly these two files are found. Name order puts the
        // plain file, written first, ahead of the enciphered one.
        LocalStorage::rmdirs(folder().c_str());
        const auto image = lcgImage(static_cast<uint32_t>(c.w), c.w * c.h);
        ASSERT_EQ(COSRet::OK, store.writeBmpEx(c.w, c.h, image.data(), 0));
        ASSERT_EQ(COSRet::OK, store.writeBmpEx(c.w, c.h, image.data(), 1));
        const auto files = imageFiles(folder());
        ASSERT_EQ(2u, files.size());
        const Bytes plain = readBytes(folder() + files[0]);
        const Bytes enciphered = readBytes(folder() + files[1]);
        EXPECT_EQ(c.plain, plain.size());
        EXPECT_EQ(c.enciphered, enciphered.size());
        EXPECT_EQ(c.plain, le(plain, 2, 4));
    }
}

TEST_F(BMPStore, EncipheredImageIsTheWholeBitmapUnderTheFileKey) {
    const auto image = lcgImage(7, 57 * 46);
    // The code's name from getRetString becomes the file name's suffix. The enciphered file,
    // deciphered with the openssl command line, must equal the plain bitmap byte for byte.
    ASSERT_EQ(COSRet::OK, store.writeBmpWithRetString(0x80000022u, 57, 46, image.data(), 1));
    const auto files = imageFiles(folder());
    ASSERT_EQ(1u, files.size());
    EXPECT_NE(std::string::npos, files[0].find("_DEV_FP_BAD_IMAGE.log"));
    const std::string plainPath = dir.path("plain.bmp");
    ASSERT_EQ(COSRet::OK, store.writeBmpCore(plainPath.c_str(), 57, 46, image.data()));
    const Bytes onDisk = readBytes(folder() + files[0]);
    EXPECT_EQ(toHex(readBytes(plainPath)), toHex(opensslSm4(kFileKey, kFileIV, onDisk, true)));
    EXPECT_EQ(0600, modeOf(folder() + files[0]));
    EXPECT_EQ(0700, modeOf(folder()));
    EXPECT_EQ(0700, modeOf(dir.path("vtbiometric")));
}

// Names are ten-digit seconds, '_', a five-digit counter, an optional result name, then ".log".
// The counter is counted per full name, so the "_OK" file takes 00000 even beside a plain one.
TEST_F(BMPStore, NamesCarryTimeCounterAndResult) {
    const auto image = lcgImage(3, 16);
    const long before = static_cast<long>(std::time(nullptr));
    ASSERT_EQ(COSRet::OK, store.writeBmpEx(4, 4, image.data(), 1));
    ASSERT_EQ(COSRet::OK, store.writeBmpWithRetString(0, 4, 4, image.data(), 1));
    ASSERT_EQ(COSRet::OK, store.writeBmpEx(4, 4, image.data(), 1));
    const long after = static_cast<long>(std::time(nullptr));
    const auto files = imageFiles(folder());
    ASSERT_EQ(3u, files.size());
    std::vector<std::string> plainNames;
    for (const auto& name : files) {
        ASSERT_GE(name.size(), 20u);
        const long t = std::stol(name.substr(0, 10));
        EXPECT_GE(t, before);
        EXPECT_LE(t, after);
        EXPECT_EQ('_', name[10]);
        if (name.find("_OK.log") != std::string::npos) {
            EXPECT_EQ(name.substr(0, 10) + "_00000_OK.log", name) << "its own name is free at 0";
        } else {
            plainNames.push_back(name);
        }
    }
    ASSERT_EQ(2u, plainNames.size());
    // Counters are compared only when both plain files fell in the same second; otherwise each
    // starts again at 00000.
    if (plainNames[0].substr(0, 10) == plainNames[1].substr(0, 10)) {
        EXPECT_EQ(plainNames[0].substr(0, 10) + "_00000.log", plainNames[0]);
        EXPECT_EQ(plainNames[0].substr(0, 10) + "_00001.log", plainNames[1]) << "within one second";
    }

    // A size query: cap comes back counting the terminating NUL. A cap of 3 is too small, and a
    // null cap is refused.
    size_t cap = 0;
    EXPECT_EQ(COSRet::OK, store.getRecordFilePath(0x80000024u, nullptr, &cap));
    std::vector<char> out(cap);
    EXPECT_EQ(COSRet::OK, store.getRecordFilePath(0x80000024u, out.data(), &cap));
    const std::string next(out.data());
    EXPECT_EQ(cap, next.size() + 1);
    EXPECT_EQ(0u, next.find(folder()));
    EXPECT_NE(std::string::npos, next.find("_DEV_FP_GOOG_FINGER.log"));
    cap = 3;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, store.getRecordFilePath(out.data(), &cap));
    EXPECT_EQ(COSRet::ARGUMENTBAD, store.getRecordFilePath(out.data(), nullptr));
}

TEST_F(BMPStore, AllCountersOfTheSecondTakenGivesFileExists) {
    LocalStorage::mkdirs(folder().c_str());
    // Every name of this second and the next, so that the search cannot
    // escape into a new second while it runs.
    const long now = static_cast<long>(std::time(nullptr));
    for (long t = now; t < now + 2; ++t) {
        for (int counter = 0; counter < 10000; ++counter) {
            char name[64];
            std::snprintf(name, sizeof(name), "%010ld_%05d.log", t, counter);
            const int fd = open((folder() + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            close(fd);
        }
    }
    size_t cap = 0;
    const COSRet r = store.getRecordFilePath(nullptr, &cap);
    // Checked only if the clock has not yet left those two seconds; later seconds still have free
    // names.
    if (std::time(nullptr) < now + 2) {
        EXPECT_EQ(COSRet::FILE_EXISTS, r);
    }
}

TEST_F(BMPStore, NameRule) {
    const struct {
        const char* name;
        COSRet expected;
    } cases[] = {
        {"1700000000_00000.log", COSRet::OK},
        {"1700000000_00000_OK.log", COSRet::OK},
        {"1700000000_00003_DEV_FP_BAD_IMAGE.log", COSRet::OK},
        {"1700000000_00000.bmp", COSRet::ARGUMENTBAD},
        {"a.log", COSRet::ARGUMENTBAD},
        {"1700000000_00000.log.XXXXXX", COSRet::ARGUMENTBAD},
        {"1700000000_00000_log", COSRet::ARGUMENTBAD},
        {"notes.txt", COSRet::ARGUMENTBAD},
    };
    // Accepted are the ten digits, '_', five digits, an optional result name and a final ".log";
    // any other extension, a suffix after ".log" or a short name is refused.
    for (const auto& c : cases) EXPECT_EQ(c.expected, store.validateRecordFileName(c.name)) << c.name;
    EXPECT_EQ(COSRet::ARGUMENTBAD, store.validateRecordFileName(nullptr));
}

TEST_F(BMPStore, FolderKeepsTheNewestThousandOfItsOwnFiles) {
    LocalStorage::mkdirs(folder().c_str());
    // 1000 store files over 334 seconds: i/3 gives the second and i%3 the counter, and odd i carry
    // "_OK". For example, i=0 gives 1600000000_00000.log and i=1 gives 1600000000_00001_OK.log.
    for (int i = 0; i < 1000; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "%010d_%05d%s.log", 1600000000 + i / 3, i % 3, i % 2 ? "_OK" : "");
        writeBytes(folder() + name, {});
    }
    // Not the store's: another name, a sub-folder, a link with the oldest
    // name of all (to a file outside, which must survive).
    writeBytes(folder() + "notes.txt", {1});
    LocalStorage::mkdirs((folder() + "1500000000_00000.log/").c_str());
    writeBytes(dir.path("outside"), {2});
    ASSERT_EQ(0, symlink(dir.path("outside").c_str(), (folder() + "1400000000_00000.log").c_str()));

    const auto image = lcgImage(5, 100);
    // The new image makes 1001 store files, so the oldest is removed. The folder and the link are
    // kept although their names are older, and the link's target is untouched.
    ASSERT_EQ(COSRet::OK, store.writeBmpEx(10, 10, image.data(), 1));
    const auto files = imageFiles(folder());
    EXPECT_EQ(1000u + 2, files.size()) << "1000 images, the link and the sub-folder";
    EXPECT_FALSE(exists(folder() + "1600000000_00000.log")) << "the oldest is gone";
    EXPECT_TRUE(exists(folder() + "1600000000_00001_OK.log"));
    EXPECT_TRUE(exists(folder() + "notes.txt"));
    EXPECT_TRUE(exists(folder() + "1500000000_00000.log"));
    EXPECT_TRUE(exists(folder() + "1400000000_00000.log"));
    EXPECT_EQ(Bytes{2}, readBytes(dir.path("outside")));

    // A second image removes the next oldest, i=1, and the count stays the same.
    ASSERT_EQ(COSRet::OK, store.writeBmpEx(10, 10, image.data(), 1));
    EXPECT_FALSE(exists(folder() + "1600000000_00001_OK.log"));
    EXPECT_EQ(1000u + 2, imageFiles(folder()).size());

    // Pruning a folder that does not exist reports FILE_NOT_FOUND.
    LocalStorage_BMP missing(dir.path("none/"));
    EXPECT_EQ(COSRet::FILE_NOT_FOUND, missing.removeOldFiles());
}

TEST_F(BMPStore, FailedWriteLeavesNoImageBehind) {
    const auto image = lcgImage(9, 57 * 46);
    {
        // The enciphered 57x46 image needs 3840 bytes, above the 2000-byte limit; the write fails
        // and leaves nothing in the folder.
        ScopedFileSizeLimit full(2000);  // the 3840 bytes do not fit
        EXPECT_EQ(COSRet::DATA_WRITE_ERROR, store.writeBmpEx(57, 46, image.data(), 1));
    }
    EXPECT_TRUE(namesIn(folder()).empty()) << "neither a plain nor a partial file";

    // The folder is made read-only. The write runs without root, since root would pass the
    // permission check, and the outcome comes back as 1 or 0.
    chmod(folder().c_str(), 0500);
    const int r = runWithoutRoot(dir.path(), [&] {
        return static_cast<int>(store.writeBmpEx(57, 46, image.data(), 1) == COSRet::FILE_NOT_FOUND);
    });
    EXPECT_EQ(1, r);
    EXPECT_TRUE(namesIn(folder()).empty());

    EXPECT_EQ(COSRet::ARGUMENTBAD, store.writeBmpEx(57, 46, nullptr, 1));
    // A width of 2^31 does not fit the BMP's signed 32-bit width field.
    EXPECT_EQ(COSRet::ARGUMENTBAD, store.writeBmpEx(size_t(1) << 31, 1, image.data(), 1)) << "wider than a BMP";
    EXPECT_EQ(COSRet::ARGUMENTBAD, store.writeBmpCore(nullptr, 1, 1, image.data()));
}

TEST(BMPHeader, PrepareFillsBothHeadersAndThePalette) {
    LocalStorage_BMP store("/nonexistent/");
    tagBITMAPFILEHEADER fh;
    tagBITMAPINFOHEADER ih;
    unsigned char palette[1024];
    // For 120x25 the stride is 120, so bfSize = 1078 + 25*120 = 4078. The last palette entry is
    // white with a zero fourth byte. The folder is never touched here.
    ASSERT_EQ(COSRet::OK, store.PrepareBmpHeader(120, 25, &fh, &ih, palette));
    static_assert(sizeof(tagBITMAPFILEHEADER) == 14 && sizeof(tagBITMAPINFOHEADER) == 40, "BMP header sizes");
    // Packed fields are read by value: no reference may bind to them.
    EXPECT_EQ(0x4D42, uint16_t{fh.bfType});
    EXPECT_EQ(4078u, uint32_t{fh.bfSize});
    EXPECT_EQ(1078u, uint32_t{fh.bfOffBits});
    EXPECT_EQ(120, ih.biWidth);
    EXPECT_EQ(25, ih.biHeight);
    EXPECT_EQ(8, ih.biBitCount);
    EXPECT_EQ(19685, ih.biXPelsPerMeter);
    EXPECT_EQ(255, palette[1020]);
    EXPECT_EQ(0, palette[1023]);
    EXPECT_EQ(COSRet::ARGUMENTBAD, store.PrepareBmpHeader(1, 1, nullptr, &ih, palette));
    EXPECT_EQ(COSRet::ARGUMENTBAD, store.PrepareBmpHeader(1, 1, &fh, &ih, nullptr));
}

TEST(BMPRetString, FileNamesOwnTable) {
    const struct {
        unsigned code;
        const char* name;
    } cases[] = {
        {0, "OK"},
        {0x80000001u, "UNKOWN"},
        {0x80000002u, "ARGUMENTBAD"},
        {0x80000006u, "3RD_LIB_LOAD_FAIL"},
        {0x80000022u, "DEV_FP_BAD_IMAGE"},
        {0x80000024u, "DEV_FP_GOOG_FINGER"},
        {0x8000003Cu, "SM_OBJ_ERROR"},
        {0x80000044u, "FILE_EXISTS"},
        {0x80000054u, "FILE_SIZE_OVERFLOW"},
        {0x80000055u, "DEV_FP_WAIT_FINGEROFF"},
        {0x8000005Du, "COMMAND_CRC_ERROR"},
        {0x80000060u, "DEV_FP_MULTI_FINGER"},
        {0x80000061u, "UNKOWN"},
        {1, "UNKOWN"},
        {0xFFFFFFFFu, "UNKOWN"},
    };
    // Codes without an entry, such as 1, 0x80000061 and 0xFFFFFFFF, all give "UNKOWN".
    for (const auto& c : cases) EXPECT_STREQ(c.name, LocalStorage_BMP::getRetString(c.code)) << std::hex << c.code;
}

// ---- Image steps ----

TEST(BMPImageSteps, CropTakesTheCentredWindow) {
    std::vector<unsigned char> src(96 * 112), dst(86 * 107);
    for (size_t r = 0; r < 112; ++r)
        for (size_t c = 0; c < 96; ++c) src[r * 96 + c] = static_cast<unsigned char>((r * 31 + c * 7) & 0xFF);
    // The window is centred by halving the size difference, rounded down: (96-86)/2 = 5 columns
    // and (112-107)/2 = 2 rows.
    ASSERT_EQ(COSRet::OK, LocalStorage_BMP::crop_image(src.data(), dst.data(), 96, 112, 86, 107));
    for (size_t r = 0; r < 107; ++r)
        for (size_t c = 0; c < 86; ++c) ASSERT_EQ(src[(r + 2) * 96 + c + 5], dst[r * 86 + c]) << r << "," << c;

    std::vector<unsigned char> whole(96 * 112);
    // A window as large as the source copies it unchanged; a window larger in either direction, or
    // a null buffer, is refused.
    EXPECT_EQ(COSRet::OK, LocalStorage_BMP::crop_image(src.data(), whole.data(), 96, 112, 96, 112));
    EXPECT_EQ(src, whole);
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_BMP::crop_image(src.data(), dst.data(), 96, 112, 97, 10));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_BMP::crop_image(src.data(), dst.data(), 96, 112, 10, 113));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_BMP::crop_image(nullptr, dst.data(), 96, 112, 10, 10));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_BMP::crop_image(src.data(), nullptr, 96, 112, 10, 10));
}

TEST(BMPImageSteps, RotateIsATranspose) {
    const unsigned char src[] = {1, 2, 3, 4, 5, 6};  // 2 wide, 3 high
    unsigned char dst[6] = {};
    // Source rows {1,2},{3,4},{5,6} become the three-wide rows {1,3,5} and {2,4,6}.
    ASSERT_EQ(COSRet::OK, LocalStorage_BMP::rotateBmp(2, 3, src, dst));
    EXPECT_EQ((std::vector<unsigned char>{1, 3, 5, 2, 4, 6}), std::vector<unsigned char>(dst, dst + 6));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_BMP::rotateBmp(2, 3, nullptr, dst));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_BMP::rotateBmp(2, 3, src, nullptr));
}

// Halving averages pairs: (10+20)/2 = 15 and (30+40)/2 = 35. At the same size every value is kept.
TEST(BMPImageSteps, RescaleSmallCases) {
    const struct {
        std::vector<unsigned char> src;
        size_t srcW, dstW;
        std::vector<unsigned char> expected;
    } rows[] = {
        {{10, 20, 30, 40}, 4, 2, {15, 35}},
        {{0, 0, 0, 255}, 4, 3, {0, 0, 191}},
        {{9, 200, 31, 4, 77}, 5, 5, {9, 200, 31, 4, 77}},
    };
    for (const auto& row : rows) {
        std::vector<unsigned char> out(row.dstW);
        ASSERT_EQ(COSRet::OK, LocalStorage_BMP::resaleBmp(row.srcW, 1, row.src.data(), row.dstW, 1, out.data()));
        EXPECT_EQ(row.expected, out);
        // The same along a column.
        ASSERT_EQ(COSRet::OK, LocalStorage_BMP::resaleBmp(1, row.srcW, row.src.data(), 1, row.dstW, out.data()));
        EXPECT_EQ(row.expected, out);
    }
    const auto image = lcgImage(11, 57 * 46);
    std::vector<unsigned char> same(57 * 46);
    ASSERT_EQ(COSRet::OK, LocalStorage_BMP::resaleBmp(57, 46, image.data(), 57, 46, same.data()));
    EXPECT_EQ(image, same);
}

TEST(BMPImageSteps, RescaleEqualsTheReference) {
    // Each case compares bytes only where the reference carries them; the hash is always compared.
    for (const auto& c : resale_golden::kCases) {
        SCOPED_TRACE(c.name);
        const auto src = lcgImage(c.seed, c.srcW * c.srcH);
        std::vector<unsigned char> out(c.dstW * c.dstH);
        ASSERT_EQ(COSRet::OK, LocalStorage_BMP::resaleBmp(c.srcW, c.srcH, src.data(), c.dstW, c.dstH, out.data()));
        if (c.bytes) {
            EXPECT_EQ(std::vector<unsigned char>(c.bytes, c.bytes + out.size()), out);
        }
        EXPECT_EQ(c.fnv1a64, fnv1a64(out));
    }
}

TEST(BMPImageSteps, RescaleRefusesWhatItCannotAverage) {
    const unsigned char src[4] = {1, 2, 3, 4};
    unsigned char dst[4096] = {0xEE};
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_BMP::resaleBmp(2, 2, nullptr, 1, 1, dst));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_BMP::resaleBmp(2, 2, src, 1, 1, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_BMP::resaleBmp(0, 2, src, 1, 1, dst)) << "empty source";
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_BMP::resaleBmp(2, 0, src, 1, 1, dst));
    // Widening one pixel to 1025 is refused, while 1024 works and repeats the source value 1 up to
    // the last byte.
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_BMP::resaleBmp(1, 1, src, 1025, 1, dst)) << "step 0";
    EXPECT_EQ(COSRet::OK, LocalStorage_BMP::resaleBmp(1, 1, src, 1024, 1, dst)) << "step 1";
    EXPECT_EQ(1, dst[1023]);
    dst[0] = 0xEE;
    // A zero target size in either direction succeeds and writes nothing, so dst[0] keeps 0xEE.
    EXPECT_EQ(COSRet::OK, LocalStorage_BMP::resaleBmp(2, 2, src, 2, 0, dst)) << "empty target";
    EXPECT_EQ(COSRet::OK, LocalStorage_BMP::resaleBmp(2, 2, src, 0, 2, dst));
    EXPECT_EQ(0xEE, dst[0]);
}
