// The key as a whole and its applications, on every channel: label, device
// information, PIN information, the security state, and the application
// life cycle.
#include <cstring>

#include "SkfSuite.h"

namespace skftest {
namespace {

const skemu::AppSetup kApp{"APP", "admin123", 10, "1234", 6};

// The fixture adds nothing to SkfTest. It only gives the device-level tests their own name, so
// they can be run on each channel below.
class SkfDevice : public SkfTest {};

TEST_P(SkfDevice, SetLabel) {
    const Bytes label32(32, 'L');
    ASSERT_EQ(COSRet::OK, api().setLabel(dev(), ctx(), label32.data(), label32.size()));
    // The command is CLA 80, INS 02, P1 P2 00 00, then a three-byte length before the data. Here
    // 32 label bytes give 00 00 20.
    EXPECT_EQ(cat({{0x80, 0x02, 0x00, 0x00, 0x00, 0x00, 0x20}, label32}), lastApdu());
    EXPECT_EQ(std::string(32, 'L'), card->label());

    // An empty label goes as an empty data field.
    const uint8_t nothing = 0;
    // The reply to instruction 02 is scripted as an empty success. This checks only the encoding
    // of a zero-length label, not how the card stores it.
    answerIns(0x02, answer({}));
    EXPECT_EQ(COSRet::OK, api().setLabel(dev(), ctx(), &nothing, 0));
    EXPECT_EQ((Bytes{0x80, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}), lastApdu());

    // The log is cleared so that sent() counts only the refused calls below. A 33-byte label is
    // over the 32-byte limit, and null data with a nonzero length are both rejected before any
    // command goes out.
    card->clearLog();
    const Bytes label33(33, 'L');
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, api().setLabel(dev(), ctx(), label33.data(), label33.size()));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().setLabel(dev(), ctx(), nullptr, 4));
    EXPECT_EQ(0u, sent());
}

TEST_P(SkfDevice, DeviceInformationKeepsTheKeysByteOrder) {
    _COSAPI_SKF_DevInfo info{};
    ASSERT_EQ(COSRet::OK, api().getDevInfo(dev(), ctx(), &info));
    // The device-information command has no data field and no expected length, only the three-byte
    // zero length.
    EXPECT_EQ((Bytes{0x80, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}), lastApdu());
    const skemu::CardConfig config;
    EXPECT_EQ(0, std::memcmp(info.Label, config.label.data(), config.label.size()));
    EXPECT_EQ(0, std::memcmp(info.SerialNumber, config.serialNumber.data(), config.serialNumber.size()));
    // The key sends its space big-endian: the record keeps it so.
    uint8_t total[4];
    std::memcpy(total, &info.TotalSpace, 4);
    // be32 of the configured space is compared with the field's raw memory. The field therefore
    // holds the key's bytes unchanged, whatever the host's byte order.
    EXPECT_EQ(be32(config.totalSpace), Bytes(total, total + 4));

    // Every byte of the record is the reply's; surplus bytes are dropped.
    Bytes reply(240);
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i);
    answerIns(0x04, answer(reply));
    ASSERT_EQ(COSRet::OK, api().getDevInfo(dev(), ctx(), &info));
    Bytes record(sizeof info);
    std::memcpy(record.data(), &info, sizeof info);
    // This comparison holds only if the record is exactly 234 bytes. Reply bytes 234 to 239 are
    // ignored.
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 234), record);

    // A shorter reply would leave bytes that came from no reply: refused,
    // the record as it was.
    answerIns(0x04, answer(Bytes(233, 0xEE)));
    // A 233-byte reply is one short of the record size.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, api().getDevInfo(dev(), ctx(), &info));
    std::memcpy(record.data(), &info, sizeof info);
    // The record still equals the earlier 240-byte reply, so a refused reply writes nothing into
    // the caller's structure.
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 234), record);
}

TEST_P(SkfDevice, PinInformation) {
    // The scripted three bytes fill, in order, the maximum retries, the remaining retries and the
    // default-PIN flag.
    answerIns(0x14, answer({5, 3, 1}));
    _COSAPI_SKF_PinInfo info{};
    ASSERT_EQ(COSRet::OK, api().getPinInfo(dev(), ctx(), 1, 0x0102, &info));
    // P2 carries the PIN type, 1 here. The handle 0x0102 goes big-endian as 01 02 after length 00
    // 00 02, and 00 03 asks for the three reply bytes.
    EXPECT_EQ((Bytes{0x80, 0x14, 0x00, 0x01, 0x00, 0x00, 0x02, 0x01, 0x02, 0x00, 0x03}), lastApdu());
    EXPECT_EQ(5, info.MaxRetryCount);
    EXPECT_EQ(3, info.RemainRetryCount);
    EXPECT_EQ(1, info.DefaultPin);

    // Replies of two, four and zero bytes are all refused. Only three bytes are accepted, and the
    // earlier values stay in place.
    for (const Bytes& wrong : {Bytes{7, 7}, Bytes{7, 7, 7, 7}, Bytes{}}) {
        answerIns(0x14, answer(wrong));
        EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, api().getPinInfo(dev(), ctx(), 0, 1, &info)) << wrong.size();
        EXPECT_EQ(5, info.MaxRetryCount);
    }

    card->clearLog();
    // Only PIN types 0 and 1 pass the local check. A null output record is refused as well.
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().getPinInfo(dev(), ctx(), 2, 1, &info));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().getPinInfo(dev(), ctx(), 1, 1, nullptr));
    EXPECT_EQ(0u, sent());

    // From the card: the retries of the application's PIN.
    card->setResponder(nullptr);
    const uint16_t app = openApp(kApp);
    // PIN type 0 on the emulated application reports the 10 retries that kApp sets. DefaultPin is
    // also expected to be 1.
    ASSERT_EQ(COSRet::OK, api().getPinInfo(dev(), ctx(), 0, app, &info));
    EXPECT_EQ(10, info.MaxRetryCount);
    EXPECT_EQ(10, info.RemainRetryCount);
    EXPECT_EQ(1, info.DefaultPin);
}

TEST_P(SkfDevice, ClearSecureState) {
    answerAll(answer({}));
    EXPECT_EQ(COSRet::OK, api().clearSecureState(dev(), ctx(), 0x0102));
    // Clearing the secure state sends only the application handle as data, with no expected
    // length.
    EXPECT_EQ((Bytes{0x80, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x02}), lastApdu());

    card->setResponder(nullptr);
    const uint16_t app = openApp(kApp);
    const Bytes pin = text("1234");
    ASSERT_EQ(COSRet::OK, api().verifyPin(dev(), ctx(), 1, app, pin.data(), pin.size()));
    ASSERT_TRUE(card->pinStatus(kApp.name, skemu::PinType::User)->verified);
    // The user PIN was verified just above. Clearing the state is expected to drop that flag on
    // the card.
    EXPECT_EQ(COSRet::OK, api().clearSecureState(dev(), ctx(), app));
    EXPECT_FALSE(card->pinStatus(kApp.name, skemu::PinType::User)->verified);
    // A handle the key does not know is its to refuse.
    EXPECT_EQ(COSRet::APP_NOT_OPEN, api().clearSecureState(dev(), ctx(), static_cast<uint16_t>(app + 100)));
}

// Instantiates every SkfDevice test once for each channel.
SKF_ON_EVERY_CHANNEL(SkfDevice);

class SkfApps : public SkfTest {
protected:
    // Builds a creation record with the same PINs and retry counts as kApp. Byte1, Byte2 and Word1
    // get distinct values so their positions in the sent block can be checked. The name must fit
    // in AppName.
    static Struct_cosAPPLICATIONINFO record(const std::string& name) {
        Struct_cosAPPLICATIONINFO info{};
        std::memcpy(info.AppName, name.data(), name.size());
        std::memcpy(info.AdminPin, "admin123", 8);
        info.AdminPinRetryCount = 10;
        std::memcpy(info.UserPin, "1234", 4);
        info.UserPinRetryCount = 6;
        info.CreateFileRights = 0xFF;
        info.Byte1 = 0xB1;
        info.Byte2 = 0xB2;
        info.Word1 = 0x1234;
        return info;
    }
};

TEST_P(SkfApps, CreateApplicationSendsTheRecord) {
    const Struct_cosAPPLICATIONINFO info = record("NEWAPP");
    // Without device authentication the key refuses.
    EXPECT_EQ(COSRet::DEV_NEED_PIN, api().createApplication(dev(), ctx(), &info));
    // The command is still sent and recorded even though the key refuses it, so its layout can be
    // checked.
    const Bytes sentApdu = lastApdu();
    // 87 bytes are 7 of header and length plus the 0x50, that is 80, data bytes.
    ASSERT_EQ(87u, sentApdu.size());
    EXPECT_EQ((Bytes{0x80, 0x20, 0x00, 0x00, 0x00, 0x00, 0x50}), Bytes(sentApdu.begin(), sentApdu.begin() + 7));
    const Bytes block(sentApdu.begin() + 7, sentApdu.end());
    // Block layout: a 32-byte name, then 16 bytes of admin PIN, a 4-byte admin retry count, 16
    // bytes of user PIN, a 4-byte user retry count and 4 bytes of rights, all zero-padded and
    // big-endian. Last come Byte1, Byte2 and Word1 as 12 34.
    EXPECT_EQ(cat({text("NEWAPP"), Bytes(26, 0)}), Bytes(block.begin(), block.begin() + 32));
    EXPECT_EQ(cat({text("admin123"), Bytes(8, 0)}), Bytes(block.begin() + 32, block.begin() + 48));
    EXPECT_EQ(be32(10), Bytes(block.begin() + 48, block.begin() + 52));
    EXPECT_EQ(cat({text("1234"), Bytes(12, 0)}), Bytes(block.begin() + 52, block.begin() + 68));
    EXPECT_EQ(be32(6), Bytes(block.begin() + 68, block.begin() + 72));
    EXPECT_EQ(be32(0xFF), Bytes(block.begin() + 72, block.begin() + 76));
    EXPECT_EQ((Bytes{0xB1, 0xB2, 0x12, 0x34}), Bytes(block.begin() + 76, block.end()));

    // Once the device is authenticated, creation succeeds. Creating the same record again gives
    // APP_EXISTS.
    ASSERT_EQ(COSRet::OK, authenticateDevice(card->devAuthKey()));
    ASSERT_EQ(COSRet::OK, api().createApplication(dev(), ctx(), &info));
    EXPECT_EQ(std::vector<std::string>{"NEWAPP"}, card->applications());
    EXPECT_EQ(COSRet::APP_EXISTS, api().createApplication(dev(), ctx(), &info));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().createApplication(dev(), ctx(), nullptr));

    // The PINs the record carried open the application.
    const Bytes name = text("NEWAPP");
    _COSAPI_SKF_AppOpenInfo opened{};
    ASSERT_EQ(COSRet::OK, api().openApplication(dev(), ctx(), name.data(), name.size(), &opened));
    // A missing handle becomes 0, so the PIN checks below would then fail rather than crash.
    const uint16_t app = card->openHandle("NEWAPP").value_or(0);
    const Bytes pin = text("1234");
    EXPECT_EQ(COSRet::OK, api().verifyPin(dev(), ctx(), 1, app, pin.data(), pin.size()));
    const Bytes admin = text("admin123");
    EXPECT_EQ(COSRet::OK, api().verifyPin(dev(), ctx(), 0, app, admin.data(), admin.size()));
}

TEST_P(SkfApps, EmptyListsReadAsOneZeroByte) {
    size_t length = 0;
    ASSERT_EQ(COSRet::OK, api().enumApplication(dev(), ctx(), nullptr, &length));
    // A length query on a key with no applications reports one byte: the single zero that ends an
    // empty list.
    EXPECT_EQ(1u, length);
    EXPECT_EQ((Bytes{0x80, 0x22, 0x00, 0x00, 0x00, 0x00, 0x00}), lastApdu());

    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    length = sizeof out;
    ASSERT_EQ(COSRet::OK, api().enumApplication(dev(), ctx(), out, &length));
    EXPECT_EQ(1u, length);
    EXPECT_EQ(0, out[0]);
    // Only the first byte is written. The second keeps its 0xEE fill.
    EXPECT_EQ(0xEE, out[1]);

    length = 0;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, api().enumApplication(dev(), ctx(), out, &length));
    // A zero-length buffer is refused, and the length is left at 0 rather than set to the needed
    // 1.
    EXPECT_EQ(0u, length);
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().enumApplication(dev(), ctx(), out, nullptr));
}

TEST_P(SkfApps, OpenAndCloseApplication) {
    ASSERT_TRUE(card->addApplication(kApp));
    const Bytes name = text(kApp.name);
    _COSAPI_SKF_AppOpenInfo info{};
    ASSERT_EQ(COSRet::OK, api().openApplication(dev(), ctx(), name.data(), name.size(), &info));
    // The name goes after length 00 00 03, followed by 00 0A asking for the ten-byte open record.
    EXPECT_EQ((Bytes{0x80, 0x26, 0x00, 0x00, 0x00, 0x00, 0x03, 'A', 'P', 'P', 0x00, 0x0A}), lastApdu());
    // The card's open information: the handle, the retries left, the counts.
    EXPECT_EQ(card->openHandle(kApp.name), info.Value);
    // Byte1 and Byte2 carry the 10 and 6 retries from kApp.
    EXPECT_EQ(10, info.Byte1);
    EXPECT_EQ(6, info.Byte2);
    const uint16_t app = static_cast<uint16_t>(info.Value);

    ASSERT_EQ(COSRet::OK, api().closeApplication(dev(), ctx(), app));
    // Closing sends the handle as two big-endian bytes.
    EXPECT_EQ(cat({{0x80, 0x28, 0x00, 0x00, 0x00, 0x00, 0x02}, be16(app)}), lastApdu());
    EXPECT_FALSE(card->openHandle(kApp.name).has_value());
    EXPECT_EQ(COSRet::APP_NOT_OPEN, api().closeApplication(dev(), ctx(), app));
    // A length of 2 sends only "AP", which names no application.
    EXPECT_EQ(COSRet::APP_NOT_FOUND, api().openApplication(dev(), ctx(), name.data(), 2, &info));

    // The reply into host integers, big-endian.
    answerIns(0x26, answer({0x00, 0x00, 0x01, 0x00, 0x02, 0x03, 0x00, 0x04, 0x00, 0x05}));
    ASSERT_EQ(COSRet::OK, api().openApplication(dev(), ctx(), name.data(), name.size(), &info));
    // Worked through the reply: 00 00 01 00 gives Value 256, the next two bytes give Byte1 2 and
    // Byte2 3, and 00 04 and 00 05 give Word1 4 and Word2 5.
    EXPECT_EQ(256u, info.Value);
    EXPECT_EQ(2, info.Byte1);
    EXPECT_EQ(3, info.Byte2);
    EXPECT_EQ(4, info.Word1);
    EXPECT_EQ(5, info.Word2);
    // Only exactly ten bytes fill the record.
    for (size_t n : {9, 11}) {
        // Nine and eleven bytes are both refused, and Value stays at 256 from the last accepted
        // reply.
        answerIns(0x26, answer(Bytes(n, 0x77)));
        EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, api().openApplication(dev(), ctx(), name.data(), name.size(), &info))
            << n;
        EXPECT_EQ(256u, info.Value);
    }
    // An empty name goes as an empty data field; a missing one is refused,
    // also with a length of 0.
    answerIns(0x26, answer(Bytes(10, 0)));
    const uint8_t nothing = 0;
    EXPECT_EQ(COSRet::OK, api().openApplication(dev(), ctx(), &nothing, 0, &info));
    // The empty name still sends the 00 0A expected length after its zero data length.
    EXPECT_EQ((Bytes{0x80, 0x26, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A}), lastApdu());
    card->clearLog();
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().openApplication(dev(), ctx(), nullptr, 3, &info));
    // Unlike the one-byte pointer with length 0 above, a null pointer is refused even with a
    // length of 0.
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().openApplication(dev(), ctx(), nullptr, 0, &info));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().openApplication(dev(), ctx(), name.data(), name.size(), nullptr));
    EXPECT_EQ(0u, sent());
}

TEST_P(SkfApps, DeleteApplication) {
    ASSERT_TRUE(card->addApplication(kApp));
    const Bytes name = text(kApp.name);
    // Unlike opening, deleting refuses a zero-length name before sending anything.
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().deleteApplication(dev(), ctx(), name.data(), 0));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().deleteApplication(dev(), ctx(), nullptr, 3));
    EXPECT_EQ(0u, sent());

    EXPECT_EQ(COSRet::DEV_NEED_PIN, api().deleteApplication(dev(), ctx(), name.data(), name.size()));
    ASSERT_EQ(COSRet::OK, authenticateDevice(card->devAuthKey()));
    ASSERT_EQ(COSRet::OK, api().deleteApplication(dev(), ctx(), name.data(), name.size()));
    // Deletion sends just the name, with no expected length.
    EXPECT_EQ(cat({{0x80, 0x24, 0x00, 0x00, 0x00, 0x00, 0x03}, name}), lastApdu());
    EXPECT_TRUE(card->applications().empty());
    EXPECT_EQ(COSRet::APP_NOT_FOUND, api().deleteApplication(dev(), ctx(), name.data(), name.size()));
}

// Instantiates every SkfApps test once for each channel.
SKF_ON_EVERY_CHANNEL(SkfApps);

}  // namespace
}  // namespace skftest
