// The USB Bulk-Only transport on the emulated USB bus: enumeration and path
// matching, the command and status wrappers of both transfer modes, tags,
// halted endpoints, a busy interface, and the checks of the status wrapper.
#include "MassStorage_libusb.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BulkOnlyDevice.h"
#include "DevTypeTable.h"
#include "DeviceIo.h"
#include "UsbBus.h"

namespace {

using bulkonlyemu::BULK_IN;
using bulkonlyemu::BULK_OUT;
using bulkonlyemu::BulkOnlyDevice;
using bulkonlyemu::Bytes;
using bulkonlyemu::Command;
using bulkonlyemu::Faults;
using bulkonlyemu::Response;
using usbemu::DeviceSpec;
using usbemu::EmulatedDevice;

// The vendor and product pair that the loader enumerator and
// MassStorage_Inner_IsValidDevice_FPDiskLoader_Libusb accept.
constexpr uint16_t kLoaderVendor = 0x706b;
constexpr uint16_t kLoaderProduct = 0x807a;

// The path form the transport matches: bus number, device address and interface number in hex,
// colon-separated, so bus 1, address 5, interface 0 gives 0001:0005:00.
std::string pathOf(const EmulatedDevice& device, uint8_t interfaceNumber) {
    char path[32];
    std::snprintf(path, sizeof path, "%04x:%04x:%02x", device.busNumber(), device.address(), interfaceNumber);
    return path;
}

// Size query first, then a buffer one byte larger filled with 'x' so a write past the reported
// length would show; the multi-string is split at each NUL, and the count must match the strings
// found.
std::vector<std::string> enumerate(DevRet (*enumerator)(void*, char*, size_t*, size_t*)) {
    size_t length = 0;
    size_t count = 0;
    EXPECT_EQ(DevRet::OK, enumerator(nullptr, nullptr, &length, &count));
    std::vector<char> buffer(length + 1, 'x');
    size_t filled = length;
    EXPECT_EQ(DevRet::OK, enumerator(nullptr, buffer.data(), &filled, &count));
    std::vector<std::string> out;
    for (size_t at = 0; at < filled && buffer[at] != '\0'; at += out.back().size() + 1) out.emplace_back(&buffer[at]);
    EXPECT_EQ(out.size(), count);
    if (!out.empty()) {
        EXPECT_EQ('\0', buffer[filled - 1]);
    }
    return out;
}

// timeoutFlag is set so that timeoutMs is used; it is 2000 ms unless a test needs a short or zero
// time-out.
_deviceContext contextOf(uint32_t mode, uint64_t timeoutMs = 2000) {
    _deviceContext ctx{};
    ctx.mode = mode;
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = timeoutMs;
    return ctx;
}

// [L][CDB][data]
Bytes inputOf(const Bytes& cdb, const Bytes& data = {}) {
    // The first byte is the CDB length L, which the transport checks against what follows.
    Bytes in{static_cast<uint8_t>(cdb.size())};
    in.insert(in.end(), cdb.begin(), cdb.end());
    in.insert(in.end(), data.begin(), data.end());
    return in;
}

// A 10-byte CDB with distinct bytes, so the wrapper test can see their order and the zero padding
// after them.
const Bytes kTestUnitReady10 = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

class BulkOnlyTransport : public ::testing::Test {
protected:
    void SetUp() override {
        // The device answers through the virtual answer(), so a test can change nextStatus between
        // commands.
        device = std::make_shared<BulkOnlyDevice>([this](const Command& c) { return answer(c); });
        // The first Bulk-Only device on the bus, with its interface at 0; most tests connect to
        // it.
        disk = &bus.addDevice(bulkonlyemu::bulkOnlySpec(kLoaderVendor, kLoaderProduct), device);
    }
    void TearDown() override {
        // Tests that disconnect by themselves set handle back to nullptr so this does not
        // disconnect twice.
        if (handle != nullptr) {
            EXPECT_EQ(DevRet::OK, MassStorage_DisConnect_Ex_Libusb(handle, nullptr));
        }
    }

    // Answers a read with bytes 0, 1, 2 ... of the length asked for.
    virtual Response answer(const Command& c) {
        Response r;
        r.status = nextStatus;
        // Exactly c.dataLength bytes of a known pattern, which the read tests check byte for byte.
        for (uint32_t i = 0; i < c.dataLength; ++i) r.dataIn.push_back(static_cast<uint8_t>(i * 7 + 1));
        return r;
    }

    void connect() {
        ASSERT_EQ(DevRet::OK, MassStorage_Connect_Ex_Libusb(pathOf(*disk, 0).c_str(), nullptr, &handle));
    }

    DevRet send(uint32_t mode, const Bytes& input, Bytes* out = nullptr, size_t capacity = 0,
                _deviceContext* ctxIn = nullptr) {
        // A context given by the caller wins; otherwise one for the mode with the default time-out
        // is used.
        _deviceContext ctx = ctxIn != nullptr ? *ctxIn : contextOf(mode);
        // One byte more than the capacity, so data() is valid even when the capacity is zero.
        std::vector<uint8_t> buffer(capacity + 1);
        size_t length = capacity;
        const DevRet r =
            MassStorage_SendCmd_Ex_Libusb(handle, &ctx, input.data(), input.size(), buffer.data(), &length);
        // Only as much as both the reported length and the capacity allow is copied out.
        if (out != nullptr) out->assign(buffer.begin(), buffer.begin() + std::min(length, capacity));
        return r;
    }

    usbemu::UsbBus bus;
    std::shared_ptr<BulkOnlyDevice> device;
    EmulatedDevice* disk = nullptr;
    void* handle = nullptr;
    // The status byte the next answer carries: 0 passed, 1 failed, 2 phase error, as the verdict
    // test maps them.
    uint8_t nextStatus = 0;
};

TEST_F(BulkOnlyTransport, LoaderEnumeratorListsBulkOnlyInterfacesOfItsIdsOnly) {
    // The loader's ids with the Bulk-Only interface second.
    DeviceSpec composite = bulkonlyemu::bulkOnlySpec(kLoaderVendor, kLoaderProduct, 1);
    usbemu::InterfaceSpec vendor;
    vendor.number = 0;
    vendor.endpoints = {{0x83, usbemu::EndpointType::Bulk, 512}, {0x04, usbemu::EndpointType::Bulk, 512}};
    composite.interfaces.insert(composite.interfaces.begin(), vendor);
    EmulatedDevice& second = bus.addDevice(composite, device);
    // Mass storage of another protocol (UAS), and a Bulk-Only disk of other ids.
    DeviceSpec uas = bulkonlyemu::bulkOnlySpec(kLoaderVendor, kLoaderProduct);
    // Only the interface protocol changes, so this device is refused for that alone.
    uas.interfaces[0].interfaceProtocol = 0x62;
    bus.addDevice(uas, device);
    bus.addDevice(bulkonlyemu::bulkOnlySpec(0x7c1e, 0x0d10), device);

    const std::vector<std::string> found = enumerate(MassStorage_EnumDevice_FPDiskLoader_Ex_Libusb);
    // Only the two matching interfaces appear: not the UAS one, not the disk of other ids, and not
    // the composite's vendor interface.
    EXPECT_EQ((std::set<std::string>{pathOf(*disk, 0), pathOf(second, 1)}),
              std::set<std::string>(found.begin(), found.end()));
    // The VT disk enumerator lists only the 0x7c1e:0x0d13 disk, not the loader's devices or the
    // 0x0d10 disk.
    EmulatedDevice& vtDisk = bus.addDevice(bulkonlyemu::bulkOnlySpec(0x7c1e, 0x0d13), device);
    EXPECT_EQ((std::vector<std::string>{pathOf(vtDisk, 0)}), enumerate(MassStorage_EnumDevice_VTDisk_Ex_Libusb));

    // The loader's device type enumerates with this transport.
    const DevTypeRow* row = DevType_FindBuiltin(0x1c);
    ASSERT_NE(nullptr, row);
    // Type 0x1c's row holds the loader function list, whose enumDevice is the loader enumerator
    // used above.
    EXPECT_EQ(&g_MassFPDiskLoader_FuncList, row->list);
    EXPECT_EQ(MassStorage_EnumDevice_FPDiskLoader_Ex_Libusb, row->list->enumDevice);
}

TEST(BulkOnlyChecks, EachModelAcceptsItsPairsOnly) {
    struct Case {
        MassStorage_DeviceCheck_Libusb check;
        uint16_t vid;
        uint16_t pid;
        DevRet expected;
    } cases[] = {
        {MassStorage_Inner_IsValidDevice_FPDiskLoader_Libusb, 0x706b, 0x807a, DevRet::OK},
        {MassStorage_Inner_IsValidDevice_FPDiskLoader_Libusb, 0x7c1e, 0x0d01, DevRet::UNKOWN},
        {MassStorage_Inner_IsValidDevice_RZKTDisk_Libusb, 0x7c1e, 0x0d01, DevRet::OK},
        {MassStorage_Inner_IsValidDevice_RZKTDisk_Libusb, 0x706b, 0x807a, DevRet::OK},
        {MassStorage_Inner_IsValidDevice_Libusb, 0x7c1e, 0x0501, DevRet::OK},
        {MassStorage_Inner_IsValidDevice_261_Libusb, 0x0015, 0x0029, DevRet::OK},
        {MassStorage_Inner_IsValidDevice_FPDiskTestCOS_Libusb, 0x7c1e, 0x000b, DevRet::OK},
        {MassStorage_Inner_IsValidDevice_3861_Libusb, 0x13fd, 0x3639, DevRet::UNKOWN},
    };
    // Each check gets a descriptor with only the two ids set; note that the RZKTDisk check accepts
    // the loader's pair as well as its own.
    for (const Case& c : cases) {
        libusb_device_descriptor d{};
        d.idVendor = c.vid;
        d.idProduct = c.pid;
        EXPECT_EQ(c.expected, c.check(&d)) << std::hex << c.vid << ":" << c.pid;
    }
    // A null descriptor is refused.
    EXPECT_EQ(DevRet::ARGUMENTBAD, MassStorage_Inner_IsValidDevice_VTDisk_Libusb(nullptr));
}

TEST_F(BulkOnlyTransport, ConnectNeedsTheBulkOnlyInterfaceOfThePathWithBothEndpoints) {
    void* h = nullptr;
    // The disk has no interface 1, so nothing matches the path.
    EXPECT_EQ(DevRet::UNKOWN, MassStorage_Connect_Ex_Libusb(pathOf(*disk, 1).c_str(), nullptr, &h));
    DeviceSpec noIn = bulkonlyemu::bulkOnlySpec(kLoaderVendor, kLoaderProduct);
    // Drops the interface's first endpoint, leaving it with a single bulk endpoint.
    noIn.interfaces[0].endpoints.erase(noIn.interfaces[0].endpoints.begin());
    EmulatedDevice& half = bus.addDevice(noIn, device);
    EXPECT_EQ(DevRet::UNKOWN, MassStorage_Connect_Ex_Libusb(pathOf(half, 0).c_str(), nullptr, &h));
    // Neither failed connect wrote a handle.
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(DevRet::ARGUMENTBAD, MassStorage_Connect_Ex_Libusb("", nullptr, &h));
    EXPECT_EQ(DevRet::ARGUMENTBAD, MassStorage_DisConnect_Ex_Libusb(nullptr, nullptr));
}

// The wrapper's bytes, written out by hand: signature, tag, length, flags,
// LUN, CDB length, the CDB padded with zeros.
TEST_F(BulkOnlyTransport, CommandWithoutDataSendsTheWrapperAndReadsTheStatusAtOnce) {
    connect();
    ASSERT_EQ(DevRet::OK, send(DEV_MODE_SEND, inputOf(kTestUnitReady10)));
    const std::vector<Command> done = device->commands();
    ASSERT_EQ(1u, done.size());
    // 31 bytes in all: tag 1, little-endian, as the first command of the connection; data length 0
    // and flags 0 because there is no data phase; then CDB length 0x0a.
    const Bytes expected = {'U', 'S', 'B', 'C', 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0a,
                            0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00};
    EXPECT_EQ(expected, done[0].wrapper);
    EXPECT_TRUE(done[0].dataOut.empty());
    // The emulator found nothing malformed in the wrapper.
    EXPECT_EQ(0u, device->badWrappers());
}

TEST_F(BulkOnlyTransport, DataToTheDeviceFollowsTheWrapper) {
    connect();
    Bytes data(1500);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ 0x5a);
    const Bytes cdb = {0xfc, 0xc1};
    ASSERT_EQ(DevRet::OK, send(DEV_MODE_SEND, inputOf(cdb, data)));
    const std::vector<Command> done = device->commands();
    ASSERT_EQ(1u, done.size());
    // The data length is whatever follows the CDB in the input, 1500 bytes here, sent out after
    // the wrapper.
    EXPECT_EQ(1500u, done[0].dataLength);
    // Flags 0: the data goes from host to device.
    EXPECT_EQ(0x00, done[0].flags);
    EXPECT_EQ(cdb, done[0].cdb);
    EXPECT_EQ(data, done[0].dataOut);
}

TEST_F(BulkOnlyTransport, DataFromTheDeviceIsTheOutputCapacity) {
    connect();
    for (bool oneTransfer : {false, true}) {
        Faults f;
        // One pass with data and status in separate transfers, one with the status riding on the
        // data transfer; both must give the same bytes.
        f.dataWithStatus = oneTransfer;
        device->setNextFaults(f);
        Bytes out;
        ASSERT_EQ(DevRet::OK, send(DEV_MODE_RECEIVE, inputOf({0xfc, 0xc2}), &out, 600)) << oneTransfer;
        const Command c = device->commands().back();
        // 0x80 marks the data as going from device to host; the length asked for is the caller's
        // output capacity of 600, not anything in the input.
        EXPECT_EQ(0x80, c.flags);
        EXPECT_EQ(600u, c.dataLength);
        ASSERT_EQ(600u, out.size());
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(static_cast<uint8_t>(i * 7 + 1), out[i]) << i;
    }
    // Nothing asked for: the status alone.
    Bytes none;
    // Zero capacity gives a wrapper with data length 0, and only the status is read.
    EXPECT_EQ(DevRet::OK, send(DEV_MODE_RECEIVE, inputOf({0x12}), &none, 0));
    EXPECT_TRUE(none.empty());
}

TEST_F(BulkOnlyTransport, TagsCountEveryCommandAndTheLogicalUnitFollowsTheContext) {
    connect();
    Bytes out;
    // Status 1 makes the first command fail; it still carried tag 1.
    nextStatus = 1;
    EXPECT_EQ(DevRet::COMMAND_INVALID, send(DEV_MODE_SEND, inputOf({0x00})));
    nextStatus = 0;
    // A command refused by the wrapper's own check still takes its tag.
    EXPECT_EQ(DevRet::ARGUMENTBAD, send(DEV_MODE_SEND, Bytes{0}));
    // With logicalUnitFlag set, the LUN is taken from the context.
    _deviceContext lun1 = contextOf(DEV_MODE_RECEIVE);
    lun1.logicalUnitFlag = 1;
    lun1.logicalUnit = 1;
    EXPECT_EQ(DevRet::OK, send(DEV_MODE_RECEIVE, inputOf({0x12}), &out, 4, &lun1));
    _deviceContext unitWithoutFlag = contextOf(DEV_MODE_SEND);
    // logicalUnit without its flag is ignored, so the LUN stays 0.
    unitWithoutFlag.logicalUnit = 3;
    EXPECT_EQ(DevRet::OK, send(DEV_MODE_SEND, inputOf({0x00}), nullptr, 0, &unitWithoutFlag));
    const std::vector<Command> done = device->commands();
    // Three wrappers reached the device, with tags 1, 3 and 4; tag 2 went to the refused call.
    ASSERT_EQ(3u, done.size());
    EXPECT_EQ(1u, done[0].tag);
    EXPECT_EQ(3u, done[1].tag);
    EXPECT_EQ(4u, done[2].tag);
    EXPECT_EQ(0, done[0].lun);
    EXPECT_EQ(1, done[1].lun);
    EXPECT_EQ(0, done[2].lun);
}

// A status wrapper is judged by its signature, tag, length and status, in
// both modes.
TEST_F(BulkOnlyTransport, StatusWrapperVerdicts) {
    connect();
    struct Case {
        const char* name;
        Faults faults;
        uint8_t status;
        DevRet expected;
    } cases[] = {
        {"passed", {}, 0, DevRet::OK},
        {"failed", {}, 1, DevRet::COMMAND_INVALID},
        {"phase error", {}, 2, DevRet::COMMUNICATE_FAIL},
        {"foreign tag, status passed", {true}, 0, DevRet::RECEIVE_DATA_INVALID},
        {"bad signature, status passed", {false, true}, 0, DevRet::RECEIVE_DATA_INVALID},
    };
    // Each case runs in both modes, with its faults and status armed again before each command.
    for (const Case& c : cases) {
        for (uint32_t mode : {DEV_MODE_SEND, DEV_MODE_RECEIVE}) {
            device->setNextFaults(c.faults);
            nextStatus = c.status;
            Bytes out;
            EXPECT_EQ(c.expected, send(mode, inputOf({0x28}), &out, 8)) << c.name << " mode " << mode;
        }
    }
    // A truncated status wrapper is refused.
    Faults shortStatus;
    shortStatus.shortStatus = true;
    device->setNextFaults(shortStatus);
    EXPECT_EQ(DevRet::RECEIVE_DATA_INVALID, send(DEV_MODE_SEND, inputOf({0x00})));
    // The next command finds the device in step again.
    nextStatus = 0;
    EXPECT_EQ(DevRet::OK, send(DEV_MODE_SEND, inputOf({0x00})));
}

TEST_F(BulkOnlyTransport, MalformedCallsAreRefusedBeforeTheDeviceHearsOfThem) {
    connect();
    _deviceContext send1 = contextOf(DEV_MODE_SEND);
    _deviceContext read2 = contextOf(DEV_MODE_RECEIVE);
    // Mode 3 is neither send nor receive.
    _deviceContext other = contextOf(3);
    uint8_t out[16];
    size_t len = sizeof out;
    const Bytes ok = inputOf({0x00});
    struct Case {
        const char* name;
        const _deviceContext* ctx;
        Bytes input;
        uint8_t* out;
        size_t* len;
        DevRet expected;
    } cases[] = {
        {"mode 2, input longer than L + 1", &read2, inputOf({0x28}, {0x01}), out, &len, DevRet::ARGUMENTBAD},
        {"mode 1, L claims more than follows", &send1, Bytes{6, 1, 2, 3}, out, &len, DevRet::ARGUMENTBAD},
        {"mode 1, L of 0", &send1, Bytes{0}, out, &len, DevRet::ARGUMENTBAD},
        {"mode 2, L of 17", &read2, Bytes(18, 17), out, &len, DevRet::ARGUMENTBAD},
        {"mode 1, no output buffer", &send1, ok, nullptr, &len, DevRet::ARGUMENTBAD},
        {"mode 2, no output length", &read2, ok, out, nullptr, DevRet::ARGUMENTBAD},
        {"no context", nullptr, ok, out, &len, DevRet::CALL_NOT_SUPPORTED},
        {"mode 3", &other, ok, out, &len, DevRet::CALL_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        // Each malformed call fails before any transfer. In receive mode the input must be exactly
        // L + 1 bytes; L of 0 and L of 17 are both refused; both the output buffer and its length
        // are required even for a send.
        EXPECT_EQ(c.expected, MassStorage_SendCmd_Ex_Libusb(handle, c.ctx, c.input.data(), c.input.size(), c.out, c.len))
            << c.name;
    }
    // A read beyond the callers' reply buffers never reaches the device.
    std::vector<uint8_t> big(MSLIBUSB_READ_MAX + 1);
    // One byte more than MSLIBUSB_READ_MAX is asked for.
    size_t bigLen = big.size();
    EXPECT_EQ(DevRet::ARGUMENTBAD, MassStorage_SendCmd_Ex_Libusb(handle, &read2, ok.data(), ok.size(), big.data(), &bigLen));
    // No handle at all.
    EXPECT_EQ(DevRet::ARGUMENTBAD, MassStorage_SendCmd_Ex_Libusb(nullptr, &read2, ok.data(), ok.size(), out, &len));
    // None of the refused calls reached the device: no command was recorded and no OUT transfer
    // was made.
    EXPECT_TRUE(device->commands().empty());
    EXPECT_EQ(0, disk->stats().outTransfers);
    // Reset answers OK even with no context, buffer or length.
    EXPECT_EQ(DevRet::OK, MassStorage_Reset_Ex_Libusb(handle, nullptr, nullptr, nullptr));
}

TEST_F(BulkOnlyTransport, HaltedEndpointsAreClearedAtMostFiveTimesPerTransfer) {
    connect();
    // A halt noticed by the device itself, cleared once.
    disk->stall(BULK_OUT);
    EXPECT_EQ(DevRet::OK, send(DEV_MODE_SEND, inputOf({0x00})));
    EXPECT_EQ(1, disk->stats().clearHalts);

    struct Case {
        const char* name;
        uint8_t endpoint;
        uint32_t mode;
        int stalls;
        DevRet expected;
    } cases[] = {
        {"wrapper, five halts", BULK_OUT, DEV_MODE_SEND, 5, DevRet::OK},
        {"wrapper, six halts", BULK_OUT, DEV_MODE_SEND, 6, DevRet::UNKOWN},
        {"status, five halts", BULK_IN, DEV_MODE_SEND, 5, DevRet::OK},
        {"status, six halts", BULK_IN, DEV_MODE_SEND, 6, DevRet::COMMUNICATE_FAIL},
        {"data in, five halts", BULK_IN, DEV_MODE_RECEIVE, 5, DevRet::OK},
        {"data in, six halts", BULK_IN, DEV_MODE_RECEIVE, 6, DevRet::UNKOWN},
    };
    // Worked case: five stalls mean five clears, and the sixth try passes. Six stalls use up the
    // five clears, and the sixth stall ends the transfer with UNKOWN for the wrapper or data phase
    // and COMMUNICATE_FAIL for the status phase.
    for (const Case& c : cases) {
        const int before = disk->stats().clearHalts;
        // Each failed transfer reports -EPIPE, the emulated stall.
        disk->failNextTransfers(c.endpoint, c.stalls, -EPIPE);
        Bytes out;
        EXPECT_EQ(c.expected, send(c.mode, inputOf({0x00}), &out, 4)) << c.name;
        EXPECT_EQ(5, disk->stats().clearHalts - before) << c.name;
        // The status of a command given up still waits: take it away.
        device->waitForCommands(device->commands().size());
        disk->clearIn(BULK_IN);
    }
    // After all the abandoned commands, a plain one still succeeds.
    EXPECT_EQ(DevRet::OK, send(DEV_MODE_SEND, inputOf({0x00})));
}

TEST_F(BulkOnlyTransport, ShortDataPhaseRunsIntoTheTimeOut) {
    connect();
    Faults f;
    // The data phase comes up short of the 64 bytes asked for, so the read waits for the rest
    // until the 300 ms time-out.
    f.shortData = 4;
    device->setNextFaults(f);
    Bytes out;
    _deviceContext ctx = contextOf(DEV_MODE_RECEIVE, 300);
    EXPECT_EQ(DevRet::TIMEOUT, send(DEV_MODE_RECEIVE, inputOf({0x28}), &out, 64, &ctx));
}

// A time-out of 0 lets each transfer wait without limit; a device that keeps
// sending empty packets still cannot hold the read for ever.
TEST_F(BulkOnlyTransport, EmptyPacketsEndTheReadEvenWithoutATimeOut) {
    connect();
    // More empty packets than the read will take; with a time-out of 0, only the count of empty
    // reads ends it.
    for (int i = 0; i < 1000; ++i) disk->queueIn(BULK_IN, {});
    Bytes out;
    _deviceContext ctx = contextOf(DEV_MODE_RECEIVE, 0);
    EXPECT_EQ(DevRet::TIMEOUT, send(DEV_MODE_RECEIVE, inputOf({0x28}), &out, 64, &ctx));
    // The command did reach the device; its leftover IN data is cleared before the next read.
    device->waitForCommands(1);
    disk->clearIn(BULK_IN);
    // A few empty packets before the data are read over.
    for (size_t i = 0; i < MSLIBUSB_EMPTY_READS_MAX; ++i) disk->queueIn(BULK_IN, {});
    // MSLIBUSB_EMPTY_READS_MAX empty packets in a row are still tolerated, and the 64 data bytes
    // after them come through.
    EXPECT_EQ(DevRet::OK, send(DEV_MODE_RECEIVE, inputOf({0x28}), &out, 64, &ctx));
    EXPECT_EQ(out.size(), 64u);
}

TEST_F(BulkOnlyTransport, BusyInterfaceIsClaimedAndTheWrapperSentAgainWithItsTag) {
    // A kernel driver holds the interface before connect.
    disk->bindKernelDriver(0, "usb-storage");
    connect();
    // Connect leaves the driver bound; the interface is taken only when the first transfer finds
    // it busy.
    EXPECT_TRUE(disk->kernelDriverBound(0));
    EXPECT_EQ(DevRet::OK, send(DEV_MODE_SEND, inputOf({0x00})));
    const std::vector<Command> done = device->commands();
    ASSERT_EQ(1u, done.size());
    // The wrapper sent again after the claim kept tag 1, and the device recorded it once.
    EXPECT_EQ(1u, done[0].tag);
    EXPECT_EQ(1, disk->stats().driverDetaches);
    EXPECT_EQ(1, disk->stats().claims);
    EXPECT_EQ(DevRet::OK, send(DEV_MODE_SEND, inputOf({0x00})));
    EXPECT_EQ(2u, device->commands().back().tag);
    // The second command needs no new claim.
    EXPECT_EQ(1, disk->stats().claims);
    // The driver gets its interface back at disconnect.
    EXPECT_EQ(DevRet::OK, MassStorage_DisConnect_Ex_Libusb(handle, nullptr));
    // Cleared so that TearDown does not disconnect again.
    handle = nullptr;
    EXPECT_EQ(1, disk->stats().driverAttaches);
    EXPECT_EQ(1, disk->stats().releases);
}

TEST_F(BulkOnlyTransport, TheLoaderDeviceTypeRunsThroughTheDispatcher) {
    DevEnumElement element{};
    // Type 0x1c is the loader row checked earlier, so the dispatcher routes this connect to the
    // Bulk-Only transport.
    element.devType = 0x1c;
    std::snprintf(element.devName, sizeof element.devName, "%s", pathOf(*disk, 0).c_str());
    DevHandle* h = nullptr;
    ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &h));
    _deviceContext ctx = contextOf(DEV_MODE_RECEIVE);
    const Bytes in = inputOf({0xfc, 0xc0});
    uint8_t out[8];
    size_t len = sizeof out;
    EXPECT_EQ(DevRet::OK, DeviceIo_SendCmd_Ex(h, &ctx, in.data(), in.size(), out, &len));
    // A receive fills the whole capacity, 8 bytes, with the device's answer.
    EXPECT_EQ(8u, len);
    EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(h, nullptr));
}

}  // namespace
