// The version-text reader, the image checks, the image this build carries and
// the generator that embeds it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vtbio_firmware_image.h"

namespace {

TEST(VersionText, FieldsAreReadAsTheirLeadingDigitsInEightBits) {
    struct Case {
        const char* text;
        int parsed;
        uint8_t major, minor, patch, build;
    } cases[] = {
        {"V3.1.69_01|", 1, 3, 1, 69, 1},
        {"V0.0.0_0|", 1, 0, 0, 0, 0},
        // One character per field, and fifteen.
        {"V1.2.3_4|", 1, 1, 2, 3, 4},
        {"V000000000000003.000000000000001.000000000000069_000000000000001|", 1, 3, 1, 69, 1},
        {"V999999999999999.1.1_1|", 1, static_cast<uint8_t>(999999999999999ull & 0xFFFFFFFFu), 1, 1, 1},
        // Trailing characters of a field are ignored.
        {"V3a.1b.69rc_01x|", 1, 3, 1, 69, 1},
        {"V3.1.6.9_01|", 1, 3, 1, 6, 1},
        // Only the low eight bits are kept.
        {"V3.1.325_01|", 1, 3, 1, 69, 1},
        {"V259.1.69_01|", 1, 3, 1, 69, 1},
        // Any leading character; what follows the last separator is not read.
        {"X3.1.69_01|tail", 1, 3, 1, 69, 1},
        // Sixteen characters, an empty field, no leading digit, a missing
        // separator.
        {"V0000000000000003.1.69_01|", 0, 0, 0, 0, 0},
        {"V3.1.0000000000000069_01|", 0, 0, 0, 0, 0},
        {"V.1.69_01|", 0, 0, 0, 0, 0},
        {"V3.1.69_|", 0, 0, 0, 0, 0},
        {"Vx.1.69_01|", 0, 0, 0, 0, 0},
        {"V 3.1.69_01|", 0, 0, 0, 0, 0},
        {"V+3.1.69_01|", 0, 0, 0, 0, 0},
        {"V-3.1.69_01|", 0, 0, 0, 0, 0},
        {"V3.1.69_01", 0, 0, 0, 0, 0},
        {"V3.1_01|", 0, 0, 0, 0, 0},
        {"V3.1.69.01|", 0, 0, 0, 0, 0},
        {"V", 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 0xAA fills each output beforehand, so a failed parse can be shown to leave all four
        // bytes untouched.
        uint8_t v[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        // ASSERT stops on a wrong return value, so the field checks never run against a case whose
        // outcome was wrong.
        ASSERT_EQ(vtbio_parse_ver_string(c.text, &v[0], &v[1], &v[2], &v[3]), c.parsed);
        if (c.parsed) {
            EXPECT_EQ(v[0], c.major);
            EXPECT_EQ(v[1], c.minor);
            EXPECT_EQ(v[2], c.patch);
            EXPECT_EQ(v[3], c.build);
        } else {
            // Nothing is written on a failure.
            for (uint8_t b : v) EXPECT_EQ(b, 0xAA);
        }
    }
    // A null text returns 0 without touching the outputs.
    EXPECT_EQ(vtbio_parse_ver_string(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // Null output pointers are accepted on a successful parse: the call still returns 1 and writes
    // nothing.
    EXPECT_EQ(vtbio_parse_ver_string("V3.1.69_01|", nullptr, nullptr, nullptr, nullptr), 1);
}

// Valid lengths run from VTBIO_FIRMWARE_MAGIC_SIZE up to VTBIO_FIRMWARE_MAX_LENGTH inclusive, so
// each boundary is tested from both sides.
TEST(FirmwareImage, OnlyAnImageWithTheMagicThatFitsTheStoreIsValid) {
    // One buffer, one byte longer than the store and filled with 0x5A after the magic, serves
    // every length case, including the one that is too long.
    std::vector<uint8_t> image(VTBIO_FIRMWARE_MAX_LENGTH + 1, 0x5A);
    std::memcpy(image.data(), VTBIO_FIRMWARE_MAGIC, VTBIO_FIRMWARE_MAGIC_SIZE);
    struct Case {
        const char* name;
        size_t length;
        bool valid;
    } cases[] = {
        {"the magic alone", VTBIO_FIRMWARE_MAGIC_SIZE, true},
        {"shorter than the magic", VTBIO_FIRMWARE_MAGIC_SIZE - 1, false},
        {"the whole store", VTBIO_FIRMWARE_MAX_LENGTH, true},
        {"one byte over the store", VTBIO_FIRMWARE_MAX_LENGTH + 1, false},
        {"empty", 0, false},
    };
    // Only the length passed changes between cases; the bytes are the same, so any failure here
    // comes from the length check alone.
    for (const Case& c : cases) EXPECT_EQ(vtbio_firmware_image_valid(image.data(), c.length), c.valid) << c.name;
    EXPECT_FALSE(vtbio_firmware_image_valid(nullptr, 100));
    // Flipping the low bit of each magic byte in turn, in a 100-byte copy, shows that every byte
    // of the magic is compared and not just its prefix.
    for (size_t i = 0; i < VTBIO_FIRMWARE_MAGIC_SIZE; ++i) {
        std::vector<uint8_t> wrong(image.begin(), image.begin() + 100);
        wrong[i] ^= 0x01;
        EXPECT_FALSE(vtbio_firmware_image_valid(wrong.data(), wrong.size())) << i;
    }
}

TEST(CarriedFirmware, TheBuiltInImageIsModuleFirmwareOfItsVersion) {
    // The carried image must pass the same checks the tests above define, and its version text
    // must parse.
    EXPECT_TRUE(vtbio_firmware_image_valid(g_firmware_data_vt209, g_firmware_length_vt209));
    uint8_t major = 0, minor = 0, patch = 0, build = 0;
    ASSERT_EQ(vtbio_parse_ver_string(g_firmware_version_vt209, &major, &minor, &patch, &build), 1);
    // The fixed length and layout checks below apply only when g_firmware_is_standin_vt209 is set;
    // an image built with --image stops here.
    if (!g_firmware_is_standin_vt209) return;
    // The stand-in: the vendor image's length and version, the version text
    // right after the magic.
    EXPECT_EQ(g_firmware_length_vt209, 188952u);
    EXPECT_STREQ(g_firmware_version_vt209, "V3.1.69_01|");
    const size_t n = std::strlen(g_firmware_version_vt209);
    // Comparing n + 1 bytes also requires the terminating NUL to follow the text directly after
    // the magic.
    EXPECT_EQ(std::memcmp(g_firmware_data_vt209 + VTBIO_FIRMWARE_MAGIC_SIZE, g_firmware_version_vt209, n + 1), 0);
}

// ---- The generator ----

class Generator : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array, and
        // folder copies the name it creates.
        char pattern[] = "/tmp/vt-fwembed-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        // Only the files these tests write are removed, so that rmdir can delete the now empty
        // folder.
        for (const char* name : {"image.bin", "a.cpp", "b.cpp"}) std::remove((folder + "/" + name).c_str());
        rmdir(folder.c_str());
    }

    // Runs the generator; its exit status.
    int run(const std::vector<std::string>& args) const {
        // The child sends stderr to /dev/null and execs VT_FWEMBED with its own path as argv[0];
        // exit 126 means the redirect failed and 127 means execv failed.
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(VT_FWEMBED));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // The generator's complaints are expected here.
            if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
            execv(VT_FWEMBED, argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal gives -1, which no test expects, so a crash never counts as
        // success or as a reported refusal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string path(const char* name) const { return folder + "/" + name; }
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void writeImage(const std::vector<uint8_t>& bytes) const {
        std::ofstream(path("image.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::string folder;
};

TEST_F(Generator, TheStandInIsTheSameAtEveryBuild) {
    // Running twice with the same arguments into two files and comparing them shows that the
    // output depends on nothing but those arguments.
    ASSERT_EQ(run({"--out", path("a.cpp"), "--version", "V3.1.69_01|", "--standin", "188952"}), 0);
    ASSERT_EQ(run({"--out", path("b.cpp"), "--version", "V3.1.69_01|", "--standin", "188952"}), 0);
    const std::string a = read(path("a.cpp"));
    EXPECT_EQ(a, read(path("b.cpp")));
    EXPECT_NE(a.find("g_firmware_length_vt209 = 188952;"), std::string::npos);
    EXPECT_NE(a.find("g_firmware_is_standin_vt209 = true;"), std::string::npos);
    EXPECT_NE(a.find("0x6f,0x00,0x40,0x02,0x44,0x55,0x52,0x4f,0x56,0x33"), std::string::npos);
}

TEST_F(Generator, AVendorImageIsCarriedByteForByte) {
    std::vector<uint8_t> image(VTBIO_FIRMWARE_MAGIC, VTBIO_FIRMWARE_MAGIC + VTBIO_FIRMWARE_MAGIC_SIZE);
    image.insert(image.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x01});
    writeImage(image);
    // The image is the magic followed by five bytes; since the expected length is 13, the magic
    // here is eight bytes long.
    ASSERT_EQ(run({"--out", path("a.cpp"), "--version", "V3.1.70_02|", "--image", path("image.bin")}), 0);
    const std::string source = read(path("a.cpp"));
    EXPECT_NE(source.find("g_firmware_version_vt209[] = \"V3.1.70_02|\";"), std::string::npos);
    EXPECT_NE(source.find("g_firmware_length_vt209 = 13;"), std::string::npos);
    EXPECT_NE(source.find("g_firmware_is_standin_vt209 = false;"), std::string::npos);
    // The emitted array lists each byte as lowercase hex with a trailing comma, the magic first
    // and then the five added bytes unchanged.
    EXPECT_NE(source.find("0x6f,0x00,0x40,0x02,0x44,0x55,0x52,0x4f,0xde,0xad,0xbe,0xef,0x01,"), std::string::npos);
}

// Nothing that is no module firmware, or whose version does not read, gets
// into a build.
TEST_F(Generator, NoSourceForAnImageOrVersionTheDriverWouldRefuse) {
    // One hundred bytes of 0x11 have no magic, so the generator must refuse them with status 1.
    std::vector<uint8_t> noMagic(100, 0x11);
    writeImage(noMagic);
    EXPECT_EQ(run({"--out", path("a.cpp"), "--version", "V3.1.69_01|", "--image", path("image.bin")}), 1);
    EXPECT_EQ(run({"--out", path("a.cpp"), "--version", "V3.1.69_01|", "--image", path("missing.bin")}), 1);
    // "V3.1.69|" has no _build field, so the version text fails to parse and is refused like a bad
    // image.
    EXPECT_EQ(run({"--out", path("a.cpp"), "--version", "V3.1.69|", "--standin", "1000"}), 1);
    // A length of 4 is shorter than the eight-byte magic; this one and 2000000 must both be
    // refused with status 1.
    EXPECT_EQ(run({"--out", path("a.cpp"), "--version", "V3.1.69_01|", "--standin", "4"}), 1);
    EXPECT_EQ(run({"--out", path("a.cpp"), "--version", "V3.1.69_01|", "--standin", "2000000"}), 1);
    // With neither --image nor --standin the generator exits with 2, which keeps a usage error
    // apart from a refused input.
    EXPECT_EQ(run({"--out", path("a.cpp"), "--version", "V3.1.69_01|"}), 2);
    // None of the refused runs may leave a.cpp behind, so a failed generation cannot feed a
    // partial source into a build.
    EXPECT_EQ(access(path("a.cpp").c_str(), F_OK), -1);
}

}  // namespace
