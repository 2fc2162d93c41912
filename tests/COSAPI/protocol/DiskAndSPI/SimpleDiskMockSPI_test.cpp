// The simple-disk and mock-SPI codecs against frames written out by hand,
// and both transports against the emulated fingerprint-disk loader (a
// Bulk-Only device) and the emulated SPI bridge on the emulated USB bus.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "BaseAPIEx_SimpleDisk.h"
#include "BaseAPIEx_USBMockSPI.h"
#include "BulkOnlyDevice.h"
#include "CmdProtocal_SimpleDisk.h"
#include "CmdProtocal_USBMockSPI.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_Simplest.h"
#include "CmdSet_ZIR.h"
#include "MockSpiBridge.h"
#include "UsbBus.h"
#include "bus_device_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs wrapCmd twice, first with a null buffer to get the size and then into a frame of that size,
// with no crypt or protocol parameters. A failed size query returns an empty frame. The second
// call's result is left in *result, and the frame is trimmed to the length it reports.
Bytes wrapped(CmdProtocal& codec, const CmdSet& set, COSRet* result) {
    size_t n = 0;
    *result = codec.wrapCmd(nullptr, nullptr, &set, nullptr, &n);
    if (*result != COSRet::OK) return {};
    Bytes frame(n);
    *result = codec.wrapCmd(nullptr, nullptr, &set, frame.data(), &n);
    frame.resize(n);
    return frame;
}

// Takes the first vector by value and appends the second, so brace lists can be joined inline.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SimpleDiskCodec, VendorCommandsTravelInTheCommandBlock) {
    const Bytes params = {0x04, 0x00, 0x54, 0x49, 0x48, 0x00};
    const Bytes block(512, 0xa5);
    const Bytes fourteen(14, 0x11);
    const Bytes fifteen(15, 0x11);
    // From the rows: the first byte counts the command bytes that follow, which are FC, the
    // command and parameters zero-padded to 14. With six parameters that is 2 + 14 = 16 = 0x10;
    // with none it is 0x02 and no padding. A data block comes after the command bytes and is not
    // counted.
    struct Case {
        const char* name;
        uint8_t cmd;
        Bytes data;
        Bytes data2;
        COSRet result;
        Bytes frame;
    } cases[] = {
        {"parameters", 0xC0, params, {}, COSRet::OK,
         {0x10, 0xFC, 0xC0, 0x04, 0x00, 0x54, 0x49, 0x48, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"no parameters", 0xC3, {}, {}, COSRet::OK, {0x02, 0xFC, 0xC3}},
        {"no parameters, a data block", 0xC1, {}, block, COSRet::OK, concat({0x02, 0xFC, 0xC1}, block)},
        {"fourteen parameters", 0xC2, fourteen, {}, COSRet::OK, concat({0x10, 0xFC, 0xC2}, fourteen)},
        {"fifteen parameters", 0xC2, fifteen, {}, COSRet::DATA_LEN_ERROR, {}},
    };
    CmdProtocal_SimpleDisk codec;
    for (const Case& c : cases) {
        CmdSet_ZIR set;
        // Empty vectors are passed as null pointers, which ZIR accepts when the length is zero.
        ASSERT_EQ(COSRet::OK, set.compose(c.cmd, c.data.empty() ? nullptr : c.data.data(), c.data.size(),
                                          c.data2.empty() ? nullptr : c.data2.data(), c.data2.size()));
        COSRet r;
        const Bytes frame = wrapped(codec, set, &r);
        EXPECT_EQ(c.result, r) << c.name;
        EXPECT_EQ(c.frame, frame) << c.name;
    }
}

TEST(SimpleDiskCodec, RefusalsAndTheSizeRule) {
    CmdProtocal_SimpleDisk codec;
    CmdSet_ZIR set;
    ASSERT_EQ(COSRet::OK, set.compose(0xC0, nullptr, 0, nullptr, 0));
    uint8_t frame[3];
    // The frame is 02 FC C0, three bytes, so a length of 2 is refused and then set to 3.
    size_t n = 2;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.wrapCmd(nullptr, nullptr, &set, frame, &n));
    EXPECT_EQ(3u, n);
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &set, frame, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, nullptr, frame, &n));
    // The field is set directly, past compose's check, so this shows that wrapCmd checks the
    // second block again on its own.
    set.data2Len = 4;  // a block length without a block
    n = sizeof frame;
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &set, frame, &n));
    CmdSet_BinStream other;
    // A set of another type is refused in both directions with CMDSET_NOT_SUPPORT.
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.wrapCmd(nullptr, nullptr, &other, frame, &n));
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.unwrapCmd(nullptr, nullptr, frame, 1, &other));

    // A reply is handed back as it came, by the reply-buffer rule.
    CmdSet_ZIR in;
    // The reset makes inLen the buffer capacity, which unwrapCmd treats as the room it may fill.
    ASSERT_EQ(COSRet::OK, in.resetInData());
    const Bytes reply = {0x01, 0x02, 0x03};
    ASSERT_EQ(COSRet::OK, codec.unwrapCmd(nullptr, nullptr, reply.data(), reply.size(), &in));
    EXPECT_EQ(reply, Bytes(in.inData.get(), in.inData.get() + in.inLen));
    // Room for two bytes is less than the three-byte reply.
    in.inLen = 2;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.unwrapCmd(nullptr, nullptr, reply.data(), reply.size(), &in));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, nullptr, nullptr, 3, &in));
}

TEST(MockSPICodec, SimplestFramesByForm) {
    // Frames by form, from the rows: data form is the command, a 16-bit length high first, then
    // the data; value form is the command and the value as two bytes high first; code form is the
    // command alone.
    const uint8_t two[] = {0x01, 0x02};
    CmdProtocal_USBMockSPI codec;
    CmdSet_Simplest data, value, alone, empty;
    ASSERT_EQ(COSRet::OK, data.compose(0xA1, two, sizeof two));
    ASSERT_EQ(COSRet::OK, value.compose(0xA2, uint64_t{0x0100}));
    ASSERT_EQ(COSRet::OK, alone.compose(0xA3));
    ASSERT_EQ(COSRet::OK, empty.compose(0xA1, nullptr, 0));
    struct Case {
        const char* name;
        const CmdSet_Simplest* set;
        Bytes frame;
    } cases[] = {
        {"data", &data, {0xA1, 0x00, 0x02, 0x01, 0x02}},
        {"value", &value, {0xA2, 0x01, 0x00}},
        {"command alone", &alone, {0xA3}},
        {"no data", &empty, {0xA1, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        COSRet r;
        EXPECT_EQ(c.frame, wrapped(codec, *c.set, &r)) << c.name;
        EXPECT_EQ(COSRet::OK, r) << c.name;
    }
    // Built field by field to get past compose's checks, so that wrapCmd's own check is what
    // refuses it.
    CmdSet_Simplest broken;
    broken.form = CmdSet_Simplest::FORM_DATA;
    broken.cmd = 0xA1;
    broken.dataLen = 3;  // a length without data
    COSRet r;
    wrapped(codec, broken, &r);
    EXPECT_EQ(COSRet::ARGUMENTBAD, r);
    // Numbers beyond the 16-bit field are not cut short.
    CmdSet_Simplest tooMuch;
    // compose accepts a value of 0x10000, and only the wrap refuses it, because the value field
    // has 16 bits.
    ASSERT_EQ(COSRet::OK, tooMuch.compose(0xA2, uint64_t{0x10000}));
    wrapped(codec, tooMuch, &r);
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, r);
}

TEST(MockSPICodec, RepliesAreAStatusByteAndData) {
    CmdProtocal_USBMockSPI codec;
    CmdSet_Simplest in;
    ASSERT_EQ(COSRet::OK, in.resetInData());
    // The first reply byte is the status and the rest is data; a status byte alone leaves inLen at
    // 0.
    const Bytes statusOnly = {0x00};
    ASSERT_EQ(COSRet::OK, codec.unwrapCmd(nullptr, nullptr, statusOnly.data(), statusOnly.size(), &in));
    EXPECT_EQ(0, in.status);
    EXPECT_EQ(0u, in.inLen);

    ASSERT_EQ(COSRet::OK, in.resetInData());
    const Bytes withData = {0x02, 0x01};
    ASSERT_EQ(COSRet::OK, codec.unwrapCmd(nullptr, nullptr, withData.data(), withData.size(), &in));
    EXPECT_EQ(2, in.status);
    ASSERT_EQ(1u, in.inLen);
    EXPECT_EQ(0x01, in.inData[0]);

    // Room for one data byte, while tooLong carries two after its status byte.
    in.inLen = 1;
    const Bytes tooLong = {0x00, 0x01, 0x02};
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.unwrapCmd(nullptr, nullptr, tooLong.data(), tooLong.size(), &in));
    // An empty reply is refused as RECEIVE_DATA_INVALID before the set is looked at, even when it
    // is null. With length 2, a null set is refused as ARGUMENTBAD instead.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, codec.unwrapCmd(nullptr, nullptr, tooLong.data(), 0, &in));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, codec.unwrapCmd(nullptr, nullptr, tooLong.data(), 0, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, nullptr, nullptr, 2, &in));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, nullptr, tooLong.data(), 2, nullptr));
}

// The fingerprint-disk loader on the bus: answers a read with bytes 0x30,
// 0x31 ... of the length asked for, and status 1 to the command byte 0xEE.
class SimpleDiskOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler reads the command byte at cdb[1], after the FC prefix, and returns
        // dataLength bytes counting up from 0x30.
        disk = std::make_shared<bulkonlyemu::BulkOnlyDevice>([](const bulkonlyemu::Command& c) {
            bulkonlyemu::Response r;
            if (c.cdb.size() >= 2 && c.cdb[1] == 0xEE) r.status = 1;
            for (uint32_t i = 0; i < c.dataLength; ++i) r.dataIn.push_back(static_cast<uint8_t>(0x30 + i));
            return r;
        });
        bus.addDevice(bulkonlyemu::bulkOnlySpec(0x706b, 0x807a), disk);
        conn.reset(new busdevice::Connection(0x1c));
        // A fatal failure here stops SetUp, so no test body runs without a ready connection.
        ASSERT_TRUE(conn->ready());
    }

    usbemu::UsbBus bus;
    std::shared_ptr<bulkonlyemu::BulkOnlyDevice> disk;
    std::unique_ptr<busdevice::Connection> conn;
    BaseAPIEx_SimpleDisk transport;
};

TEST_F(SimpleDiskOnBus, WritesCarryTheDataBlockAndReadsFillTheSameSet) {
    const Bytes block(512, 0x77);
    CmdSet_ZIR out;
    ASSERT_EQ(COSRet::OK, out.compose(0xC1, nullptr, 0, block.data(), block.size()));
    ProtocalParam_SimpleDisk param;
    // The 512-byte block travels as the data-out stage of the disk command, as seen[0].dataOut
    // shows below.
    ASSERT_EQ(COSRet::OK, transport.sendOutput(conn->handle, nullptr, nullptr, nullptr, &param, &out));

    const Bytes name = {0x04, 0x00, 0x54, 0x49, 0x48, 0x00};
    CmdSet_ZIR in;
    ASSERT_EQ(COSRet::OK, in.compose(0xC0, name.data(), name.size(), nullptr, 0));
    ASSERT_EQ(COSRet::OK, in.resetInData());
    // replyLen sets how many bytes the disk is asked for; 5 gives 0x30 to 0x34.
    param.replyLen = 5;
    ASSERT_EQ(COSRet::OK, transport.sendInput(conn->handle, nullptr, nullptr, nullptr, &param, &in));
    EXPECT_EQ((Bytes{0x30, 0x31, 0x32, 0x33, 0x34}), Bytes(in.inData.get(), in.inData.get() + in.inLen));

    const std::vector<bulkonlyemu::Command> seen = disk->commands();
    ASSERT_EQ(2u, seen.size());
    // The codec frame 02 FC C1 reaches the disk without its leading count byte, as a two-byte
    // command block.
    EXPECT_EQ((Bytes{0xFC, 0xC1}), seen[0].cdb);
    EXPECT_EQ(block, seen[0].dataOut);
    // Bulk-Only flags are 0x00 for the write and 0x80 for the read, the device-to-host direction.
    EXPECT_EQ(0x00, seen[0].flags);
    // 16 command bytes: FC, C0, the six parameters and eight zeros.
    EXPECT_EQ(concat({0xFC, 0xC0}, concat(name, Bytes(8, 0))), seen[1].cdb);
    EXPECT_EQ(0x80, seen[1].flags);
    EXPECT_EQ(5u, seen[1].dataLength);
}

TEST_F(SimpleDiskOnBus, RefusalsAndTheDiskVerdict) {
    CmdSet_ZIR set;
    ASSERT_EQ(COSRet::OK, set.compose(0xEE, nullptr, 0, nullptr, 0));
    ASSERT_EQ(COSRet::OK, set.resetInData());
    ProtocalParam_SimpleDisk param;
    // The disk's status of 1 for command 0xEE comes back as COMMAND_INVALID.
    EXPECT_EQ(COSRet::COMMAND_INVALID, transport.sendOutput(conn->handle, nullptr, nullptr, nullptr, &param, &set));
    EXPECT_EQ(COSRet::ARGUMENTBAD, transport.sendOutput(conn->handle, nullptr, nullptr, nullptr, nullptr, &set));
    EXPECT_EQ(COSRet::ARGUMENTBAD, transport.sendInput(conn->handle, nullptr, nullptr, nullptr, nullptr, &set));
    // The combined exchange is refused; output and input must be separate calls.
    EXPECT_EQ(COSRet::NOT_SUPPORTED,
              transport.sendCommand(conn->handle, nullptr, nullptr, nullptr, &param, &set, &set));
    // A read larger than the reply buffer never reaches the disk.
    param.replyLen = BaseAPIEx_SimpleDisk::TRANSFER_BUFFER_SIZE + 1;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, transport.sendInput(conn->handle, nullptr, nullptr, nullptr, &param, &set));
    // Only the 0xEE command reached the disk: the null-parameter calls, sendCommand and the
    // oversized read were all refused first.
    EXPECT_EQ(1u, disk->commands().size());
}

class MockSPIOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        bus.addDevice(mockspiemu::bridgeSpec(0x7c1e, 0x0f16), bridge);
        conn.reset(new busdevice::Connection(0x5d));
        ASSERT_TRUE(conn->ready());
    }

    usbemu::UsbBus bus;
    std::shared_ptr<mockspiemu::MockSpiBridge> bridge = std::make_shared<mockspiemu::MockSpiBridge>();
    std::unique_ptr<busdevice::Connection> conn;
    BaseAPIEx_USBMockSPI transport;
};

TEST_F(MockSPIOnBus, WritesAndReadsAreSeparateExchanges) {
    const uint8_t bytes[] = {0x10, 0x20, 0x30};
    CmdSet_Simplest write;
    ASSERT_EQ(COSRet::OK, write.compose(0xA1, bytes, sizeof bytes));
    // The write form is sent with no protocol parameters.
    ASSERT_EQ(COSRet::OK, transport.sendOutput(conn->handle, nullptr, nullptr, nullptr, nullptr, &write));
    CmdSet_Simplest in;
    ASSERT_EQ(COSRet::OK, in.resetInData());
    // The reply to a write is status 0 with no data.
    ASSERT_EQ(COSRet::OK, transport.sendInput(conn->handle, nullptr, nullptr, nullptr, nullptr, &in));
    EXPECT_EQ(0, in.status);
    EXPECT_EQ(0u, in.inLen);
    // Only the data bytes reach the bus; the command byte and length field are not among them.
    EXPECT_EQ((Bytes{0x10, 0x20, 0x30}), bridge->busWrites());

    // The pattern repeats to fill the read length: three bytes from a two-byte pattern give DE AD
    // DE.
    bridge->setSensorPattern({0xde, 0xad});
    CmdSet_Simplest read;
    ASSERT_EQ(COSRet::OK, read.compose(0xA2, uint64_t{3}));
    ProtocalParam_USBMockSPI param;
    ASSERT_EQ(COSRet::OK, transport.sendOutput(conn->handle, nullptr, nullptr, nullptr, &param, &read));
    ASSERT_EQ(COSRet::OK, in.resetInData());
    ASSERT_EQ(COSRet::OK, transport.sendInput(conn->handle, nullptr, nullptr, nullptr, &param, &in));
    EXPECT_EQ((Bytes{0xde, 0xad, 0xde}), Bytes(in.inData.get(), in.inData.get() + in.inLen));

    CmdSet_Simplest reset;
    ASSERT_EQ(COSRet::OK, reset.compose(0x92));
    ASSERT_EQ(COSRet::OK, transport.sendOutput(conn->handle, nullptr, nullptr, nullptr, nullptr, &reset));
    // The last write has no reply to wait for: the bridge sees it on the
    // bus's own thread.
    ASSERT_TRUE(bridge->waitForCommands(3, std::chrono::seconds(10)));
    EXPECT_EQ((std::vector<Bytes>{{0xA1, 0x00, 0x03, 0x10, 0x20, 0x30}, {0xA2, 0x00, 0x03}, {0x92}}),
              bridge->commands());
    // After the 0x92 command, the bridge reports its reset line high.
    EXPECT_TRUE(bridge->resetHigh());

    EXPECT_EQ(COSRet::NOT_SUPPORTED, transport.sendCommand(conn->handle, nullptr, nullptr, nullptr, nullptr, &read, &in));
    EXPECT_EQ(COSRet::ARGUMENTBAD, transport.sendOutput(conn->handle, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, transport.sendInput(conn->handle, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(MockSPIOnBus, AnEmptyReplyIsNoReply) {
    CmdSet_Simplest level;
    ASSERT_EQ(COSRet::OK, level.compose(0xA3, uint64_t{1}));
    // The next reply is zero bytes, which sendInput reports as RECEIVE_DATA_INVALID, following the
    // codec rule that an empty reply has no status byte.
    bridge->setNextRawReply({});
    ASSERT_EQ(COSRet::OK, transport.sendOutput(conn->handle, nullptr, nullptr, nullptr, nullptr, &level));
    CmdSet_Simplest in;
    ASSERT_EQ(COSRet::OK, in.resetInData());
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, transport.sendInput(conn->handle, nullptr, nullptr, nullptr, nullptr, &in));
}

}  // namespace
