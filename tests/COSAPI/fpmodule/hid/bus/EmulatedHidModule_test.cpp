// Whole operations through the facade against the emulated fingerprint
// modules on HID reports, on the emulated USB bus: the match-on-chip
// module's connect, device information, link key, enrolment, verification,
// lists, deletion, images and loader switch; the lock module's version,
// its switch to the loader and the loader's download.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "COSAPI.h"
#include "COSAPIRecord.h"
#include "COSInstance.h"
#include "FacadeConnection.h"
#include "FpModule.h"
#include "FpModuleHidModel.h"
#include "HidLockModule.h"
#include "UsbBus.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;

using devclass::Connection;
using devclass::listed;

// The first element listed under the COS type, waiting (bounded) for the
// device to come on the bus.
bool waitListed(_COSAPI_COSTYPE cosType, _COSAPI_ENUM_ELEMENT* out) {
    // Polls up to 300 times with 10 ms sleeps between tries, so it gives up after about three
    // seconds; out is written only when something was listed.
    for (int i = 0; i < 300; ++i) {
        const auto found = listed(cosType);
        if (!found.empty()) {
            *out = found.front();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Each test calls plug once, and plug fills the fields below. The facade calls then go through
// handle(). The helpers drive one whole operation each: they start it, then poll its state to the
// end.
class EmulatedHidModule : public ::testing::Test {
protected:
    // Sets the COS type and a 20 ms re-enumeration delay on the config, then puts the module,
    // wrapped in its HID model, on the bus. It waits until the facade lists the device and
    // connects to the first element listed under that type.
    void plug(int cosType, fpemu::FpModuleConfig config = {}) {
        config.cosType = cosType;
        config.reenumerateDelayMs = 20;
        module = std::make_shared<fpemu::FpModule>(config);
        model = std::make_shared<fpemu::FpModuleHidModel>(module);
        // addDevice hands back a reference into the bus, so the bus owns the device and this
        // pointer lives only as long as the bus.
        device = &bus.addDevice(model->deviceSpec(), model);
        _COSAPI_ENUM_ELEMENT element{};
        ASSERT_TRUE(waitListed(cosType, &element));
        conn = std::make_unique<Connection>(element);
        ASSERT_EQ(conn->result, COSRet::OK);
    }
    // Valid only after plug has connected; before that conn is empty.
    _COSAPIContext* handle() const { return conn->handle; }

    // Polls an operation's state until the module reports its end: the
    // final status.
    template <typename Poll>
    COSRet pollToEnd(Poll poll) {
        // The loop polls without sleeping, for at most 20 seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        COSRet r = COSRet::DEV_WAITING;
        while (std::chrono::steady_clock::now() < deadline) {
            r = poll();
            // These statuses only report progress (waiting, a finger taken, lift the finger,
            // redundant or bad image), so polling goes on. Any other status, OK or an error, ends
            // it. At the deadline the last progress status is returned.
            if (r != COSRet::DEV_WAITING && r != COSRet::DEV_FP_GOOD_FINGER && r != COSRet::DEV_FP_WAIT_FINGEROFF &&
                r != COSRet::DEV_FP_REDUNDANT && r != COSRet::DEV_FP_BAD_IMAGE) {
                break;
            }
        }
        return r;
    }

    // Returns the start's error without polling. Once the module ends the enrolment with OK, the
    // stored record must carry the requested slot.
    COSRet enrol(size_t slot, size_t presses) {
        _COSAPI_EnrollFPMessage m;
        COSAPI_InitEnrollFPMessage(&m);
        COSAPI_InitFPRecord_Index(&m.record, slot);
        m.pressCount = presses;
        const COSRet r = COSAPI_EnrollFP(handle(), nullptr, &m);
        if (r != COSRet::OK) return r;
        _COSAPI_FPRecord record;
        COSAPI_InitFPRecord(&record);
        const COSRet end = pollToEnd([&] { return COSAPI_GetEnrollFPState(handle(), nullptr, &record); });
        EXPECT_TRUE(end != COSRet::OK || record.index == slot);
        COSAPI_FreeFPRecord(&record);
        return end;
    }

    // A verification against the message; the matched slot, or the failure.
    COSRet verify(const _COSAPI_VerifyFPMessage& message, size_t* slot) {
        const COSRet r = COSAPI_VerifyFP(handle(), nullptr, &message);
        if (r != COSRet::OK) return r;
        _COSAPI_VerifyFPResult result;
        COSAPI_InitVerifyFPResult(&result);
        // Room for one result; the matched record comes back in result.record.
        size_t count = 1;
        const COSRet end = pollToEnd([&] { return COSAPI_GetVerifyFPState(handle(), nullptr, &result, &count); });
        *slot = result.record.index;
        COSAPI_FreeVerifyFPResult(&result);
        return end;
    }

    // Range mode over 256 slots from slot 0, which covers every slot the tests use (the largest is
    // 150).
    COSRet verifyAll(size_t* slot) {
        _COSAPI_VerifyFPMessage v;
        COSAPI_InitVerifyFPMessage(&v);
        v.mode = COSAPI_VERIFY_MODE_RANGE;
        COSAPI_InitFPRecord_Index(&v.range.start, 0);
        v.range.count = 256;
        return verify(v, slot);
    }

    // Two calls: the first, with no records, gets only the count; the second fills count records.
    // The single 999 marks a failed count query, so any comparison with an expected list fails. An
    // empty list skips the second call.
    std::vector<size_t> slots() {
        std::vector<size_t> out;
        size_t count = 0;
        if (COSAPI_GetFPList(handle(), nullptr, nullptr, &count) != COSRet::OK) return {999};
        if (count == 0) return out;
        _COSAPI_FPRecord* records = nullptr;
        COSAPI_NewFPRecord(count, &records);
        EXPECT_EQ(COSAPI_GetFPList(handle(), nullptr, records, &count), COSRet::OK);
        for (size_t i = 0; i < count; ++i) out.push_back(records[i].index);
        COSAPI_DeleteFPRecord(records, count);
        return out;
    }

    // Fields are destroyed in reverse order: the connection closes first and the bus goes last,
    // after the device it owns.
    usbemu::UsbBus bus;
    std::shared_ptr<fpemu::FpModule> module;
    std::shared_ptr<fpemu::FpModuleHidModel> model;
    usbemu::EmulatedDevice* device = nullptr;
    std::unique_ptr<Connection> conn;
};

// The driver's road on the HID module, with the same finger events as on
// the USB and serial modules, under the link key.
TEST_F(EmulatedHidModule, EnrolVerifyListAndDeleteUnderTheLinkKey) {
    // Capacity 200, with templates already stored at slots 7 and 150. In this test a finger given
    // to good() matches the slot whose template list holds that number: good(5) matches 150.
    fpemu::FpModuleConfig config;
    config.capacity = 200;
    config.templates = {{7, {9}}, {150, {5}}};
    plug(24, config);

    _COSAPI_DevInfo info{};
    // The mask is passed as it stands; with it every field checked below is filled. Asking with
    // 0x200000 gives NOT_SUPPORTED.
    ASSERT_EQ(COSAPI_GetDeviceInfo(handle(), nullptr, 0x169818, &info), COSRet::OK);
    EXPECT_EQ(info.recordCapacity, 200u);
    EXPECT_EQ(info.enrollPressCount, 8u);
    EXPECT_EQ(std::string(info.versionString), "V3.1.69_01|");
    // The serial is compared as exactly 32 bytes, not as a terminated string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.pbSerialNumber), 32), config.serial);
    EXPECT_EQ(info.productId, 0x0209u);
    EXPECT_EQ(COSAPI_GetDeviceInfo(handle(), nullptr, 0x200000, &info), COSRet::NOT_SUPPORTED);

    const Bytes key = framingtest::linkKey();
    ASSERT_EQ(COSAPI_SetCommCryptKey(handle(), nullptr, key.data(), key.size()), COSRet::OK);
    EXPECT_TRUE(module->linkKeyInForce());
    // The log is cleared only after the module confirms the key, so the check at the end covers
    // only commands sent under it.
    module->clearCommands();

    EXPECT_EQ(slots(), (std::vector<size_t>{7, 150}));
    // Three presses are needed and a bad image comes second. pollToEnd treats DEV_FP_BAD_IMAGE as
    // progress, so the enrolment ends OK on the third good press.
    module->presentFingers({fpemu::good(3), fpemu::badImage(3), fpemu::good(3), fpemu::good(3)});
    EXPECT_EQ(enrol(3, 3), COSRet::OK);
    EXPECT_EQ(slots(), (std::vector<size_t>{3, 7, 150}));

    size_t slot = 0;
    module->presentFinger(fpemu::good(3));
    EXPECT_EQ(verifyAll(&slot), COSRet::OK);
    EXPECT_EQ(slot, 3u);
    module->presentFinger(fpemu::good(4));
    // A finger with no stored template ends the range verification in DEV_FP_COMMON_ERROR, not OK.
    EXPECT_EQ(verifyAll(&slot), COSRet::DEV_FP_COMMON_ERROR);

    // The module announces the list: candidates by slot.
    _COSAPI_FPRecord candidates[2];
    COSAPI_InitFPRecord_Index(&candidates[0], 7);
    COSAPI_InitFPRecord_Index(&candidates[1], 150);
    _COSAPI_VerifyFPMessage byList;
    COSAPI_InitVerifyFPMessage(&byList);
    byList.mode = COSAPI_VERIFY_MODE_LIST;
    byList.list.records = candidates;
    byList.list.count = 2;
    module->presentFinger(fpemu::good(5));
    EXPECT_EQ(verify(byList, &slot), COSRet::OK);
    EXPECT_EQ(slot, 150u);

    _COSAPI_FPRecord three;
    COSAPI_InitFPRecord_Index(&three, 3);
    EXPECT_EQ(COSAPI_DeleteFP(handle(), nullptr, &three, 1), COSRet::OK);
    EXPECT_EQ(slots(), (std::vector<size_t>{7, 150}));
    // A null list with count 0 deletes every record; the stored slots 7 and 150 go too.
    EXPECT_EQ(COSAPI_DeleteFP(handle(), nullptr, nullptr, 0), COSRet::OK);
    EXPECT_TRUE(slots().empty());

    // The command code is printed in hex for any command that went out plain.
    for (const auto& c : module->commands()) EXPECT_TRUE(c.enciphered) << std::hex << c.code;
}

// A capture the host abandons: the abort ends it on the module.
TEST_F(EmulatedHidModule, AnAbortEndsACapture) {
    // No finger is presented, so the first poll finds the module still in Enrolling and reports
    // DEV_WAITING; a null record is accepted by the state call.
    plug(136);
    _COSAPI_EnrollFPMessage m;
    COSAPI_InitEnrollFPMessage(&m);
    COSAPI_InitFPRecord_Index(&m.record, 4);
    m.pressCount = 4;
    ASSERT_EQ(COSAPI_EnrollFP(handle(), nullptr, &m), COSRet::OK);
    EXPECT_EQ(COSAPI_GetEnrollFPState(handle(), nullptr, nullptr), COSRet::DEV_WAITING);
    EXPECT_EQ(module->captureState(), fpemu::CaptureState::Enrolling);
    ASSERT_EQ(COSAPI_AbortFP(handle(), nullptr), COSRet::OK);
    // After the abort the same poll reports DEV_OP_CANCEL and nothing was stored in slot 4.
    EXPECT_EQ(COSAPI_GetEnrollFPState(handle(), nullptr, nullptr), COSRet::DEV_OP_CANCEL);
    EXPECT_TRUE(slots().empty());
}

// Image types 0 to 2, each 3000+type bytes long with its own byte pattern, so a mixed-up type or a
// truncation shows. A size query with no buffer comes first, then the read. Type 3 is refused.
TEST_F(EmulatedHidModule, SensorImagesOfEachKind) {
    plug(61);
    for (int type = 0; type < 3; ++type) {
        SCOPED_TRACE(type);
        Bytes image(3000 + type);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + type);
        module->setSensorImage(type, image);
        size_t n = 0;
        ASSERT_EQ(COSAPI_GetSensorImage(handle(), nullptr, static_cast<uint8_t>(type), nullptr, &n), COSRet::OK);
        ASSERT_EQ(n, image.size());
        Bytes out(n);
        ASSERT_EQ(COSAPI_GetSensorImage(handle(), nullptr, static_cast<uint8_t>(type), out.data(), &n), COSRet::OK);
        EXPECT_EQ(out, image);
    }
    size_t n = 0;
    EXPECT_EQ(COSAPI_GetSensorImage(handle(), nullptr, 3, nullptr, &n), COSRet::NOT_SUPPORTED);
}

// The switch is awaited: the module answers, then restarts into its loader.
TEST_F(EmulatedHidModule, TheLoaderSwitchIsAnswered) {
    // ToLoader returns only after the answer: the last logged command is 0xFD, answered with 0x00,
    // and the module is in Loader mode.
    plug(48);
    ASSERT_EQ(COSAPI_FPModule_ToLoader(handle(), nullptr, 0, 0), COSRet::OK);
    EXPECT_EQ(module->mode(), fpemu::ModuleMode::Loader);
    const auto commands = module->commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().code, 0xFD);
    EXPECT_EQ(commands.back().answer, 0x00);
}

// The plain module's connection: raw commands through, nothing else.
TEST_F(EmulatedHidModule, ThePlainModuleTakesRawPackets) {
    // Cleared so that the single command logged at the end can only be the raw packet; the refused
    // device information request sends nothing.
    plug(131);
    module->clearCommands();
    const Bytes packet{0xEF, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0xA9};
    Bytes out(300);
    size_t n = out.size();
    ASSERT_EQ(COSAPI_SendCommand(handle(), nullptr, packet.data(), packet.size(), out.data(), &n), COSRet::OK);
    // The reply packet without its CRC: sync, flags, length, status, text.
    ASSERT_GT(n, 9u);
    // Byte 8 is the status, and the text after it runs to the reply's end.
    EXPECT_EQ(out[8], 0x00);
    EXPECT_EQ(std::string(out.begin() + 9, out.begin() + static_cast<long>(n)), "V3.1.69_01|");
    _COSAPI_DevInfo info{};
    EXPECT_EQ(COSAPI_GetDeviceInfo(handle(), nullptr, 0x8, &info), COSRet::NOT_SUPPORTED);
    ASSERT_EQ(module->commands().size(), 1u);
}

// The lock module: its version, the switch to its loader, and the loader's
// download on a connection of its own.
TEST(EmulatedHidLock, VersionLoaderSwitchAndDownload) {
    // The lock module gets a bus of its own here, not the fixture. It is listed under 183 before
    // the switch and under 184 after.
    usbemu::UsbBus bus;
    auto lock = std::make_shared<hidemu::HidLockModule>();
    bus.addDevice(lock->deviceSpec(), lock);
    _COSAPI_ENUM_ELEMENT element{};
    ASSERT_TRUE(waitListed(183, &element));
    {
        Connection conn(element);
        ASSERT_EQ(conn.result, COSRet::OK);
        _COSAPI_DevInfo info{};
        ASSERT_EQ(COSAPI_GetDeviceInfo(conn.handle, nullptr, 0x8000, &info), COSRet::OK);
        EXPECT_EQ(std::string(info.versionString), "QN418 V2.03 2024-05-11");
        // The connection closes at the end of this block. The module then re-enumerates in the
        // loader under 184, and 183 is no longer listed.
        ASSERT_EQ(COSAPI_FPModule_ToLoader(conn.handle, nullptr, 0, 0), COSRet::OK);
    }
    ASSERT_TRUE(waitListed(184, &element));
    EXPECT_TRUE(listed(183).empty());

    Bytes image;
    // 40 records; record i has P1 = i and 100+i data bytes of value i. The length reaches at most
    // 139, so its high byte stays 0.
    for (uint8_t i = 0; i < 40; ++i) {
        // CLA INS P1 P2, the unread byte, L low byte first, L bytes.
        const uint8_t length = static_cast<uint8_t>(100 + i);
        const Bytes head{0x80, 0xD0, i, 0x00, 0x00, length, 0x00};
        image.insert(image.end(), head.begin(), head.end());
        image.insert(image.end(), length, static_cast<uint8_t>(i));
    }
    struct Progress {
        // Callback with the context pointer first: it appends each reported percent to the vector
        // passed as self.
        static void record(void* self, size_t percent) { static_cast<std::vector<size_t>*>(self)->push_back(percent); }
    };
    std::vector<size_t> seen;
    {
        Connection conn(element);
        ASSERT_EQ(conn.result, COSRet::OK);
        ASSERT_EQ(COSAPI_FPModule_UpdateCOS(conn.handle, nullptr, image.data(), image.size(), &Progress::record, &seen),
                  COSRet::OK);
    }
    // The loader must have taken every record in order, with its own P1 and data.
    const auto records = lock->loaderRecords();
    ASSERT_EQ(records.size(), 40u);
    for (uint8_t i = 0; i < 40; ++i) {
        EXPECT_EQ(records[i].p1, i);
        EXPECT_EQ(records[i].data, Bytes(100 + i, i));
    }
    // 41 reports for 40 records, from 0 to 100 and never decreasing.
    ASSERT_EQ(seen.size(), 41u);
    EXPECT_EQ(seen.front(), 0u);
    EXPECT_EQ(seen.back(), 100u);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
}

// The partner's HID module: its template store and self-tests travel in
// the same reports as its fingerprint commands.
TEST_F(EmulatedHidModule, PartnerStoreAndSelfTestsOnReports) {
    // The store and test interfaces are taken from the COS instance and called with the raw device
    // handle, not with the facade context.
    fpemu::FpModuleConfig config;
    config.partnerStore = true;
    plug(136, config);
    QMXVAPI* store = handle()->cosInstance->qmxvAPI();
    TestAPI* test = handle()->cosInstance->testAPI();
    ASSERT_NE(store, nullptr);
    ASSERT_NE(test, nullptr);
    void* dev = handle()->devHandle;

    _COSAPI_FPRecord slot;
    COSAPI_InitFPRecord_Index(&slot, 4);
    ASSERT_EQ(store->setFingerName(dev, nullptr, &slot, "left thumb"), COSRet::OK);
    char name[16] = {};
    size_t n = sizeof name;
    ASSERT_EQ(store->getFingerName(dev, nullptr, &slot, name, &n), COSRet::OK);
    // n is 11: the ten characters and the terminating NUL.
    EXPECT_EQ(n, 11u);
    EXPECT_STREQ(name, "left thumb");
    const Bytes tmpl(700, 0x3C);
    ASSERT_EQ(store->setTemplate(dev, nullptr, &slot, tmpl.data(), tmpl.size()), COSRet::OK);
    Bytes back(800);
    // The buffer is 800 bytes; n comes back as the template's 700 and the buffer is cut to it.
    n = back.size();
    ASSERT_EQ(store->getTemplate(dev, nullptr, &slot, back.data(), &n), COSRet::OK);
    back.resize(n);
    EXPECT_EQ(back, tmpl);

    EXPECT_EQ(test->testSM4(dev, nullptr, 1), COSRet::OK);
    n = 0;
    // With no buffer, testSM2 reports the size it needs, 64 bytes.
    EXPECT_EQ(test->testSM2(dev, nullptr, nullptr, &n), COSRet::OK);
    EXPECT_EQ(n, 64u);
}

}  // namespace
