// The e-wallet's link-key channel against an e-wallet that checks the
// opening block with its own RSA key, and the e-wallet loader against a key
// that reads its APDUs on its own side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "DevAPI_EWalletLoader.h"
#include "DevAPI_HIDEWallet.h"
#include "EWalletModel.h"
#include "EWalletSettings.h"
#include "key_rig.h"

namespace {

using namespace keytest;

// The maker's key pair of the tests; its public half becomes the setting.
const EVP_PKEY* makerKey() {
    // Static, so the RSA pair is generated once per process. Every plug call and every settings
    // write share the same maker key.
    static hidemu::Pkey key = hidemu::newRsaKey(1024);
    return key.get();
}

// Each test gets a wallet model behind an HID report device that is connected through DeviceIo.
// The maker's modulus is installed as the verify setting. TearDown resets the settings, so no test
// sees another test's setting.
class EWalletTest : public ::testing::Test {
protected:
    void SetUp() override { plug(1024); }
    void TearDown() override {
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
        EWalletSettings_Reset();
    }

    // Can be called again in the middle of a test. It disconnects any earlier handle first, then
    // builds a fresh wallet whose device key has deviceKeyBits bits, signed by the maker key.
    void plug(int deviceKeyBits) {
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
        handle = nullptr;
        wallet = std::make_shared<hidemu::EWalletModel>(makerKey(), deviceKeyBits);
        model = std::make_shared<hidemu::HidReportDevice>(
            hidemu::ReportFormat{}, [w = wallet](const hidemu::Request& r) { return w->answer(r); });
        devices.addDevice("wallet0", std::make_shared<hidemu::HidReportTestDevice>(model));
        ASSERT_EQ(DevRet::OK, devices.registration());
        const DevEnumElement element = devices.element("wallet0");
        ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
        EWalletSettings s;
        const Bytes n = hidemu::rsaModulus(makerKey());
        // The modulus is copied to the front of verifyModulus. Any remaining bytes keep the
        // default they had in s.
        std::copy(n.begin(), n.end(), s.verifyModulus.begin());
        EWalletSettings_Set(s);
    }

    // Returns the INS byte of every command the wallet received in clear, in order. Tests use it
    // to compare the opening and closing sequences.
    std::vector<uint8_t> plainInstructions() const {
        std::vector<uint8_t> out;
        for (const auto& c : wallet->plainCommands()) out.push_back(c.ins);
        return out;
    }

    testdev::TestDeviceType devices;
    std::shared_ptr<hidemu::EWalletModel> wallet;
    std::shared_ptr<hidemu::HidReportDevice> model;
    DevHandle* handle = nullptr;
    BaseAPIEx_HIDEWallet transport;
    // api keeps the address of transport, which is declared before it, so transport is already
    // constructed when api is.
    DevAPI_HIDEWallet api{&transport};
    const Bytes sessionKey = pattern(32, 0x61);
};

TEST_F(EWalletTest, ASignedDeviceKeyReceivesTheLinkKeyAndCommandsGoEnciphered) {
    ASSERT_EQ(COSRet::OK, api.setCommCryptKey(handle, nullptr, sessionKey.data(), sessionKey.size()));
    // Three clear commands are sent. When the signature check fails (next test), 0x7A is missing,
    // so 0x7A is the command that carries the key.
    EXPECT_EQ((std::vector<uint8_t>{0x4A, 0x4E, 0x7A}), plainInstructions());
    // The block the wallet deciphered: 00 20, the key, 94 bytes of filler.
    Bytes block{0x00, 0x20};
    block.insert(block.end(), sessionKey.begin(), sessionKey.end());
    // Worked size: 2 + 32 + 94 = 128 bytes, one block of the 1024-bit device key. The 0x20 equals
    // the key's 32 bytes.
    block.insert(block.end(), 94, 0xBB);
    ASSERT_TRUE(wallet->lastOpeningBlock().has_value());
    EXPECT_EQ(block, *wallet->lastOpeningBlock());
    EXPECT_EQ(sessionKey, wallet->linkKey());
    EXPECT_EQ(0x10, transport.cryptParam.channelId);  // the answer 0x50 less 0x40
    // While the channel is open, activeCryptParam points at cryptParam. It is null once the
    // channel is closed.
    EXPECT_EQ(&transport.cryptParam, transport.activeCryptParam);

    const Bytes cmd{0x80, 0xCA, 0x00, 0x00, 0x02, 0xAB, 0xCD};
    uint8_t out[32];
    size_t len = sizeof out;
    ASSERT_EQ(COSRet::OK, api.sendCommand(handle, nullptr, cmd.data(), cmd.size(), out, &len));
    ASSERT_EQ(1u, wallet->linkCommands().size());
    // The wallet deciphers the link command back to exactly cmd. Its reply echoes cmd followed by
    // status 90 00.
    EXPECT_EQ(cmd, wallet->linkCommands()[0].raw);
    Bytes echoed = cmd;
    echoed.push_back(0x90);
    echoed.push_back(0x00);
    EXPECT_EQ(echoed, Bytes(out, out + len));
    // Enciphered requests go out under the channel id 0x10 taken from the opening.
    EXPECT_EQ(0x10, model->requests().back().id);

    // Closed again: the close goes in clear, and commands too.
    ASSERT_EQ(COSRet::OK, api.setCommCryptKey(handle, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, transport.activeCryptParam);
    EXPECT_EQ(0x7B, wallet->plainCommands().back().ins);
    len = sizeof out;
    ASSERT_EQ(COSRet::OK, api.sendCommand(handle, nullptr, cmd.data(), cmd.size(), out, &len));
    EXPECT_EQ(cmd, wallet->plainCommands().back().raw);
    // No report in the whole exchange broke the HID report layout.
    EXPECT_TRUE(model->protocolErrors().empty());
}

TEST_F(EWalletTest, TheChannelStaysClosedUnlessTheMakersSignatureHolds) {
    // The device key's signature then fails the maker check. The channel is refused with
    // CRYPTO_FAIL before the key is sent.
    wallet->badSignature = true;
    EXPECT_EQ(COSRet::CRYPTO_FAIL, api.setCommCryptKey(handle, nullptr, sessionKey.data(), sessionKey.size()));
    EXPECT_EQ((std::vector<uint8_t>{0x4A, 0x4E}), plainInstructions());  // no key sent
    EXPECT_EQ(nullptr, transport.activeCryptParam);
    EXPECT_FALSE(wallet->linkKey().has_value());

    // A wallet signed by the test maker is no genuine one under the
    // built-in setting.
    wallet->badSignature = false;
    // The built-in setting is not the test maker's modulus, so a correctly signed test wallet
    // still fails verification.
    EWalletSettings_Reset();
    EXPECT_EQ(COSRet::CRYPTO_FAIL, api.setCommCryptKey(handle, nullptr, sessionKey.data(), sessionKey.size()));
    EXPECT_FALSE(wallet->linkKey().has_value());
}

TEST_F(EWalletTest, KeysAndDeviceKeysBeyondTheProtocolsLimitsAreRefused) {
    // A key the link cipher does not take: nothing is sent.
    const Bytes shortKey = pattern(16);
    // Keys of 16 and 127 bytes are both refused, while the 32-byte key above is accepted.
    EXPECT_EQ(COSRet::ARGUMENTBAD, api.setCommCryptKey(handle, nullptr, shortKey.data(), shortKey.size()));
    const Bytes longKey = pattern(127);
    EXPECT_EQ(COSRet::ARGUMENTBAD, api.setCommCryptKey(handle, nullptr, longKey.data(), longKey.size()));
    // No report at all was sent: the key length is checked before the device key is read.
    EXPECT_TRUE(model->requests().empty());

    // A genuine 2048-bit device key: its ciphertext cannot go in the open
    // command, so the key is not sent at all.
    plug(2048);
    // The device key is read first (0x4A, 0x4E), and only then is the 2048-bit key refused. Its
    // 256-byte ciphertext does not fit the command, as the test's comment says.
    EXPECT_EQ(COSRet::ARGUMENTBAD, api.setCommCryptKey(handle, nullptr, sessionKey.data(), sessionKey.size()));
    EXPECT_EQ((std::vector<uint8_t>{0x4A, 0x4E}), plainInstructions());
    EXPECT_EQ(nullptr, transport.activeCryptParam);
}

TEST_F(EWalletTest, CloseAndDisconnect) {
    // A close while closed is still sent; its status is the result.
    ASSERT_EQ(COSRet::OK, api.setCommCryptKey(handle, nullptr, nullptr, 0));
    EXPECT_EQ((std::vector<uint8_t>{0x7B}), plainInstructions());
    EXPECT_EQ((Bytes{0x80, 0x7B, 0x00, 0x00, 0x00}), wallet->plainCommands()[0].raw);

    // Closed: disconnecting sends nothing.
    const size_t sent = model->requests().size();
    ASSERT_EQ(COSRet::OK, api.uninitdevice(handle, nullptr));
    // The handle is cleared, so neither plug nor TearDown disconnects it a second time.
    handle = nullptr;
    EXPECT_EQ(sent, model->requests().size());

    // Open: the channel is closed in clear first.
    plug(1024);
    ASSERT_EQ(COSRet::OK, api.setCommCryptKey(handle, nullptr, sessionKey.data(), sessionKey.size()));
    ASSERT_EQ(COSRet::OK, api.uninitdevice(handle, nullptr));
    handle = nullptr;
    // With the channel open, uninitdevice sends the clear close 0x7B first and then drops
    // activeCryptParam.
    EXPECT_EQ(0x7B, wallet->plainCommands().back().ins);
    EXPECT_EQ(nullptr, transport.activeCryptParam);

    uint32_t mask = 3;
    // mask is preset to 3 to show that it is overwritten with 0.
    EXPECT_EQ(COSRet::OK, api.getSupportedDevInfo(&mask));
    EXPECT_EQ(0u, mask);
    _COSAPI_DevInfo info{};
    EXPECT_EQ(COSRet::NOT_SUPPORTED, api.getDeviceInfo(nullptr, nullptr, 0, &info));
    DevAPI_HIDEWallet bare(nullptr);
    // Without a base API, even a close is refused before anything is sent.
    EXPECT_EQ(COSRet::BASEAPI_INVALID, bare.setCommCryptKey(nullptr, nullptr, nullptr, 0));
}

// The loader.

struct Progress {
    // The static callback turns its void* argument back into the Progress it was given and records
    // each reported percentage.
    static void record(void* arg, size_t p) { static_cast<Progress*>(arg)->seen.push_back(p); }
    std::vector<size_t> seen;
};

Bytes record(uint8_t ins, const Bytes& data) {
    Bytes r{0x80, ins, 0x01, 0x02, 0x77, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

TEST(EWalletLoader, RecordsGoOutOneByOneWithProgress) {
    KeyRig rig({}, false, true);
    DevAPI_EWalletLoader loader(&rig.transport);
    rig.key->on(0xD1, [](const hidemu::ApduCommand&) { return hidemu::ApduReply{}; });
    rig.key->on(0xD2, [](const hidemu::ApduCommand&) { return hidemu::ApduReply{}; });
    Progress p;
    ASSERT_EQ(COSRet::OK, loader.updateCOS(rig.handle, nullptr, static_cast<const uint8_t*>(nullptr), size_t{0},
                                           &Progress::record, static_cast<void*>(&p), 1));
    EXPECT_EQ((std::vector<size_t>{100}), p.seen);
    EXPECT_TRUE(rig.frames().empty());

    Bytes image = record(0xD1, {1, 2, 3});
    const Bytes second = record(0xD2, {4, 5, 6, 7, 8});
    image.insert(image.end(), second.begin(), second.end());
    // Worked size: (7 + 3) + (7 + 5) = 10 + 12 = 22 bytes.
    ASSERT_EQ(22u, image.size());
    p.seen.clear();
    ASSERT_EQ(COSRet::OK, loader.updateCOS(rig.handle, nullptr, static_cast<const uint8_t*>(image.data()),
                                           image.size(), &Progress::record, static_cast<void*>(&p), 1));
    // 45 matches 10 of 22 bytes sent, times 100, rounded down: 1000 / 22 = 45.45.
    EXPECT_EQ((std::vector<size_t>{0, 45, 100}), p.seen);
    ASSERT_EQ(2u, rig.frames().size());
    EXPECT_EQ((Bytes{0x80, 0xD1, 0x01, 0x02, 0x00, 0x03, 0x00, 1, 2, 3}), rig.frames()[0]);
    EXPECT_EQ((Bytes{0x80, 0xD2, 0x01, 0x02, 0x00, 0x05, 0x00, 4, 5, 6, 7, 8}), rig.frames()[1]);

    // A refused record ends the update; 100 is not reported.
    rig.key->queue(0xD1, hidemu::ApduReply{{}, 0x6A80});
    p.seen.clear();
    EXPECT_NE(COSRet::OK, loader.updateFPModuleCOS(rig.handle, nullptr, image.data(), image.size(),
                                                   &Progress::record, &p));
    // Only 0 is reported. The refused first record is the third frame overall, and the second
    // record is never sent.
    EXPECT_EQ((std::vector<size_t>{0}), p.seen);
    EXPECT_EQ(3u, rig.frames().size());
    // Without a callback the records go all the same.
    ASSERT_EQ(COSRet::OK, loader.updateFPModuleCOS(rig.handle, nullptr, image.data(), image.size(), nullptr, nullptr));
    // Without a callback, both records are still sent: 3 + 2 = 5 frames.
    EXPECT_EQ(5u, rig.frames().size());
    // The key could parse every frame it received as an APDU.
    EXPECT_EQ(0u, rig.key->unreadable());
}

TEST(EWalletLoader, ADamagedImageIsRefusedBeforeAnythingIsSent) {
    KeyRig rig({}, false, true);
    DevAPI_EWalletLoader loader(&rig.transport);
    rig.key->on(0xD1, [](const hidemu::ApduCommand&) { return hidemu::ApduReply{}; });
    const Bytes good = record(0xD1, {1, 2, 3});
    Bytes runsPast = good;
    // The second copy lacks its last data byte, so its length field runs past the end of the
    // image.
    runsPast.insert(runsPast.end(), good.begin(), good.end() - 1);  // the last record one byte short
    Bytes cutHeader = good;
    // A trailing 3-byte fragment, shorter than the 7-byte record header.
    cutHeader.insert(cutHeader.end(), {0x80, 0xD1, 0x00});
    Bytes hugeLc = good;
    // Length field FF FF, which is 65535, followed by only one data byte.
    const Bytes bad = {0x80, 0xD1, 0x00, 0x00, 0x00, 0xFF, 0xFF, 1};
    hugeLc.insert(hugeLc.end(), bad.begin(), bad.end());
    // Each image starts with a whole, valid record, yet nothing is sent and no progress is
    // reported. The whole image is checked before the first record goes out.
    for (const Bytes& image : {runsPast, cutHeader, hugeLc}) {
        Progress p;
        EXPECT_EQ(COSRet::ARGUMENTBAD,
                  loader.updateFPModuleCOS(rig.handle, nullptr, image.data(), image.size(), &Progress::record, &p));
        EXPECT_TRUE(p.seen.empty());
    }
    // A null image with a nonzero length is refused.
    EXPECT_EQ(COSRet::ARGUMENTBAD, loader.updateFPModuleCOS(rig.handle, nullptr, nullptr, 5, nullptr, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, loader.updateCOS(rig.handle, nullptr, static_cast<const uint8_t*>(good.data()),
                                                    good.size(), nullptr, nullptr, 2));
    EXPECT_TRUE(rig.frames().empty());
    DevAPI_EWalletLoader bare(nullptr);
    // Without a base API, the loader refuses before it checks the image.
    EXPECT_EQ(COSRet::BASEAPI_INVALID, bare.updateFPModuleCOS(nullptr, nullptr, good.data(), good.size(), nullptr, nullptr));
}

}  // namespace
