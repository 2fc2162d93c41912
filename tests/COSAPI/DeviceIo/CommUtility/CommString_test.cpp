/*
 * Unit tests for the CommUtility string and binary helpers: hex encoding and decoding, space
 * trimming, XOR, in-place byte reversal and the endianness probe. Every sized call takes a length
 * pointer that carries the capacity in and the length out. Most checks are table-driven: each row
 * loads the capacity, makes one call, then compares the return code, the length left behind and,
 * where given, the leading output bytes. A null output pointer acts as a size query, and a length
 * that is too small is rejected.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CommBinOp.h"
#include "CommString.h"

namespace {

// One decoding row. The fields are the input text, whether the output pointer is passed as null,
// the capacity loaded into the length, the expected code, the length expected after the call, and
// the expected leading bytes; when the bytes are empty they are not compared.
struct String2HexCase {
    const char* text;
    bool nullOut;
    size_t capacity;
    CommRet expect;
    size_t expectLength;
    std::vector<unsigned char> expectBytes;
};

// Rows with an empty string, an odd-length string ("abc") or a non-hex digit are rejected with the
// length left at 8. A null output with capacity 0 still reports 2, which is half of "00ff"'s four
// digits. A capacity of 1 gives BUFFER_TOO_SMALL with the length left at 1. Both letter cases
// decode.
TEST(CommString, String2HexTable) {
    const String2HexCase cases[] = {
        {"0a1B", false, 8, CommRet::OK, 2, {0x0A, 0x1B}},
        {"", false, 8, CommRet::ARGUMENT_BAD, 8, {}},
        {"abc", false, 8, CommRet::ARGUMENT_BAD, 8, {}},
        {"0g", false, 8, CommRet::ARGUMENT_BAD, 8, {}},
        {"00ff", true, 0, CommRet::OK, 2, {}},
        {"00ff", false, 1, CommRet::BUFFER_TOO_SMALL, 1, {}},
        {"00ff", false, 2, CommRet::OK, 2, {0x00, 0xFF}},
        {"DeadBEEF", false, 4, CommRet::OK, 4, {0xDE, 0xAD, 0xBE, 0xEF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char out[8] = {};
        size_t length = c.capacity;
        EXPECT_EQ(c.expect, CommUtil_String2Hex(c.text, c.nullOut ? nullptr : out, &length));
        EXPECT_EQ(c.expectLength, length);
        // Failed calls and size queries leave nothing defined to compare, so those rows carry no
        // expected bytes.
        if (!c.expectBytes.empty()) {
            EXPECT_EQ(c.expectBytes, std::vector<unsigned char>(out, out + c.expectBytes.size()));
        }
    }
    size_t length = 4;
    unsigned char out[4];
    // A null length pointer and a null input string are both rejected before any conversion.
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_String2Hex("00", out, nullptr));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_String2Hex(nullptr, out, &length));
}

// With "11zz33", the first pair has already been written when "zz" fails. The length keeps the
// caller's capacity of 3 rather than a count of decoded bytes.
TEST(CommString, String2HexStopsAtBadPairKeepingEarlierBytes) {
    unsigned char out[3] = {0, 0, 0};
    size_t length = 3;
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_String2Hex("11zz33", out, &length));
    EXPECT_EQ(0x11, out[0]);
    EXPECT_EQ(3u, length);
}

struct Hex2StringCase {
    // Chooses the letter case of the produced digits.
    int32_t flag;
    size_t capacity;
    CommRet expect;
    const char* text;
    size_t expectLength;
};

// Of the flag values tried, only 1 and 0x101 produce uppercase; 0, 2 and -1 produce lowercase. The
// required length of 5 is two bytes at two digits each plus the terminator. A capacity of 4 is one
// short, so the call returns BUFFER_TOO_SMALL and leaves the length at 4.
TEST(CommString, Hex2StringTable) {
    const unsigned char data[] = {0xAB, 0x01};
    const Hex2StringCase cases[] = {
        {0, 5, CommRet::OK, "ab01", 5},
        {1, 5, CommRet::OK, "AB01", 5},
        {0x101, 5, CommRet::OK, "AB01", 5},
        {2, 5, CommRet::OK, "ab01", 5},
        {-1, 5, CommRet::OK, "ab01", 5},
        {0, 4, CommRet::BUFFER_TOO_SMALL, nullptr, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        // The buffer is prefilled with 'x' so that the string comparison proves a terminator was
        // written after the fourth digit.
        char out[8] = "xxxxxxx";
        size_t length = c.capacity;
        EXPECT_EQ(c.expect, CommUtil_Hex2String(data, sizeof data, out, &length, c.flag));
        EXPECT_EQ(c.expectLength, length);
        if (c.text) {
            EXPECT_STREQ(c.text, out);
        }
    }
    size_t length = 0;
    EXPECT_EQ(CommRet::OK, CommUtil_Hex2String(data, sizeof data, nullptr, &length, 0));
    EXPECT_EQ(5u, length);
    char out[8];
    length = 8;
    // A zero data length, null data and a null length pointer are each rejected.
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Hex2String(data, 0, out, &length, 0));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Hex2String(nullptr, 2, out, &length, 0));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Hex2String(data, 2, out, nullptr, 0));
}

TEST(CommString, HexRoundTripAllByteValues) {
    unsigned char bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i);
    // 256 bytes need 512 digits plus a terminator, so 513 is the exact size.
    char text[513];
    size_t textLength = sizeof text;
    ASSERT_EQ(CommRet::OK, CommUtil_Hex2String(bytes, 256, text, &textLength, 1));
    unsigned char back[256];
    size_t backLength = sizeof back;
    ASSERT_EQ(CommRet::OK, CommUtil_String2Hex(text, back, &backLength));
    EXPECT_EQ(0, std::memcmp(bytes, back, 256));
}

// Only the ' ' character is removed, wherever it appears, and the string is compacted in place.
// Tabs survive, an all-space string becomes empty with OK, and an empty or null input is rejected.
TEST(CommString, TrimRemovesEverySpaceOnly) {
    struct {
        const char* in;
        CommRet expect;
        const char* out;
    } cases[] = {
        {" a b ", CommRet::OK, "ab"},
        {"   ", CommRet::OK, ""},
        {"a\tb c", CommRet::OK, "a\tbc"},
        {"", CommRet::ARGUMENT_BAD, ""},
    };
    for (const auto& c : cases) {
        std::string buffer(c.in);
        // The call rewrites its argument, so the input is copied into a mutable, terminated
        // buffer.
        std::vector<char> text(buffer.begin(), buffer.end());
        text.push_back('\0');
        EXPECT_EQ(c.expect, CommUtil_TrimString(text.data()));
        EXPECT_STREQ(c.out, text.data());
    }
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_TrimString(nullptr));
}

// Worked values: 0xFF^0x0F = 0xF0 and 0xAA^0x55 = 0xFF. A capacity of 3 below the input length of
// 4 is rejected with the length left unchanged. Unequal input lengths are rejected. Two empty
// inputs succeed and report 0. A null operand is rejected.
TEST(CommBinOp, XorLengthRules) {
    const unsigned char a[4] = {0xFF, 0x00, 0x0F, 0xAA};
    const unsigned char b[4] = {0x0F, 0x00, 0xFF, 0x55};
    unsigned char out[4] = {};
    size_t length = 3;
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_XorData(a, 4, b, 4, out, &length));
    EXPECT_EQ(3u, length);
    length = 4;
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_XorData(a, 4, b, 3, out, &length));
    EXPECT_EQ(CommRet::OK, CommUtil_XorData(a, 4, b, 4, out, &length));
    EXPECT_EQ(4u, length);
    const unsigned char expect[4] = {0xF0, 0x00, 0xF0, 0xFF};
    EXPECT_EQ(0, std::memcmp(expect, out, 4));
    length = 9;
    EXPECT_EQ(CommRet::OK, CommUtil_XorData(a, 0, b, 0, out, &length));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_XorData(a, 4, nullptr, 4, out, &length));
}

TEST(CommBinOp, ReverseAndEndianness) {
    unsigned char three[3] = {1, 2, 3};
    CommUtil_ReverseData(three, 3);
    EXPECT_EQ((std::vector<unsigned char>{3, 2, 1}), std::vector<unsigned char>(three, three + 3));
    unsigned char four[4] = {1, 2, 3, 4};
    CommUtil_ReverseData(four, 4);
    EXPECT_EQ((std::vector<unsigned char>{4, 3, 2, 1}), std::vector<unsigned char>(four, four + 4));
    unsigned char one[1] = {7};
    CommUtil_ReverseData(one, 1);
    EXPECT_EQ(7, one[0]);
    // A null pointer with a nonzero length must return without touching memory. The endianness
    // check expects a little-endian host.
    CommUtil_ReverseData(nullptr, 5);
    EXPECT_EQ(1, CommUtil_IsLittleEndian());
}

}  // namespace
