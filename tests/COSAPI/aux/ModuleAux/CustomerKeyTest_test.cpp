// The customer key's test operations against the emulated customer key,
// which reads the "SAFE" frames on its own side: the index file's parts and
// block numbers, one session per call, and the usage counter's bytes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "COSFactory.h"
#include "COSInstance.h"
#include "DeviceIo.h"
#include "SmartKeyCard.h"
#include "TestAPI_Z581Quenta.h"
#include "TestDevKeys.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Tests the customer key's test API (COS type 188) against the emulated customer key. The fixture
// registers the key's device type, connects with DeviceIo directly and builds the instance on that
// handle; the test API must use the instance's base transport. The model records each SAFE frame
// it receives, with its type bytes, session, checksum result and data. The handler set by each
// test chooses the reply: returned bytes are sent back as the answer, and nullopt makes the key
// refuse the frame. The tests cover index files written as three parts per 8194-byte record, write
// argument checks, and the byte order of the usage counter's answer.
class CustomerKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DevRet::OK, keys.registration());
        keys.addDevice("quenta0", key);
        const DevEnumElement element = keys.element("quenta0");
        ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &dev));
        COSInstance* raw = nullptr;
        ASSERT_EQ(COSRet::OK, COSFactory::getCOSInstance(dev, 188, &raw));
        instance.reset(raw);
        test = dynamic_cast<TestAPI_Z581Quenta*>(instance->testAPI());
        ASSERT_NE(nullptr, test);
        // The test API must send through the same transport object that the instance exposes as
        // its base API.
        ASSERT_EQ(instance->baseAPI(), reinterpret_cast<BaseAPIEx*>(test->transport()));
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 1000;
    }
    void TearDown() override {
        // The COS objects are released before the device handle they were built on is closed.
        instance.reset();
        if (dev != nullptr) EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(dev, nullptr));
    }

    testdev::TestDeviceType keys{skemu::CustomerKeyModel::DEVICE_TYPE};
    std::shared_ptr<skemu::CustomerKeyModel> key =
        std::make_shared<skemu::CustomerKeyModel>(std::make_shared<skemu::SmartKeyCard>());
    DevHandle* dev = nullptr;
    std::unique_ptr<COSInstance> instance;
    TestAPI_Z581Quenta* test = nullptr;
    _cosDeviceContext ctx{};
};

TEST_F(CustomerKeyTest, IndexFileGoesOutInThreePartsPerRecordFromItsFirstBlock) {
    key->setRequestHandler([](const skemu::CustomerKeyModel::Request& r) -> std::optional<Bytes> {
        // Only frames of type 70 05 are answered, with empty data; any other frame is refused.
        if (r.type[0] == 0x70 && r.type[1] == 0x05) return Bytes{};
        return std::nullopt;
    });
    // Each record is 8194 bytes, sent as parts of 3072, 3072 and 2050 bytes.
    constexpr size_t kRecord = 8194;
    Bytes records(10 * kRecord);
    for (size_t i = 0; i < records.size(); ++i) records[i] = static_cast<uint8_t>(i * 7 + i / kRecord);
    // Starting index 2 puts the first record at block 20, and each later record one block further
    // on. Ten records give 30 frames, all in one session.
    ASSERT_EQ(COSRet::OK, test->writeIndexFile(dev, &ctx, 2, 10, records.data()));

    const std::vector<skemu::CustomerKeyModel::Request> sent = key->requests();
    ASSERT_EQ(30u, sent.size());
    const size_t sizes[3] = {3072, 3072, 2050};
    const uint8_t tags[3] = {0x0C, 0x0C, 0x08};
    for (size_t i = 0; i < sent.size(); ++i) {
        const size_t record = i / 3;
        const size_t part = i % 3;
        const auto& r = sent[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[0].session, r.session);
        EXPECT_EQ(0x70, r.type[0]);
        EXPECT_EQ(0x05, r.type[1]);
        EXPECT_TRUE(r.checksumOk);
        ASSERT_EQ(4 + sizes[part], r.data.size());
        const uint16_t block = static_cast<uint16_t>(20 + record);
        // Each part starts with the block number (big-endian), the part number and a tag (0x0C for
        // the two full parts, 0x08 for the last), followed by that part's bytes.
        EXPECT_EQ((Bytes{static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block), static_cast<uint8_t>(part),
                         tags[part]}),
                  Bytes(r.data.begin(), r.data.begin() + 4));
        const size_t from = record * kRecord + part * 3072;
        EXPECT_EQ(Bytes(records.begin() + from, records.begin() + from + sizes[part]),
                  Bytes(r.data.begin() + 4, r.data.end()));
    }
}

TEST_F(CustomerKeyTest, IndexFileArgumentsAndAFailingPart) {
    Bytes record(8194, 0x11);
    // Starting index 0x80 is refused while 0x7F is accepted below, and null data is refused. A
    // count of 0 returns OK without sending anything.
    EXPECT_EQ(COSRet::ARGUMENTBAD, test->writeIndexFile(dev, &ctx, 0x80, 1, record.data()));
    EXPECT_EQ(COSRet::ARGUMENTBAD, test->writeIndexFile(dev, &ctx, 0, 1, nullptr));
    EXPECT_EQ(COSRet::OK, test->writeIndexFile(dev, &ctx, 5, 0, record.data()));
    EXPECT_TRUE(key->requests().empty());

    // The key refuses the second part (frame status 1): the write ends there.
    size_t seen = 0;
    key->setRequestHandler([&seen](const skemu::CustomerKeyModel::Request&) -> std::optional<Bytes> {
        // The second frame is refused. The write stops there, so only two requests reach the key.
        return ++seen == 2 ? std::nullopt : std::optional<Bytes>(Bytes{});
    });
    EXPECT_NE(COSRet::OK, test->writeIndexFile(dev, &ctx, 0x7F, 1, record.data()));
    EXPECT_EQ(2u, key->requests().size());
}

TEST_F(CustomerKeyTest, UsageCounterTakesBytesSevenOneTwoThree) {
    Bytes apdu;
    key->setRequestHandler([&apdu](const skemu::CustomerKeyModel::Request& r) -> std::optional<Bytes> {
        apdu = r.data;
        return Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x90, 0x00};
    });
    uint32_t usage = 0;
    ASSERT_EQ(COSRet::OK, test->getQuantumKeyUsage(dev, &ctx, 3, &usage));
    // The value is built from reply bytes 7, 1, 2 and 3, most significant first: 0x77, 0x11, 0x22,
    // 0x33.
    EXPECT_EQ(0x77112233u, usage);
    // The command is 80 EB with the index 3 in its last byte, sent in a frame of type 70 04.
    EXPECT_EQ((Bytes{0x80, 0xEB, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03}), apdu);
    EXPECT_EQ(0x70, key->requests().back().type[0]);
    EXPECT_EQ(0x04, key->requests().back().type[1]);

    key->setRequestHandler([](const skemu::CustomerKeyModel::Request&) -> std::optional<Bytes> {
        return Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x90, 0x00};
    });
    // A reply with only seven data bytes has no byte 7 and is refused.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, test->getQuantumKeyUsage(dev, &ctx, 3, &usage));
    key->setRequestHandler([](const skemu::CustomerKeyModel::Request&) -> std::optional<Bytes> {
        return Bytes{0x69, 0x82};
    });
    // Status 6982 maps to DEV_NEED_PIN. A null output pointer is refused as an argument error.
    EXPECT_EQ(COSRet::DEV_NEED_PIN, test->getQuantumKeyUsage(dev, &ctx, 3, &usage));
    EXPECT_EQ(COSRet::ARGUMENTBAD, test->getQuantumKeyUsage(dev, &ctx, 3, nullptr));
}

}  // namespace
