// The FVC2002 reader and the sensor-window cut: file refusals and folder
// outcomes on small files written here, the pixel operations on hand-worked
// images, and the windows of the real images against the cut of
// tests/G3Matcher/G3Matcher/kernel/reference/make_extract_fixtures.py.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Fvc2002.h"
#include "Fvc2002Gtest.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fvc2002::Image;
using fvc2002::Point;
using fvc2002::Status;

// FNV-1a: each byte is XORed into the hash, which is then multiplied. Equal hashes are taken to
// mean the window has the same bytes as the reference cut.
uint64_t fnv1a64(const Bytes& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) {
        h = (h ^ b) * 0x100000001B3ull;
    }
    return h;
}

// Stores values little-endian. put32 writes the low half first, then the high half.
void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

// The files' own layout: "II*\0", the tag directory at 8, pixels at 512.
// Each tag is (tag, type, value); 3 is a 16-bit value, 4 a 32-bit one.
struct Tag {
    uint16_t tag, type;
    uint32_t value;
};

// Fills only the fields the reader checks: the signature, the directory at 8, the entry count, and
// 12-byte entries that each hold one value. The rest of the header stays zero. Pixels are seed + 7
// * i modulo 256, so they vary and a different seed gives different bytes. Nine tags end at 10 +
// 108 = 118, well inside the header.
Bytes tiff(int width, int height, const std::vector<Tag>& tags, uint8_t seed = 1) {
    Bytes b(512 + static_cast<size_t>(width) * height);
    b[0] = 'I';
    b[1] = 'I';
    put16(b, 2, 42);
    put32(b, 4, 8);
    put16(b, 8, static_cast<uint32_t>(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) {
        const size_t at = 10 + 12 * i;
        put16(b, at, tags[i].tag);
        put16(b, at + 2, tags[i].type);
        put32(b, at + 4, 1);
        put32(b, at + 8, tags[i].value);
    }
    for (size_t i = 512; i < b.size(); ++i) {
        b[i] = static_cast<uint8_t>(seed + 7 * i);
    }
    return b;
}

// withTag replaces entries by index, so the order matters: 1 width, 3 bits per sample, 4
// compression, 6 strip offset, 7 samples per pixel. Tags 254, 262 and 278 are ones parseTiff does
// not check, so they show that unknown tags pass.
std::vector<Tag> greyTags(int width, int height) {
    return {{254, 4, 0}, {256, 4, uint32_t(width)}, {257, 4, uint32_t(height)}, {258, 3, 8}, {259, 3, 1},
            {262, 3, 1}, {273, 4, 512},           {277, 3, 1},                {278, 4, uint32_t(height)}};
}

Image image(int width, int height, Bytes pixels) { return Image{width, height, std::move(pixels)}; }

TEST(Fvc2002Tiff, ReadsTheGreyFormAndRefusesOthers) {
    const Bytes good = tiff(5, 3, greyTags(5, 3));
    const fvc2002::Loaded l = fvc2002::parseTiff(good, 5, 3);
    ASSERT_TRUE(l.ok()) << l.message;
    EXPECT_EQ(5, l.image.width);
    EXPECT_EQ(3, l.image.height);
    EXPECT_EQ(Bytes(good.begin() + 512, good.end()), l.image.pixels);

    auto withTag = [](size_t index, Tag t) {
        std::vector<Tag> tags = greyTags(5, 3);
        tags[index] = t;
        return tiff(5, 3, tags);
    };
    // Short and long files and the empty file fail the size check. "MM" fails the signature, 511
    // leaves no room for the count, and 42 entries run to 514. The transposed and width-less files
    // fail the size tags, and each withTag case fails the required values.
    Bytes shortFile = good;
    shortFile.pop_back();
    Bytes longFile = good;
    longFile.push_back(0);
    Bytes bigEndian = good;
    bigEndian[0] = bigEndian[1] = 'M';
    Bytes dirOutside = good;
    put32(dirOutside, 4, 511);
    Bytes dirTooLong = good;
    put16(dirTooLong, 8, 42);  // 42 entries run past the header
    std::vector<Tag> noWidth = greyTags(5, 3);
    noWidth.erase(noWidth.begin() + 1);
    const struct {
        const char* name;
        Bytes file;
    } refused[] = {
        {"one byte short", shortFile},
        {"one byte long", longFile},
        {"big-endian", bigEndian},
        {"directory outside the header", dirOutside},
        {"directory running past the header", dirTooLong},
        {"transposed (same byte count)", tiff(3, 5, greyTags(3, 5))},
        {"no width tag", tiff(5, 3, noWidth)},
        {"16-bit samples", withTag(3, {258, 3, 16})},
        {"compressed", withTag(4, {259, 3, 5})},
        {"pixels elsewhere", withTag(6, {273, 4, 8})},
        {"colour", withTag(7, {277, 3, 3})},
        {"empty", Bytes()},
    };
    for (const auto& c : refused) {
        const fvc2002::Loaded r = fvc2002::parseTiff(c.file, 5, 3);
        EXPECT_EQ(Status::Invalid, r.status) << c.name;
        EXPECT_FALSE(r.message.empty()) << c.name;
        // failure() never fills the image, so a refused file gives no pixels.
        EXPECT_TRUE(r.image.pixels.empty()) << c.name;
    }
}

// Points the reader at a scratch folder for the test's lifetime.
class Fvc2002Folder : public testing::Test {
protected:
    // Saves any existing value so TearDown can restore it, or unset the variable when there was
    // none. mkdtemp replaces the XXXXXX in place.
    void SetUp() override {
        if (const char* old = std::getenv("VT_FVC2002_DIR")) {
            saved_ = old;
        }
        char name[] = "/tmp/vt_fvc2002_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        folder_ = name;
        setenv("VT_FVC2002_DIR", folder_.c_str(), 1);
    }
    // Restores the variable before removing the folder. The error_code keeps cleanup from
    // throwing.
    void TearDown() override {
        if (saved_) {
            setenv("VT_FVC2002_DIR", saved_->c_str(), 1);
        } else {
            unsetenv("VT_FVC2002_DIR");
        }
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    // Creates parent folders so that a path such as DB3_B/... can be written into the empty
    // scratch folder.
    void write(const std::string& relative, const Bytes& bytes) {
        std::filesystem::create_directories(std::filesystem::path(folder_ + "/" + relative).parent_path());
        std::ofstream(folder_ + "/" + relative, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::string folder_;
    std::optional<std::string> saved_;
};

TEST_F(Fvc2002Folder, OutcomesOfTheFolder) {
    // dataDir reads the variable on every call, so SetUp's setenv is seen at once.
    EXPECT_EQ(folder_, fvc2002::dataDir());
    EXPECT_EQ(folder_ + "/DB3_B/110_8.tif", fvc2002::imagePath(3, 110, 8));

    // Empty folder: not available, and the message names the file.
    fvc2002::Loaded l = fvc2002::load(3, 105, 2);
    EXPECT_EQ(Status::NotAvailable, l.status);
    EXPECT_NE(std::string::npos, l.message.find("DB3_B/105_2.tif")) << l.message;
    // sensorWindow passes load's NotAvailable through unchanged.
    EXPECT_EQ(Status::NotAvailable, fvc2002::sensorWindow(3, 105, 2, 57, 46).status);

    // A file of another database's size is refused, not skipped; so is a
    // folder in a file's place.
    std::filesystem::create_directories(folder_ + "/DB2_B/101_1.tif");
    EXPECT_EQ(Status::Invalid, fvc2002::load(2, 101, 1).status);
    // DB1_B expects 388 x 374 pixels, so a 300 x 300 file fails the size check, and the message
    // still names the path.
    write("DB1_B/101_1.tif", tiff(300, 300, greyTags(300, 300)));
    l = fvc2002::load(1, 101, 1);
    EXPECT_EQ(Status::Invalid, l.status);
    EXPECT_NE(std::string::npos, l.message.find("DB1_B/101_1.tif")) << l.message;

    // DB3_B is 300 x 300, so this file is valid. Seed 9 gives it its own pixels.
    const Bytes db3 = tiff(300, 300, greyTags(300, 300), 9);
    write("DB3_B/105_2.tif", db3);
    l = fvc2002::load(3, 105, 2);
    ASSERT_TRUE(l.ok()) << l.message;
    EXPECT_EQ(Bytes(db3.begin() + 512, db3.end()), l.image.pixels);
    // The halved image is 150 x 150, and a 57 x 46 window fits.
    l = fvc2002::sensorWindow(3, 105, 2, 57, 46);
    ASSERT_TRUE(l.ok()) << l.message;
    EXPECT_EQ(57, l.image.width);
    EXPECT_EQ(46, l.image.height);
    // Larger than the halved 150 x 150.
    EXPECT_EQ(Status::Invalid, fvc2002::sensorWindow(3, 105, 2, 151, 20).status);

    // Numbers outside the set.
    for (const auto& n : {std::vector<int>{0, 101, 1}, {5, 101, 1}, {1, 100, 1}, {1, 111, 1}, {1, 101, 0}, {1, 101, 9}}) {
        // Each triple has one number out of range. The number check comes first, so the result is
        // Invalid even though the folder holds no such file.
        EXPECT_EQ("", fvc2002::imagePath(n[0], n[1], n[2]));
        EXPECT_EQ(Status::Invalid, fvc2002::load(n[0], n[1], n[2]).status) << n[0] << " " << n[1] << " " << n[2];
    }

    // A folder that is not there.
    setenv("VT_FVC2002_DIR", (folder_ + "/absent").c_str(), 1);
    // A missing folder is NotAvailable, and the message names the folder.
    l = fvc2002::load(3, 105, 2);
    EXPECT_EQ(Status::NotAvailable, l.status);
    EXPECT_NE(std::string::npos, l.message.find("absent")) << l.message;
}

TEST(Fvc2002Cut, HalveRoundsTheMeanAndDropsAnOddEdge) {
    // 5 x 3: the last column and row are dropped. Blocks:
    //   {1,2,3,4} -> 10/4 = 2.5 -> 3;  {0,0,0,1} -> 0.25 -> 0;
    const Image in = image(5, 3, {1, 2, 0, 0, 99,  //
                                  3, 4, 0, 1, 99,  //
                                  99, 99, 99, 99, 99});
    const Image half = fvc2002::halve(in);
    EXPECT_EQ(2, half.width);
    EXPECT_EQ(1, half.height);
    EXPECT_EQ((Bytes{3, 0}), half.pixels);
    // {0,0,1,1} -> 0.5 -> 1 (halves round up); {255 x 4} stays 255.
    EXPECT_EQ((Bytes{1, 255}), fvc2002::halve(image(4, 2, {0, 0, 255, 255, 1, 1, 255, 255})).pixels);
    // A 1 x 1 image halves to 0 x 0.
    EXPECT_EQ(0, fvc2002::halve(image(1, 1, {7})).width);
}

TEST(Fvc2002Cut, WindowAroundTheDarkCentre) {
    // 10 x 8, bright, dark pixels at (6,5), (7,5), (8,6): centre (7,5)
    // (21/3, 16/3 = 5.33 truncated).
    Bytes px(80, 200);
    px[5 * 10 + 6] = 0;
    px[5 * 10 + 7] = 127;
    px[6 * 10 + 8] = 10;
    // 128 is not below 128, so this pixel leaves the centre unchanged.
    px[0] = 128;  // not dark
    const Image img = image(10, 8, px);
    EXPECT_EQ(7, fvc2002::darkCentre(img).x);
    EXPECT_EQ(5, fvc2002::darkCentre(img).y);
    // Every pixel is exactly 128 and none is dark, so the centre falls back to the middle, (9/2,
    // 5/2) = (4, 2).
    const Image flat = image(9, 5, Bytes(45, 128));
    EXPECT_EQ(4, fvc2002::darkCentre(flat).x);
    EXPECT_EQ(2, fvc2002::darkCentre(flat).y);

    // Each expected origin is centre (7,5) + offset - size/2, clamped to [0, image - window].
    // {4,2,{-4,-3}} gives (7-4-2, 5-3-1) = (1,1). The full 10 x 8 window clamps to the single
    // value 0 whatever the offset.
    const struct {
        int width, height;
        Point offset;
        int x0, y0;
    } cases[] = {
        {4, 2, {0, 0}, 5, 4},     // 7 - 2, 5 - 1
        {3, 3, {0, 0}, 6, 4},     // 7 - 1, 5 - 1
        {4, 4, {0, 0}, 5, 3},     // 5 - 2 = 3, inside
        {6, 4, {0, 0}, 4, 3},     // 7 - 3 = 4, right edge 10 - 6 = 4
        {4, 2, {-4, -3}, 1, 1},   // moved
        {4, 2, {-9, -9}, 0, 0},   // clamped at the top-left
        {4, 2, {9, 9}, 6, 6},     // clamped at the bottom-right
        {10, 8, {3, 3}, 0, 0},    // the whole image
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " moved " +
                     std::to_string(c.offset.x) + "," + std::to_string(c.offset.y));
        const Point o = fvc2002::windowOrigin(img, c.width, c.height, c.offset);
        EXPECT_EQ(c.x0, o.x);
        EXPECT_EQ(c.y0, o.y);
        // window must equal crop at the origin windowOrigin reported, checked pixel by pixel.
        const Image w = fvc2002::window(img, c.width, c.height, c.offset);
        ASSERT_EQ(c.width, w.width);
        ASSERT_EQ(c.height, w.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                ASSERT_EQ(img.at(c.x0 + x, c.y0 + y), w.at(x, y)) << x << "," << y;
            }
        }
    }
    // Too wide, too tall and empty windows all throw invalid_argument.
    EXPECT_THROW(fvc2002::window(img, 11, 2), std::invalid_argument);
    EXPECT_THROW(fvc2002::window(img, 2, 9), std::invalid_argument);
    EXPECT_THROW(fvc2002::window(img, 0, 2), std::invalid_argument);

    // Crop at (8,2) with size 2 x 2 reaches the right edge exactly, which is still allowed.
    EXPECT_EQ((Bytes{px[2 * 10 + 8], px[2 * 10 + 9], px[3 * 10 + 8], px[3 * 10 + 9]}),
              fvc2002::crop(img, {8, 2}, 2, 2).pixels);
    // Each case breaks one bound: 9 + 2 > 10, negative x, 7 + 2 > 8, zero width, 11 > 10.
    for (const auto& bad : {std::vector<int>{9, 2, 2, 2}, {-1, 0, 2, 2}, {0, 7, 2, 2}, {0, 0, 0, 2}, {0, 0, 11, 1}}) {
        EXPECT_THROW(fvc2002::crop(img, {bad[0], bad[1]}, bad[2], bad[3]), std::out_of_range);
    }
}

// The first REQUIRE skips the whole test when the data are not on this machine. After that, all 4
// x 10 x 8 = 320 files must read at their database's size.
TEST(Fvc2002Images, EveryFileOfTheSetReads) {
    VT_FVC2002_REQUIRE(fvc2002::load(1, 101, 1));
    for (int db = 1; db <= fvc2002::kDatabases; ++db) {
        for (int finger = fvc2002::kFirstFinger; finger <= fvc2002::kLastFinger; ++finger) {
            for (int impression = 1; impression <= fvc2002::kImpressions; ++impression) {
                const fvc2002::Loaded l = fvc2002::load(db, finger, impression);
                ASSERT_TRUE(l.ok()) << l.message;
                ASSERT_EQ(fvc2002::database(db)->width, l.image.width);
                ASSERT_EQ(fvc2002::database(db)->height, l.image.height);
            }
        }
    }
}

// The last case shows the clamp. DB4's 288 x 384 halves to 144 x 192, so x clamps to 0 and y to
// 192 - 25 = 167.
TEST(Fvc2002Images, WindowsMatchTheReferenceCut) {
    // Printed by make_extract_fixtures.py: origin in the halved image and
    // FNV-1a 64 of the window.
    const struct {
        int db, finger, impression, width, height;
        Point offset;
        int x0, y0;
        uint64_t hash;
    } cases[] = {
        {1, 101, 1, 57, 46, {0, 0}, 74, 57, 0xb0485561d5b385ecull},
        {1, 102, 3, 57, 46, {0, 0}, 63, 72, 0x50d64d27ca640646ull},
        {3, 105, 2, 57, 46, {0, 0}, 45, 53, 0x5257fac87b14a4e6ull},
        {1, 101, 1, 120, 25, {0, 0}, 42, 68, 0x7760f24d2cde8c77ull},
        {1, 104, 4, 120, 25, {0, 0}, 27, 99, 0xadff9512cb95f40eull},
        {3, 108, 1, 120, 25, {0, 0}, 15, 67, 0x97addbb3924ca0afull},
        {2, 107, 5, 57, 46, {13, -9}, 65, 104, 0x9883a7f90b27542bull},
        {4, 110, 8, 120, 25, {-400, 500}, 0, 167, 0x1480a88a1c246d9bull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.db) + "/" + std::to_string(c.finger) + "_" + std::to_string(c.impression));
        const fvc2002::Loaded l = fvc2002::load(c.db, c.finger, c.impression);
        // On a missing file this skips the test and returns from it, so later cases do not run.
        VT_FVC2002_REQUIRE(l);
        const Image half = fvc2002::halve(l.image);
        // The origin is checked on a hand-halved image, and then sensorWindow is checked end to
        // end through the hash.
        const Point o = fvc2002::windowOrigin(half, c.width, c.height, c.offset);
        EXPECT_EQ(c.x0, o.x);
        EXPECT_EQ(c.y0, o.y);
        const fvc2002::Loaded w =
            fvc2002::sensorWindow(c.db, c.finger, c.impression, c.width, c.height, c.offset);
        ASSERT_TRUE(w.ok()) << w.message;
        EXPECT_EQ(c.hash, fnv1a64(w.image.pixels));
    }
}

}  // namespace
