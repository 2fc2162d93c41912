// The FIDO key's message pass-through against a device that reads the
// reports of the FIDO HID layout on its own side.
#include <gtest/gtest.h>

#include "DevAPI_HIDFido.h"
#include "key_rig.h"

namespace {

using namespace keytest;

// The channel id goes in front of every report in both directions, through fidoFormat.
const Bytes kChannel{0x11, 0x22, 0x33, 0x44};
constexpr uint8_t kCommand = 0x90;

hidemu::ReportFormat fidoFormat() {
    hidemu::ReportFormat f;
    f.hostPrefix = kChannel;
    f.devicePrefix = kChannel;
    return f;
}

// Builds a message: the channel, the command byte, a 16-bit big-endian length field, then the
// data. The length field is taken as given, so it may disagree with the data.
Bytes message(uint8_t cmd, uint16_t lengthField, const Bytes& data) {
    Bytes m = kChannel;
    m.push_back(cmd);
    m.push_back(static_cast<uint8_t>(lengthField >> 8));
    m.push_back(static_cast<uint8_t>(lengthField));
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

struct FidoRig {
    FidoRig() : rig(fidoFormat()) {
        // Each request is answered under its own id with the current reply, so a test can change
        // reply between calls.
        rig.model->setHandler([this](const hidemu::Request& r) {
            hidemu::Answer a;
            a.id = r.id;
            a.frame = reply;
            return a;
        });
    }
    KeyRig rig;
    Bytes reply = pattern(100, 5);  // two reports back
};

TEST(FidoKey, MessagesTravelWithTheirChannelAndCommandByte) {
    FidoRig f;
    DevAPI_HIDFido fido(&f.rig.transport);
    // The length field says 255; the data sent is the 3 bytes there are.
    const Bytes cmd = message(kCommand, 0x00FF, {0xA1, 0xA2, 0xA3});
    std::vector<uint8_t> out(200);
    size_t len = out.size();
    ASSERT_EQ(COSRet::OK, fido.sendCommand(f.rig.handle, nullptr, cmd.data(), cmd.size(), out.data(), &len));
    // The reply comes back wrapped as a message whose length field is the real data size, 100.
    EXPECT_EQ(message(kCommand, 100, f.reply), Bytes(out.begin(), out.begin() + len));
    ASSERT_EQ(1u, f.rig.model->requests().size());
    EXPECT_EQ(kCommand, f.rig.model->requests()[0].id);
    EXPECT_EQ((Bytes{0xA1, 0xA2, 0xA3}), f.rig.model->requests()[0].frame);
    const Bytes first = f.rig.model->hostReports()[0];
    ASSERT_EQ(64u, first.size());
    // The first host report is 64 bytes. The sender replaces the length field 0x00FF with the 3
    // bytes actually sent.
    EXPECT_EQ(message(kCommand, 3, {0xA1, 0xA2, 0xA3}), Bytes(first.begin(), first.begin() + 10));

    // An empty message: a first report with length 0.
    const Bytes empty = message(kCommand, 0, {});
    // An empty reply is echoed back as an empty message.
    f.reply.clear();
    len = out.size();
    ASSERT_EQ(COSRet::OK, fido.sendCommand(f.rig.handle, nullptr, empty.data(), empty.size(), out.data(), &len));
    EXPECT_EQ(empty, Bytes(out.begin(), out.begin() + len));
    const Bytes last = f.rig.model->hostReports().back();
    EXPECT_EQ(message(kCommand, 0, {}), Bytes(last.begin(), last.begin() + 7));
    // The rest of the single report, 64 − 7 = 57 bytes, is zero.
    EXPECT_EQ(Bytes(57, 0), Bytes(last.begin() + 7, last.end()));
    f.rig.expectCleanProtocol();
}

TEST(FidoKey, OutputRuleAndRefusals) {
    FidoRig f;
    DevAPI_HIDFido fido(&f.rig.transport);
    const Bytes cmd = message(kCommand, 1, {0x01});
    size_t len = 0;
    ASSERT_EQ(COSRet::OK, fido.sendCommand(f.rig.handle, nullptr, cmd.data(), cmd.size(), nullptr, &len));
    // Worked length: the 7-byte header (channel 4, command 1, length 2) plus 100 reply bytes gives
    // 107.
    EXPECT_EQ(107u, len);
    std::vector<uint8_t> out(106, 0xEE);
    len = out.size();
    // 106 is one byte short. len keeps 106 and out is left unwritten.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, fido.sendCommand(f.rig.handle, nullptr, cmd.data(), cmd.size(), out.data(), &len));
    EXPECT_EQ(106u, len);
    EXPECT_EQ(0xEE, out[0]);

    len = out.size();
    // sendCommandEx with COSAPI_CMDSET_BINSTREAM follows the same output rule as sendCommand.
    ASSERT_EQ(COSRet::OK, fido.sendCommandEx(f.rig.handle, nullptr, COSAPI_CMDSET_BINSTREAM, cmd.data(), cmd.size(),
                                             nullptr, &len));
    const size_t sent = f.rig.model->requests().size();
    // The kind is looked at before the length; the length before sending.
    EXPECT_EQ(COSRet::NOT_SUPPORTED,
              fido.sendCommandEx(f.rig.handle, nullptr, COSAPI_CMDSET_SMODULE, cmd.data(), size_t{2}, nullptr, &len));
    // Six bytes is less than the 7-byte header, so the message is refused before it is sent.
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              fido.sendCommandEx(f.rig.handle, nullptr, COSAPI_CMDSET_BINSTREAM, cmd.data(), size_t{6}, nullptr, &len));
    EXPECT_EQ(COSRet::ARGUMENTBAD, fido.sendCommand(f.rig.handle, nullptr, cmd.data(), size_t{6}, nullptr, &len));
    // A null message, or a null length pointer, gives BASEAPI_INVALID here, not ARGUMENTBAD.
    EXPECT_EQ(COSRet::BASEAPI_INVALID, fido.sendCommand(f.rig.handle, nullptr, nullptr, size_t{7}, nullptr, &len));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, fido.sendCommand(f.rig.handle, nullptr, cmd.data(), cmd.size(), nullptr,
                                                        static_cast<size_t*>(nullptr)));
    // None of the refused calls reached the device.
    EXPECT_EQ(sent, f.rig.model->requests().size());

    uint32_t mask = 5;
    EXPECT_EQ(COSRet::OK, fido.getSupportedDevInfo(&mask));
    EXPECT_EQ(0u, mask);
    // getSupportedDevInfo needs an output pointer, and a null one is refused.
    EXPECT_EQ(COSRet::ARGUMENTBAD, fido.getSupportedDevInfo(nullptr));
    _COSAPI_DevInfo info{};
    EXPECT_EQ(COSRet::NOT_SUPPORTED, fido.getDeviceInfo(f.rig.handle, nullptr, 0, &info));
    DevAPI_HIDFido bare(nullptr);
    EXPECT_EQ(COSRet::BASEAPI_INVALID, bare.sendCommand(nullptr, nullptr, cmd.data(), cmd.size(), nullptr, &len));
    // Without a transport, both sending and initdevice are refused.
    EXPECT_EQ(COSRet::BASEAPI_INVALID, bare.initdevice(nullptr, nullptr, nullptr, 0));
}

}  // namespace
