// The smart keys' device operations against the emulated key: the device
// information read from the key's 234-byte block, the clear with the guard
// block, and the raw pass-through.
#include <gtest/gtest.h>

#include <cstring>

#include "DevAPI_SKFUKey.h"
#include "DevAPI_SKFUartUKey.h"
#include "KeyRig.h"
#include "SKFAPI_SKFUKey.h"

using keytest::Bytes;
using keytest::WbfKeyRig;

namespace {

skemu::CardConfig cardWithVersion() {
    skemu::CardConfig config;
    config.serialNumber = "VT209SK-SERIAL-0042";
    config.firmwareVersion[0] = 0x12;
    config.firmwareVersion[1] = 0x34;
    return config;
}

size_t commandsWithIns(const skemu::SmartKeyCard& card, uint8_t ins) {
    size_t n = 0;
    for (const Bytes& apdu : card.apdus()) n += apdu.size() > 1 && apdu[0] == 0x80 && apdu[1] == ins;
    return n;
}

}  // namespace

// The device interface fills only the fields its mask names, while the smart-key interface reads
// the whole block into its own structure; the last two checks compare the two results byte for
// byte.
TEST(SKFKeyDevice, SerialAndVersionComeFromTheDeviceInformationBlock) {
    WbfKeyRig rig(false, cardWithVersion());
    ASSERT_TRUE(rig.connected());
    DevAPI_SKFUKey dev(&rig.transport);
    _COSAPI_DevInfo info{};
    ASSERT_EQ(COSRet::OK, dev.getDeviceInfo(rig.dev(), rig.ctx(), COSAPI_DEVINFO_SERIALNUMBER |
                                                                      COSAPI_DEVINFO_FIRMWAREVERSION,
                                            &info));
    // The key's own serial field, zero-padded to 32 bytes.
    uint8_t serial[32] = {};
    // Only the 19 characters are copied and the rest of the array stays zero, so the 32-byte
    // comparison also checks the key's zero padding.
    std::memcpy(serial, "VT209SK-SERIAL-0042", 19);
    EXPECT_EQ(0, std::memcmp(serial, info.pbSerialNumber, 32));
    // The version is compared through its four bytes in memory: the two configured bytes 12 34,
    // then two zero bytes.
    uint8_t version[4];
    std::memcpy(version, &info.firmwareVersion, 4);
    EXPECT_EQ((Bytes{0x12, 0x34, 0x00, 0x00}), Bytes(version, version + 4));

    // The smart-key interface reads the same block whole: both agree.
    SKFAPI_SKFUKey skf(&rig.transport);
    _COSAPI_SKF_DevInfo block{};
    ASSERT_EQ(COSRet::OK, skf.getDevInfo(rig.dev(), rig.ctx(), &block));
    EXPECT_EQ(0, std::memcmp(block.SerialNumber, info.pbSerialNumber, 32));
    // Only the two configured version bytes are compared against the block's version field.
    EXPECT_EQ(0, std::memcmp(&block.FirmwareVersion, version, 2));
}

TEST(SKFKeyDevice, MasksDecideWhatIsWrittenAndWhatIsSent) {
    WbfKeyRig rig(false, cardWithVersion());
    DevAPI_SKFUKey dev(&rig.transport);
    uint32_t supported = 0;
    ASSERT_EQ(COSRet::OK, dev.getSupportedDevInfo(&supported));
    // The supported mask is checked against a literal value, and a null out pointer is refused
    // with ARGUMENTBAD.
    EXPECT_EQ(0x129818u, supported);
    EXPECT_EQ(COSRet::ARGUMENTBAD, dev.getSupportedDevInfo(nullptr));

    struct Case {
        uint32_t mask;
        COSRet result;
        size_t sent;  // device-information commands
        uint32_t capacity, first, press, press2;
    };
    // Each field starts as 0xEE bytes, so a field the mask did not ask for must still read
    // 0xEEEEEEEE after the call.
    const uint32_t U = 0xEEEEEEEE;  // left untouched
    // A zero mask still sends one device-information command but fills no field. Either
    // press-count bit fills both press counts. Unsupported bits, including a supported bit
    // combined with an unsupported one, are refused with NOT_SUPPORTED before any command is sent.
    const Case cases[] = {
        {0, COSRet::OK, 1, U, U, U, U},
        {COSAPI_DEVINFO_PRESSCOUNT, COSRet::OK, 1, U, U, 8, 10},
        {COSAPI_DEVINFO_PRESSCOUNT_ALT, COSRet::OK, 1, U, U, 8, 10},
        {COSAPI_DEVINFO_RECORDCAPACITY | COSAPI_DEVINFO_FIRSTRECORDINDEX, COSRet::OK, 1, 10, 0, U, U},
        {COSAPI_DEVINFO_PRODUCTID, COSRet::NOT_SUPPORTED, 0, U, U, U, U},
        {COSAPI_DEVINFO_SERIALNUMBER | COSAPI_DEVINFO_CHIPID, COSRet::NOT_SUPPORTED, 0, U, U, U, U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // The card's log is cleared for each row, so commandsWithIns counts only the commands of
        // this one call.
        rig.card->clearLog();
        _COSAPI_DevInfo info;
        std::memset(&info, 0xEE, sizeof info);
        EXPECT_EQ(c.result, dev.getDeviceInfo(rig.dev(), rig.ctx(), c.mask, &info));
        EXPECT_EQ(c.sent, commandsWithIns(*rig.card, 0x04));
        EXPECT_EQ(c.capacity, info.recordCapacity);
        EXPECT_EQ(c.first, info.firstRecordIndex);
        EXPECT_EQ(c.press, info.enrollPressCount);
        EXPECT_EQ(c.press2, info.enrollPressCount2);
    }
    // A null info pointer is refused even when the mask is zero.
    EXPECT_EQ(COSRet::ARGUMENTBAD, dev.getDeviceInfo(rig.dev(), rig.ctx(), 0, nullptr));
    // A device built on a null transport returns BASEAPI_INVALID for both the read and the clear.
    DevAPI_SKFUKey none(nullptr);
    _COSAPI_DevInfo info{};
    EXPECT_EQ(COSRet::BASEAPI_INVALID, none.getDeviceInfo(rig.dev(), rig.ctx(), 0, &info));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, none.clearCOS(rig.dev(), rig.ctx()));
}

TEST(SKFKeyDevice, ShortDeviceInformationIsRefusedForTheFieldsItCannotFill) {
    WbfKeyRig rig(false);
    // The responder answers INS 0x04 with 200 data bytes and 9000, which is short of the 234-byte
    // block. It returns nullopt for every other command.
    rig.card->setResponder([](const Bytes& apdu) -> std::optional<Bytes> {
        if (apdu.size() > 1 && apdu[1] == 0x04) {
            Bytes reply(200, 0x5A);  // ends before the firmware version
            reply.push_back(0x90);
            reply.push_back(0x00);
            return reply;
        }
        return std::nullopt;
    });
    DevAPI_SKFUKey dev(&rig.transport);
    _COSAPI_DevInfo info{};
    // The firmware version lies past the 200 bytes, so it fails with RECEIVE_DATA_INVALID and the
    // zeroed field stays 0. The record capacity, which lies inside the short reply, still reads as
    // 10.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID,
              dev.getDeviceInfo(rig.dev(), rig.ctx(), COSAPI_DEVINFO_FIRMWAREVERSION, &info));
    EXPECT_EQ(0u, info.firmwareVersion);
    EXPECT_EQ(COSRet::OK, dev.getDeviceInfo(rig.dev(), rig.ctx(), COSAPI_DEVINFO_RECORDCAPACITY, &info));
    EXPECT_EQ(10u, info.recordCapacity);
}

TEST(SKFKeyDevice, ClearWipesApplicationsAndFingersWhereTheKeyHasIt) {
    WbfKeyRig rig(false);
    ASSERT_TRUE(rig.card->addApplication({"APP1", "admin123", 10, "user1234", 10}));
    rig.sensor->addFinger(3, Bytes(32, 0x33));
    DevAPI_SKFUKey dev(&rig.transport);
    ASSERT_EQ(COSRet::OK, dev.clearCOS(rig.dev(), rig.ctx()));
    EXPECT_TRUE(rig.card->applications().empty());
    EXPECT_TRUE(rig.sensor->fingers().empty());
    // The key checked the guard block it carried (a wrong one is 6982).
    EXPECT_EQ(0x9000, rig.card->log().back().sw);

    // On the bridged key the clear returns NOT_SUPPORTED before any APDU reaches the card.
    WbfKeyRig bridged(true);
    DevAPI_SKFUartUKey uart(&bridged.transport);
    EXPECT_EQ(COSRet::NOT_SUPPORTED, uart.clearCOS(bridged.dev(), bridged.ctx()));
    EXPECT_TRUE(bridged.card->apdus().empty());
}

TEST(SKFKeyDevice, PassThroughHandsBackTheRawAnswer) {
    WbfKeyRig rig(false);
    DevAPI_SKFUKey dev(&rig.transport);
    // A raw 7-byte command whose last byte asks for 8 bytes.
    const Bytes getRandom = {0x80, 0x50, 0x00, 0x00, 0x00, 0x00, 0x08};
    // A null output buffer with n = 0 acts as a size query: it returns OK and sets n to the full
    // answer length.
    size_t n = 0;
    ASSERT_EQ(COSRet::OK, dev.sendCommand(rig.dev(), rig.ctx(), getRandom.data(), getRandom.size(),
                                          static_cast<uint8_t*>(nullptr), &n));
    EXPECT_EQ(10u, n);  // 8 random bytes and the status word, unmapped
    uint8_t out[16];
    // A 9-byte buffer is one byte short of the 10-byte answer. The call returns BUFFER_TOO_SMALL
    // and the length stays at 9.
    size_t shortLen = 9;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL,
              dev.sendCommand(rig.dev(), rig.ctx(), getRandom.data(), getRandom.size(), out, &shortLen));
    EXPECT_EQ(9u, shortLen);
    size_t len = sizeof out;
    ASSERT_EQ(COSRet::OK, dev.sendCommand(rig.dev(), rig.ctx(), getRandom.data(), getRandom.size(), out, &len));
    EXPECT_EQ(10u, len);
    // The status word 9000 is kept in the last two bytes rather than stripped.
    EXPECT_EQ(0x90, out[8]);
    EXPECT_EQ(0x00, out[9]);
    // A null command or a null length pointer is reported as BASEAPI_INVALID, not ARGUMENTBAD.
    EXPECT_EQ(COSRet::BASEAPI_INVALID, dev.sendCommand(rig.dev(), rig.ctx(), static_cast<const uint8_t*>(nullptr),
                                                       size_t{0}, out, &len));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, dev.sendCommand(rig.dev(), rig.ctx(), getRandom.data(), getRandom.size(), out,
                                                       static_cast<size_t*>(nullptr)));
}
