// The USB key, the UART bridge and the HID key on the emulated USB bus, as
// DeviceIo enumerates them under their device types and exchanges bulk
// transfers and reports with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceIo.h"
#include "HidKeyDevice.h"
#include "HostSide.h"
#include "UsbBus.h"
#include "UsbKeyFrontEnd.h"
#include "VtrnUsbModel.h"

namespace {

using namespace hostkey;
using skemu::Fault;

// One vendor id is used for all three devices; the product ids tell them apart.
constexpr uint16_t kVendor = 0x7c1e;

// getDevInfo in extended form with no data and a two-byte Le of zero.
const Bytes kGetDevInfo = {0x80, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
// An extended-form command with Lc 0004, the four data bytes "NONE" and Le 000A.
const Bytes kOpenNone = {0x80, 0x26, 0x00, 0x00, 0x00, 0x00, 0x04, 'N', 'O', 'N', 'E', 0x00, 0x0A};

class SmartKeyOnBus : public ::testing::Test {
protected:
    // Enumeration is called twice: first for the count, then to fill the elements. The first
    // element of the wanted type is connected, and the test fails if no element has that type.
    void connect(int32_t type) {
        size_t count = 0;
        ASSERT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, nullptr, &count));
        std::vector<DevEnumElement> elements(count);
        ASSERT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, elements.data(), &count));
        for (const DevEnumElement& element : elements) {
            if (element.devType != type) continue;
            ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
            return;
        }
        FAIL() << "no device of type " << type;
    }
    void TearDown() override {
        // Disconnect runs only if connect got a handle.
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
    }
    void write(const Bytes& b) {
        _deviceContext ctx{};
        ctx.mode = DEV_MODE_SEND;
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 2000;
        // A write is one transfer with a 2 s time-out, and it must return OK.
        ASSERT_EQ(DevRet::OK, DeviceIo_SendCmd_Ex(handle, &ctx, b.data(), b.size(), nullptr, nullptr));
    }
    // One transfer (a bulk read, a report).
    Bytes read(size_t capacity, DevRet expect = DevRet::OK, uint64_t timeoutMs = 2000) {
        // When a failure is expected, the bytes are discarded and an empty vector comes back.
        _deviceContext ctx{};
        ctx.mode = DEV_MODE_RECEIVE;
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = timeoutMs;
        Bytes out(capacity);
        size_t n = out.size();
        EXPECT_EQ(expect, DeviceIo_SendCmd_Ex(handle, &ctx, nullptr, 0, out.data(), &n));
        out.resize(expect == DevRet::OK ? n : 0);
        return out;
    }

    usbemu::UsbBus bus;
    std::shared_ptr<skemu::SmartKeyCard> card = std::make_shared<skemu::SmartKeyCard>();
    DevHandle* handle = nullptr;
};

// The reply is one transfer: a 7-byte header and 236 reply bytes ending in 9000. After DropReply,
// nothing comes back and a 100 ms read times out.
TEST_F(SmartKeyOnBus, UsbKey) {
    auto key = std::make_shared<skemu::UsbKeyFrontEnd>(card);
    bus.addDevice(vtrnemu::VtrnUsbModel::spec(kVendor, 0x100b, "Smart key"), std::make_shared<vtrnemu::VtrnUsbModel>(key));
    connect(0x69);
    write(vtrn(0xC0, kGetDevInfo));
    const Bytes r = read(102400);
    ASSERT_EQ(r.size(), 7u + 236u);
    EXPECT_EQ(Bytes(r.end() - 2, r.end()), (Bytes{0x90, 0x00}));

    key->inject(Fault::DropReply);
    write(vtrn(0xC0, kGetDevInfo));
    read(102400, DevRet::TIMEOUT, 100);
}

TEST_F(SmartKeyOnBus, UartBridge) {
    auto bridge = std::make_shared<skemu::UartBridgeFrontEnd>(card);
    bus.addDevice(vtrnemu::VtrnUsbModel::spec(kVendor, 0x100d, "Smart key"),
                  std::make_shared<vtrnemu::VtrnUsbModel>(bridge));
    // A packet is an 8-byte header, 236 reply bytes and a 2-byte CRC, 246 bytes in all; 4 × 53 =
    // 212 leaves 34.
    connect(0x73);
    // The packet of getDevInfo, in one chunk.
    write(vtrn(0xC0, modulePacket(kGetDevInfo)));
    // 246 packet bytes: four chunks of 53, then one of 34.
    std::vector<Bytes> chunks;
    for (int i = 0; i < 5; ++i) chunks.push_back(read(102400));
    for (int i = 0; i < 4; ++i) {
        // Continuation chunks are marked 0xC1 and carry 0x35 = 53 payload bytes each.
        EXPECT_EQ(Bytes(chunks[i].begin(), chunks[i].begin() + 7), (Bytes{'V', 'T', 'R', 'N', 0xC1, 0x00, 0x35}));
        EXPECT_EQ(chunks[i].size(), 60u);
    }
    ASSERT_EQ(chunks[4].size(), 7u + 34u);
    // The last chunk is marked 0xC0 with 0x22 = 34 bytes. The status word sits just before the two
    // CRC bytes.
    EXPECT_EQ(Bytes(chunks[4].begin(), chunks[4].begin() + 7), (Bytes{'V', 'T', 'R', 'N', 0xC0, 0x00, 0x22}));
    EXPECT_EQ(Bytes(chunks[4].end() - 4, chunks[4].end() - 2), (Bytes{0x90, 0x00}));
}

TEST_F(SmartKeyOnBus, HidKey) {
    auto key = std::make_shared<skemu::HidKeyDevice>(card);
    bus.addDevice(skemu::HidKeyDevice::spec(kVendor, 0x100c), key);
    connect(0x15);
    // One report: "VTRN", D0, the length, the APDU.
    Bytes report = cat({{'V', 'T', 'R', 'N', 0xD0, 0x00, 0x07}, kGetDevInfo});
    // Reports are a fixed 64 bytes, so the 14-byte request is padded with zeros.
    report.resize(64, 0);
    write(report);
    // 236 reply bytes: 57 in the first report, then up to 59 in each of four,
    // and the trailing report.
    const Bytes first = read(64);
    ASSERT_EQ(first.size(), 64u);
    // The length byte 0xEC is 236. The first report has 64 − 7 = 57 data bytes, the follow-up
    // reports have 5-byte headers and up to 59 each, and 57 + 4 × 59 = 293 covers 236.
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 7), (Bytes{'V', 'T', 'R', 'N', 0xD0, 0x00, 0xEC}));
    Bytes reply(first.begin() + 7, first.end());
    for (uint8_t sequence = 0; sequence < 4; ++sequence) {
        const Bytes next = read(64);
        // Byte 4 of a follow-up report is its sequence number, counting from 0.
        EXPECT_EQ(next[4], sequence);
        reply.insert(reply.end(), next.begin() + 5, next.end());
    }
    // Padding beyond the announced 236 bytes is dropped before the status word is checked.
    reply.resize(236);
    EXPECT_EQ(Bytes(reply.end() - 2, reply.end()), (Bytes{0x90, 0x00}));
    const Bytes trailing = read(64);
    EXPECT_EQ(Bytes(trailing.begin(), trailing.begin() + 5), (Bytes{'V', 'T', 'R', 'N', 0x00}));

    // A report of another id first, then the answer; then an answer under
    // another id.
    key->inject(Fault::Garbage);
    key->inject(Fault::WrongReportId);
    report = cat({{'V', 'T', 'R', 'N', 0xD0, 0x00, 0x0D}, kOpenNone});
    report.resize(64, 0);
    write(report);
    EXPECT_EQ(read(64)[4], 0xC0);
    const Bytes answer = read(64);
    // The real answer has the reply header and a length of 2, with only the status word 6A8B as
    // data.
    EXPECT_EQ(Bytes(answer.begin() + 4, answer.begin() + 9), (Bytes{0xD0, 0x00, 0x02, 0x6A, 0x8B}));
    // The report after the answer is read and not checked.
    read(64);
    write(report);
    EXPECT_EQ(read(64)[4], 0xC0);
    // None of the spoilt reports counted as a protocol error in the key's report log.
    EXPECT_TRUE(key->reports().protocolErrors().empty());
}

}  // namespace
