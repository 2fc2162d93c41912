// How the key reads its command APDUs: always the extended form, the body
// chosen by INS.
#include <gtest/gtest.h>

#include "Apdu.h"
#include "CardFixture.h"

namespace hostkey {
namespace {

using skemu::Body;
using skemu::parseCommand;

// Seven bytes with zero in Lc/Le are ambiguous. A command whose body is Le reads them as Le 0 with
// no data; one whose body is Data reads them as empty data with no Le.
TEST(ApduParse, LeAloneAndEmptyDataAreOneEncodingReadByTheCommand) {
    const Bytes seven = {0x80, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    auto asLe = parseCommand(seven, Body::Le);
    ASSERT_TRUE(asLe.command);
    EXPECT_TRUE(asLe.command->data.empty());
    ASSERT_TRUE(asLe.command->le);
    EXPECT_EQ(*asLe.command->le, 0);

    auto asData = parseCommand(seven, Body::Data);
    ASSERT_TRUE(asData.command);
    EXPECT_TRUE(asData.command->data.empty());
    EXPECT_FALSE(asData.command->le);
}

TEST(ApduParse, FormsAndTheirLengths) {
    struct Case {
        Bytes apdu;
        Body body;
        uint16_t sw;
        size_t dataSize;
        int le;  // -1: none
    };
    // All forms are extended. In form 2, 00 10 00 gives Le 0x1000. In form 4, Lc 0002 and data are
    // followed by a two-byte Le of 3. An Lc past the end, a lone trailing byte, a short-form Lc, a
    // two-byte tail or a bare three-byte header all give 6700.
    const Case cases[] = {
        {{0x80, 0x50, 0x00, 0x00}, Body::Le, 0x9000, 0, -1},                          // form 1
        {{0x80, 0x50, 0x00, 0x00, 0x00, 0x10, 0x00}, Body::Le, 0x9000, 0, 0x1000},    // form 2
        {{0x80, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x02}, Body::Data, 0x9000, 2, -1},  // form 3
        {{0x80, 0x14, 0x00, 0x01, 0x00, 0x00, 0x02, 0x01, 0x02, 0x00, 0x03}, Body::Data, 0x9000, 2, 3},  // form 4
        {{0x80, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02}, Body::Data, 0x6700, 0, -1},  // Lc past the end
        {{0x80, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x02, 0x00}, Body::Data, 0x6700, 0, -1},  // 1 byte after
        {{0x80, 0x1C, 0x00, 0x00, 0x02, 0x01, 0x02}, Body::Data, 0x6700, 0, -1},  // short form Lc
        {{0x80, 0x50, 0x00, 0x00, 0x00, 0x08}, Body::Le, 0x6700, 0, -1},
        {{0x80, 0x50, 0x00}, Body::Le, 0x6700, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(skemu::toHex(c.apdu));
        auto p = parseCommand(c.apdu, c.body);
        // For an error case, only the absence of a command and the status word count; dataSize and
        // le are not checked.
        if (c.sw != 0x9000) {
            EXPECT_FALSE(p.command);
            EXPECT_EQ(p.sw, c.sw);
            continue;
        }
        ASSERT_TRUE(p.command);
        EXPECT_EQ(p.command->data.size(), c.dataSize);
        EXPECT_EQ(p.command->le.has_value(), c.le >= 0);
        if (c.le >= 0) {
            EXPECT_EQ(*p.command->le, c.le);
        }
    }
}

TEST(ApduParse, ThreeHundredDataBytesTakeTheExtendedLength) {
    const Bytes data(300, 0x5A);
    // 300 bytes is 0x012C, so the header ends 00 01 2C.
    const Bytes apdu = skemu::encodeCommand(0x80, 0x3A, 0, 0, data, true, std::nullopt);
    EXPECT_EQ(Bytes(apdu.begin(), apdu.begin() + 7), (Bytes{0x80, 0x3A, 0x00, 0x00, 0x00, 0x01, 0x2C}));
    auto p = parseCommand(apdu, Body::Data);
    ASSERT_TRUE(p.command);
    EXPECT_EQ(p.command->data, data);
}

class CardDispatch : public CardTest {};

TEST_F(CardDispatch, ClassesAndInstructionsTheKeyDoesNotKnow) {
    // With class 80, INS 99 gives 6D00. Class 00 gives 6E00 even for INS 04, which works under
    // class 80.
    EXPECT_EQ(host.send({0x80, 0x99, 0x00, 0x00}).sw, 0x6D00);
    EXPECT_EQ(host.send(withLe(0x00, 0x04, 0, 0, 0)).sw, 0x6E00);
    // The PIN change comes only with secure messaging.
    EXPECT_EQ(host.send(withData(0x80, 0x16, 0, 1, Bytes(38, 0))).sw, 0x6E00);
    // Two bytes are too short for any form, so the result is 6700.
    EXPECT_EQ(host.send({0x80, 0x04}).sw, 0x6700);
}

// A failed command is logged too: INS 28 with data 0102 ends in 698A and still takes the second
// entry.
TEST_F(CardDispatch, EveryCommandIsLoggedWithItsStatus) {
    host.send(withLe(0x80, 0x04, 0, 0, 0));
    host.send(withData(0x80, 0x28, 0, 0, be16(0x0102)));
    const auto log = card->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].command.ins, 0x04);
    EXPECT_EQ(log[0].sw, 0x9000);
    EXPECT_EQ(log[1].command.data, (Bytes{0x01, 0x02}));
    EXPECT_EQ(log[1].sw, 0x698A);
}

}  // namespace
}  // namespace hostkey
