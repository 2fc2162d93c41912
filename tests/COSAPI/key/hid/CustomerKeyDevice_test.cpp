// The customer key's device object, made by its core, against the emulated
// customer key, which reads the "SAFE" frames on its own side.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "COSFactory.h"
#include "COSInstance.h"
#include "DevAPI_Z581Quenta.h"
#include "DeviceIo.h"
#include "SmartKeyCard.h"
#include "TestDevKeys.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture that registers the emulated customer key and connects to it, then has the factory build
// the COS instance for that handle. The device API taken from the instance must be
// DevAPI_Z581Quenta, so every test sends through api with dev and ctx. A fatal assertion here
// skips the test body.
class CustomerKeyDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DevRet::OK, keys.registration());
        keys.addDevice("quenta0", key);
        const DevEnumElement element = keys.element("quenta0");
        ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &dev));
        COSInstance* raw = nullptr;
        // The raw instance is moved into instance right away, so TearDown frees it even when a
        // later assertion in SetUp fails.
        ASSERT_EQ(COSRet::OK, COSFactory::getCOSInstance(dev, 188, &raw));
        instance.reset(raw);
        api = dynamic_cast<DevAPI_Z581Quenta*>(instance->devAPI());
        ASSERT_NE(nullptr, api);
        // The device API must hold the same base API as the instance, so its commands travel over
        // the transport the instance was built on.
        ASSERT_EQ(instance->baseAPI(), reinterpret_cast<BaseAPIEx*>(api->m_baseAPI));
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 1000;
        // The handler captures this, so each request is answered with whatever answer holds at
        // that moment. A test can change answer between calls.
        key->setRequestHandler([this](const skemu::CustomerKeyModel::Request&) { return answer; });
    }
    void TearDown() override {
        // The instance is released before the handle it was built on is disconnected.
        instance.reset();
        if (dev != nullptr) EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(dev, nullptr));
    }

    testdev::TestDeviceType keys{skemu::CustomerKeyModel::DEVICE_TYPE};
    std::shared_ptr<skemu::CustomerKeyModel> key =
        std::make_shared<skemu::CustomerKeyModel>(std::make_shared<skemu::SmartKeyCard>());
    DevHandle* dev = nullptr;
    std::unique_ptr<COSInstance> instance;
    DevAPI_Z581Quenta* api = nullptr;
    _cosDeviceContext ctx{};
    // The default reply has three bytes. The length checks of 3 below come from its size.
    std::optional<Bytes> answer = Bytes{0xA1, 0xB2, 0xC3};
};

TEST_F(CustomerKeyDevice, CommandsGoOutUnchangedEachUnderAFreshSession) {
    const Bytes cmd{0x00, 0x84, 0x00, 0x00, 0x08};
    uint8_t out[8];
    std::set<uint16_t> sessions;
    // Six sends, so the session ids can be compared. If every request shared one id, the set below
    // would hold a single element.
    for (int i = 0; i < 6; ++i) {
        // len is reset on each pass because sendCommand writes the reply length back into it.
        size_t len = sizeof out;
        ASSERT_EQ(COSRet::OK, api->sendCommand(dev, &ctx, cmd.data(), cmd.size(), out, &len));
        EXPECT_EQ(*answer, Bytes(out, out + len));
    }
    const auto sent = key->requests();
    ASSERT_EQ(6u, sent.size());
    for (const auto& r : sent) {
        EXPECT_EQ(cmd, r.data);
        EXPECT_EQ(0x70, r.type[0]);
        EXPECT_EQ(0x04, r.type[1]);
        EXPECT_TRUE(r.checksumOk);
        // Every frame reports 8192 in its size field, although the command itself is only 5 bytes
        // long.
        EXPECT_EQ(8192u, r.size);
        sessions.insert(r.session);
    }
    // Drawn from the cryptographic generator, not from the clock: calls in
    // the same second do not share one id.
    EXPECT_GT(sessions.size(), 1u);

    // An empty command is a frame with no data.
    size_t len = sizeof out;
    // A null command is accepted when its length is zero.
    ASSERT_EQ(COSRet::OK, api->sendCommand(dev, &ctx, nullptr, size_t{0}, out, &len));
    EXPECT_TRUE(key->requests().back().data.empty());
}

TEST_F(CustomerKeyDevice, OutputRuleAndRefusals) {
    const Bytes cmd{0x01, 0x02};
    size_t len = 0;
    // With a null buffer the command is still sent, and len receives the reply size: 3, the length
    // of answer.
    ASSERT_EQ(COSRet::OK, api->sendCommand(dev, &ctx, cmd.data(), cmd.size(), nullptr, &len));
    EXPECT_EQ(3u, len);
    // A null buffer together with a null length is also accepted.
    ASSERT_EQ(COSRet::OK,
              api->sendCommand(dev, &ctx, cmd.data(), cmd.size(), nullptr, static_cast<size_t*>(nullptr)));

    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    len = 2;  // one byte short
    // The reply needs 3 bytes and the buffer offers 2. The call fails, len keeps its value, and
    // not one byte of out is written.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, api->sendCommand(dev, &ctx, cmd.data(), cmd.size(), out, &len));
    EXPECT_EQ(2u, len);
    EXPECT_EQ((Bytes{0xEE, 0xEE, 0xEE, 0xEE}), Bytes(out, out + 4));

    const size_t sent = key->requests().size();
    EXPECT_EQ(COSRet::ARGUMENTBAD, api->sendCommand(dev, &ctx, nullptr, size_t{3}, out, &len));
    // A buffer without a capacity is refused before anything is sent.
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              api->sendCommand(dev, &ctx, cmd.data(), cmd.size(), out, static_cast<size_t*>(nullptr)));
    const Bytes tooLong(8181, 0);
    // A command of 8181 bytes is refused as too big, not as a bad argument.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, api->sendCommand(dev, &ctx, tooLong.data(), tooLong.size(), out, &len));
    EXPECT_EQ(sent, key->requests().size());

    // A frame status of the key is passed through.
    key->answerNextWithStatus(1);
    EXPECT_NE(COSRet::OK, api->sendCommand(dev, &ctx, cmd.data(), cmd.size(), out, &len));

    uint32_t mask = 7;
    // mask is preset to 7 to show that the call overwrites it with 0. The matching getDeviceInfo
    // call is therefore unsupported.
    EXPECT_EQ(COSRet::OK, api->getSupportedDevInfo(&mask));
    EXPECT_EQ(0u, mask);
    _COSAPI_DevInfo info{};
    EXPECT_EQ(COSRet::NOT_SUPPORTED, api->getDeviceInfo(dev, &ctx, 0, &info));
    DevAPI_Z581Quenta bare(nullptr);
    // A device API built without a base API refuses initdevice before touching anything.
    EXPECT_EQ(COSRet::BASEAPI_INVALID, bare.initdevice(nullptr, nullptr, nullptr, 0));
}

}  // namespace
