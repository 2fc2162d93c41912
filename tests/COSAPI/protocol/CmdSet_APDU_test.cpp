/*
 * Checks how each APDU command set serialises the four ISO 7816 command cases. A table pairs a set
 * factory with a compose call, the expected result and the expected bytes. Each row is serialised
 * twice: first with a null buffer to learn the size, then into a large prefilled buffer, and the
 * two answers must agree. Further tests cover a short buffer, a null length pointer, and how a
 * later compose picks the case that gets written.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "CmdSet_UKey.h"
#include "CmdSet_UKeyEx.h"
#include "CmdSet_UKeyEx2.h"
#include "CmdSet_UKeyEx_LittleEndian.h"
#include "CmdSet_UartUKeyEx.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;
using framingtest::concat;
using framingtest::hex;

// Three data bytes, giving Lc = 3 in cases 3 and 4.
const Bytes kThree = hex("A1 A2 A3");

// Returns a factory rather than a set, so every row builds a fresh set and no fields carry over
// from earlier rows.
template <typename Set>
std::function<std::unique_ptr<CmdSet_APDU>()> make() {
    return [] { return std::make_unique<Set>(); };
}

// `what` labels the row through SCOPED_TRACE; `bytes` stays empty for rows whose expected result
// is a refusal.
struct Case {
    const char* what;
    std::function<std::unique_ptr<CmdSet_APDU>()> set;
    std::function<void(CmdSet_APDU&)> compose;
    COSRet expected;
    Bytes bytes;
};

void case1(CmdSet_APDU& s) { s.compose(0x80, 0xCA, 0x00, 0x00); }
// Le of 0x100 fits the extended forms but not the short one, which refuses it in the "short Le of
// 256" row.
void case2(CmdSet_APDU& s) { s.compose(0x80, 0xCA, 0x01, 0x02, size_t{0x100}); }
void case3(CmdSet_APDU& s) { s.compose(0x80, 0xCA, 0x01, 0x02, kThree.data(), kThree.size()); }
// Le 0 is written as 00 00 in extended form and as a single 00 in short form.
void case4(CmdSet_APDU& s) { s.compose(0x80, 0xCA, 0x01, 0x02, kThree.data(), kThree.size(), size_t{0}); }

TEST(CmdSet_APDU, SerialisedForms) {
    // 0x0102 bytes gives two length bytes that differ, which shows their order: 02 01 in the
    // little-endian form.
    const Bytes big(0x0102, 0x3C);
    // 0xFFFF is the largest extended Lc, written 00 FF FF.
    const Bytes longest(0xFFFF, 0x11);
    const Case cases[] = {
        // Extended: 00 and two bytes high first; Le of case 4 without 00.
        {"ex case 1", make<CmdSet_UKeyEx>(), case1, COSRet::OK, hex("80 CA 00 00")},
        {"ex case 2", make<CmdSet_UKeyEx>(), case2, COSRet::OK, hex("80 CA 01 02 00 01 00")},
        {"ex case 3", make<CmdSet_UKeyEx>(), case3, COSRet::OK, hex("80 CA 01 02 00 00 03 A1 A2 A3")},
        {"ex case 4", make<CmdSet_UKeyEx>(), case4, COSRet::OK, hex("80 CA 01 02 00 00 03 A1 A2 A3 00 00")},
        {"uart case 4", make<CmdSet_UartUKeyEx>(), case4, COSRet::OK, hex("80 CA 01 02 00 00 03 A1 A2 A3 00 00")},
        {"ex2 case 2", make<CmdSet_UKeyEx2>(), case2, COSRet::OK, hex("80 CA 01 02 01 00")},
        {"ex2 case 3", make<CmdSet_UKeyEx2>(), case3, COSRet::OK, hex("80 CA 01 02 00 03 A1 A2 A3")},
        {"ex2 case 4", make<CmdSet_UKeyEx2>(), case4, COSRet::OK, hex("80 CA 01 02 00 03 A1 A2 A3 00 00")},
        {"le case 2", make<CmdSet_UKeyEx_LittleEndian>(), case2, COSRet::OK, hex("80 CA 01 02 00 00 01")},
        {"le case 3 of 0x0102 bytes", make<CmdSet_UKeyEx_LittleEndian>(),
         [&big](CmdSet_APDU& s) { s.compose(0x80, 0xCA, 1, 2, big.data(), big.size()); }, COSRet::OK,
         concat({hex("80 CA 01 02 00 02 01"), big})},
        {"le case 4", make<CmdSet_UKeyEx_LittleEndian>(),
         [](CmdSet_APDU& s) { s.compose(0x80, 0xCA, 1, 2, kThree.data(), kThree.size(), size_t{0x0201}); },
         COSRet::OK, hex("80 CA 01 02 00 03 00 A1 A2 A3 01 02")},
        {"short case 1", make<CmdSet_UKey>(), case1, COSRet::OK, hex("80 CA 00 00")},
        {"short case 2", make<CmdSet_UKey>(),
         [](CmdSet_APDU& s) { s.compose(0x00, 0x84, 0, 0, size_t{8}); }, COSRet::OK, hex("00 84 00 00 08")},
        {"short case 3", make<CmdSet_UKey>(), case3, COSRet::OK, hex("80 CA 01 02 03 A1 A2 A3")},
        {"short case 4", make<CmdSet_UKey>(), case4, COSRet::OK, hex("80 CA 01 02 03 A1 A2 A3 00")},
        {"null data is zeros", make<CmdSet_UKeyEx>(),
         [](CmdSet_APDU& s) { s.compose(0x80, 0xCA, 1, 2, nullptr, 2); }, COSRet::OK,
         hex("80 CA 01 02 00 00 02 00 00")},
        {"longest extended data", make<CmdSet_UKeyEx>(),
         [&longest](CmdSet_APDU& s) { s.compose(0, 1, 2, 3, longest.data(), longest.size()); }, COSRet::OK,
         concat({hex("00 01 02 03 00 FF FF"), longest})},
        // Lengths over their field are refused, not cut to their low bits.
        {"short Lc of 300", make<CmdSet_UKey>(),
         [&big](CmdSet_APDU& s) { s.compose(0, 1, 2, 3, big.data(), 300); }, COSRet::DATA_LEN_ERROR, {}},
        {"short Le of 256", make<CmdSet_UKey>(), case2, COSRet::DATA_LEN_ERROR, {}},
        {"extended Lc over 16 bits", make<CmdSet_UKeyEx>(),
         [](CmdSet_APDU& s) { s.compose(0, 1, 2, 3, nullptr, 0x10000); }, COSRet::DATA_LEN_ERROR, {}},
        {"extended Le over 16 bits", make<CmdSet_UKeyEx2>(),
         [](CmdSet_APDU& s) { s.compose(0, 1, 2, 3, size_t{0x10000}); }, COSRet::DATA_LEN_ERROR, {}},
        {"little-endian Le over 16 bits", make<CmdSet_UKeyEx_LittleEndian>(),
         [](CmdSet_APDU& s) { s.compose(0, 1, 2, 3, kThree.data(), 3, size_t{0x10000}); },
         COSRet::DATA_LEN_ERROR, {}},
        // A set not composed has nothing to write.
        {"fresh set", make<CmdSet_UKeyEx>(), [](CmdSet_APDU&) {}, COSRet::CMD_TYPE_INVALID, {}},
        {"fresh short set", make<CmdSet_UKey>(), [](CmdSet_APDU&) {}, COSRet::CMD_TYPE_INVALID, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CmdSet_APDU> set = c.set();
        c.compose(*set);
        size_t needed = 0;
        // The size query answers as the write does.
        ASSERT_EQ(c.expected, set->serialize(nullptr, &needed));
        // 0x10010 bytes exceeds the longest frame (0xFFFF + 7), and the 0xEE fill lets a refused
        // write be detected by an untouched first byte.
        Bytes out(0x10010, 0xEE);
        size_t n = out.size();
        ASSERT_EQ(c.expected, set->serialize(out.data(), &n));
        if (c.expected != COSRet::OK) {
            EXPECT_EQ(0xEE, out[0]);  // nothing written
            continue;
        }
        EXPECT_EQ(needed, n);
        // Trims the unused 0xEE tail so the comparison covers only the written bytes.
        out.resize(n);
        EXPECT_EQ(c.bytes, out);
    }
}

TEST(CmdSet_APDU, ShortBufferAndNullLength) {
    CmdSet_UKeyEx set;
    case4(set);
    size_t needed = 0;
    ASSERT_EQ(COSRet::OK, set.serialize(nullptr, &needed));
    // 12 = 4 header bytes + 00 + two Lc bytes + 3 data bytes + two Le bytes.
    EXPECT_EQ(12u, needed);
    Bytes out(needed, 0xEE);
    size_t n = needed - 1;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, set.serialize(out.data(), &n));
    // On BUFFER_TOO_SMALL the length is set to the size needed, and the buffer is left as filled.
    EXPECT_EQ(needed, n);
    EXPECT_EQ(Bytes(needed, 0xEE), out);
    // A null length pointer is refused even when a buffer is given.
    EXPECT_EQ(COSRet::ARGUMENTBAD, set.serialize(out.data(), nullptr));
}

// Fields of another case stay in the set but are not written.
TEST(CmdSet_APDU, LaterComposeDecidesTheForm) {
    CmdSet_UKeyEx set;
    case4(set);
    case1(set);
    // case1 sets apduCase to 1 but leaves dataLen at 3 from case4; serialize follows apduCase and
    // writes only the 4 header bytes.
    EXPECT_EQ(1u, set.apduCase);
    EXPECT_EQ(3u, set.dataLen);
    uint8_t out[16];
    size_t n = sizeof(out);
    ASSERT_EQ(COSRet::OK, set.serialize(out, &n));
    EXPECT_EQ(4u, n);
}

}  // namespace
