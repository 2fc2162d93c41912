// The HID key transport against a report device on the emulated USB bus:
// how frames are cut into reports and replies put together, the trailing
// report, foreign reports, and two threads on one device under the command
// lock.
#include "BaseAPIEx_HIDKey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CmdSet_BinStream.h"
#include "CmdSet_SModule.h"
#include "HidCommandLock.h"
#include "HidFixture.h"
#include "HidReportLink.h"
#include "ProtocalParam_HIDLegacyKey.h"
#include "ProtocalParam_HIDSKFKey.h"
#include "ProtocalParam_QN418.h"

namespace {

using namespace hidtest;

class HidKeyTransport : public HidBusFixture {
protected:
    // Sends a stream and returns the reply's bytes (empty on failure).
    COSRet exchange(const Bytes& frame, Bytes* reply, ProtocalParam_HIDKey& param, const _cosDeviceContext* ctx = nullptr,
                    BaseAPIEx_HIDKey* over = nullptr) {
        // Wraps the raw frame as a binary stream so the codec sends it unchanged and the echo can
        // be compared byte for byte.
        CmdSet_BinStream out;
        EXPECT_EQ(COSRet::OK, out.compose(frame.data(), frame.size()));
        CmdSet_BinStream in;
        EXPECT_EQ(COSRet::OK, in.resetInData());
        // over lets a test drive another transport instance, such as the two threads or the one
        // built with option 0.
        BaseAPIEx_HIDKey& via = over != nullptr ? *over : transport;
        const COSRet r = via.sendCommand(handle, ctx, nullptr, nullptr, &param, &out, &in);
        if (reply != nullptr) reply->assign(in.inData.get(), in.inData.get() + (r == COSRet::OK ? in.inLen : 0));
        return r;
    }

    // Builds a context that asks for a timeout of ms milliseconds; every other field is zero.
    static _cosDeviceContext withTimeout(uint64_t ms) {
        _cosDeviceContext ctx{};
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = ms;
        return ctx;
    }

    BaseAPIEx_HIDKey transport;
    ProtocalParam_HIDKey param;
};

TEST_F(HidKeyTransport, FramesAreCutIntoReportsAtTheBoundaries) {
    plug({}, echo);
    struct Case {
        size_t frame;
        size_t reports;
    };
    // 57 bytes fill the first report, 59 each continuation report.
    const Case cases[] = {{0, 1}, {1, 1}, {57, 1}, {58, 2}, {116, 2}, {117, 3}, {200, 4}};
    size_t seen = 0;
    for (const Case& c : cases) {
        // Seeding the pattern with the length gives each case different bytes.
        const Bytes frame = pattern(c.frame, static_cast<uint8_t>(c.frame));
        Bytes reply;
        ASSERT_EQ(COSRet::OK, exchange(frame, &reply, param)) << c.frame;
        EXPECT_EQ(frame, reply) << c.frame;
        EXPECT_EQ(frame, model->requests().back().frame) << c.frame;
        EXPECT_EQ(0xC0, model->requests().back().id);

        // The model keeps every report across the loop, so this case's reports start at index
        // seen.
        const std::vector<Bytes> reports = model->hostReports();
        ASSERT_EQ(seen + c.reports, reports.size()) << c.frame;
        const Bytes& first = reports[seen];
        // The first report holds VTRN, the channel id, the frame length in two bytes (high byte
        // first) and then the data from byte 7: 7 + 57 = 64.
        EXPECT_EQ(bytes("VTRN"), Bytes(first.begin(), first.begin() + 4));
        EXPECT_EQ(0xC0, first[4]);
        EXPECT_EQ(c.frame, static_cast<size_t>(first[5] << 8 | first[6])) << c.frame;
        for (size_t k = 1; k < c.reports; ++k) {
            // Each continuation report carries its sequence number in byte 4, counting from 0.
            EXPECT_EQ(k - 1, reports[seen + k][4]) << "sequence of report " << k << " of " << c.frame;
        }
        // The last report is zero after the frame's end.
        const Bytes& last = reports.back();
        // Counts the bytes used in the last report. For 117 bytes in 3 reports: 5 + (117 − 57 −
        // 59) = 6, which is the prefix, the sequence byte and one data byte. A lone report uses 7
        // + frame bytes.
        const size_t used = c.reports == 1 ? 7 + c.frame : 5 + (c.frame - 57 - 59 * (c.reports - 2));
        for (size_t i = used; i < last.size(); ++i) ASSERT_EQ(0, last[i]) << c.frame << " byte " << i;
        seen = reports.size();
    }
    EXPECT_TRUE(model->protocolErrors().empty());
}

TEST_F(HidKeyTransport, LegacyKeysUseOneBytePrefixesAndLongReports) {
    hidemu::ReportFormat format;
    format.hostPrefix = {0xF1};
    format.devicePrefix = {0xF2};
    format.idByte = false;
    format.reportSize = 255;
    plug(format, echo);
    ProtocalParam_HIDLegacyKey legacy;
    struct Case {
        size_t frame;
        size_t reports;
    };
    // 251 bytes fit the first report written, 253 each continuation; the
    // device's first report holds 252.
    const Case cases[] = {{251, 1}, {252, 2}, {504, 2}, {505, 3}, {600, 3}};
    size_t seen = 0;
    for (const Case& c : cases) {
        const Bytes frame = pattern(c.frame, 3);
        Bytes reply;
        ASSERT_EQ(COSRet::OK, exchange(frame, &reply, legacy)) << c.frame;
        EXPECT_EQ(frame, reply) << c.frame;
        const std::vector<Bytes> reports = model->hostReports();
        ASSERT_EQ(seen + c.reports, reports.size()) << c.frame;
        EXPECT_EQ(0xF1, reports[seen][0]);
        EXPECT_EQ(0, reports[seen][254]) << "the first report's last byte stays free";
        seen = reports.size();
    }
    EXPECT_TRUE(model->protocolErrors().empty());
}

TEST_F(HidKeyTransport, ForeignAndEmptyReportsBeforeTheReplyArePassedOver) {
    plug({}, echo);
    hidemu::ReplyFaults faults;
    // Queued ahead of the reply: a whole report on channel 0xD0, an empty read, and a report with
    // only channel 0x01. The transport must pass over all three.
    faults.before = {hidemu::report(64, vtrn({0xD0, 0x00, 0x02, 0x7a, 0x7a})), Bytes{},
                     hidemu::report(64, vtrn({0x01}))};
    model->setNextReplyFaults(faults);
    const Bytes frame = pattern(130);
    Bytes reply;
    ASSERT_EQ(COSRet::OK, exchange(frame, &reply, param));
    EXPECT_EQ(frame, reply);

    // The SKF keys answer on 0xD0: the same report is theirs.
    ProtocalParam_HIDSKFKey skf;
    // For the SKF record it is 0xC0 that is foreign, so this report is skipped in the same way.
    faults.before = {hidemu::report(64, vtrn({0xC0, 0x00, 0x01, 0x71}))};
    model->setNextReplyFaults(faults);
    ASSERT_EQ(COSRet::OK, exchange(frame, &reply, skf));
    EXPECT_EQ(frame, reply);
    EXPECT_EQ(0xD0, model->requests().back().id);
}

TEST_F(HidKeyTransport, WaitingForTheReplyGivesUpAfterTooManyForeignReports) {
    plug({}, echo);
    const Bytes foreign = hidemu::report(64, vtrn({0xD0}));
    hidemu::ReplyFaults faults;
    // Exactly MAX_SKIPPED_REPORTS foreign reports are still tolerated; one more ends the wait with
    // RECEIVE_DATA_INVALID.
    faults.before.assign(HidReportLink::MAX_SKIPPED_REPORTS, foreign);
    model->setNextReplyFaults(faults);
    Bytes reply;
    ASSERT_EQ(COSRet::OK, exchange(pattern(10), &reply, param));

    faults.before.assign(HidReportLink::MAX_SKIPPED_REPORTS + 1, foreign);
    model->setNextReplyFaults(faults);
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, exchange(pattern(10), &reply, param));
}

TEST_F(HidKeyTransport, ContinuationReportsMustFollowInSequenceUnderThePrefix) {
    plug({}, echo);
    struct Case {
        const char* what;
        hidemu::ReplyFaults faults;
    };
    hidemu::ReplyFaults swapped;
    swapped.swapContinuations = true;
    hidemu::ReplyFaults foreignBetween;
    foreignBetween.afterFirst = {hidemu::report(64, vtrn({0xD0, 0x00, 0x02, 0x7a, 0x7a}))};
    hidemu::ReplyFaults badPrefix;
    badPrefix.badContinuationPrefix = true;
    const Case cases[] = {
        {"reports out of order", swapped},
        {"a foreign report in between", foreignBetween},
        {"a continuation without the prefix", badPrefix},
    };
    for (const Case& c : cases) {
        model->setNextReplyFaults(c.faults);
        Bytes reply;
        EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, exchange(pattern(200), &reply, param)) << c.what;
        // Drops whatever is left of the broken reply, so the next case starts from an empty queue.
        device->clearIn(hidemu::INTERRUPT_IN);
    }
    // The device is still served after that.
    Bytes reply;
    ASSERT_EQ(COSRet::OK, exchange(pattern(200), &reply, param));
    EXPECT_EQ(pattern(200), reply);
}

TEST_F(HidKeyTransport, TheTrailingReportIsReadAndDropped) {
    plug({}, echo);
    // Two commands in a row: the second finds no leftover of the first.
    Bytes reply;
    // Each command must use up its own trailing report; otherwise the second command would read
    // the first's leftover as its reply.
    ASSERT_EQ(COSRet::OK, exchange(pattern(70, 1), &reply, param));
    ASSERT_EQ(COSRet::OK, exchange(pattern(70, 2), &reply, param));
    EXPECT_EQ(pattern(70, 2), reply);
    EXPECT_EQ(0u, device->queuedReplies(hidemu::INTERRUPT_IN));

    // A complete reply without its trailing report fails when the wait for
    // that report times out.
    hidemu::ReplyFaults faults;
    // The reply itself is complete, but the transport still waits for the trailing report. The 100
    // ms timeout keeps that wait short.
    faults.noTrailing = true;
    model->setNextReplyFaults(faults);
    const _cosDeviceContext shortWait = withTimeout(100);
    EXPECT_EQ(COSRet::DEV_TIMEOUT, exchange(pattern(10), &reply, param, &shortWait));
}

TEST_F(HidKeyTransport, LockModulesSendNoTrailingReport) {
    hidemu::ReportFormat format;
    format.trailingReport = false;
    plug(format, echo);
    const _cosDeviceContext wait = withTimeout(2000);
    // The QN418 record reads no trailing report. The device sends none, so the second command
    // works only because the first did not wait for one.
    ProtocalParam_QN418 lockModule;
    Bytes reply;
    ASSERT_EQ(COSRet::OK, exchange(pattern(90, 1), &reply, lockModule, &wait));
    ASSERT_EQ(COSRet::OK, exchange(pattern(90, 2), &reply, lockModule, &wait));
    EXPECT_EQ(pattern(90, 2), reply);

    // A transport built with the option byte 0 reads none for any record.
    BaseAPIEx_HIDKey noTrailing(0);
    ASSERT_EQ(COSRet::OK, exchange(pattern(5), &reply, param, &wait, &noTrailing));
    // The transport writes its option onto the record it is given, clearing readTrailingReport.
    EXPECT_FALSE(param.readTrailingReport);
}

TEST_F(HidKeyTransport, ModuleCommandsTravelAsModulePackets) {
    // The module answers status 0 and the command byte's data reversed.
    plug({}, [](const hidemu::Request& request) {
        // Skips the 8-byte packet header and the command byte at the front, and the two CRC bytes
        // at the back, then reverses the rest behind a status byte of 0.
        const Bytes& f = request.frame;
        Bytes payload{0x00};
        payload.insert(payload.end(), f.rbegin() + 2, f.rend() - 9);
        // Header with flags 0. The length byte is the payload size: 81 here, the status byte plus
        // 80 data bytes.
        Bytes packet{0xEF, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, static_cast<uint8_t>(payload.size())};
        packet.insert(packet.end(), payload.begin(), payload.end());
        // The same CRC-16/KERMIT as the codec tests, appended high byte first.
        uint16_t crc = 0;
        for (uint8_t b : payload) {
            crc ^= b;
            for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
        }
        packet.push_back(static_cast<uint8_t>(crc >> 8));
        packet.push_back(static_cast<uint8_t>(crc));
        return hidemu::Answer{request.id, packet};
    });
    const Bytes data = pattern(80, 0x40);
    CmdSet_SModule out;
    ASSERT_EQ(COSRet::OK, out.compose(0x07, data.data(), data.size()));
    CmdSet_SModule in;
    ASSERT_EQ(COSRet::OK, in.resetInData());
    ASSERT_EQ(COSRet::OK, transport.sendCommand(handle, nullptr, nullptr, nullptr, &param, &out, &in));
    EXPECT_EQ(0, in.status);
    EXPECT_EQ(Bytes(data.rbegin(), data.rend()), Bytes(in.inData.get(), in.inData.get() + in.inLen));
    // Without a protocol record the call is refused before anything is sent.
    EXPECT_EQ(COSRet::ARGUMENTBAD, transport.sendCommand(handle, nullptr, nullptr, nullptr, nullptr, &out, &in));
}

TEST_F(HidKeyTransport, TwoThreadsOnOneDeviceNeverInterleaveTheirCommands) {
    plug({}, echo);
    BaseAPIEx_HIDKey first;
    BaseAPIEx_HIDKey second;
    const Bytes deviceName(name.begin(), name.end());
    // Both transports take their lock from the same device name, so they share one command lock.
    ASSERT_EQ(COSRet::OK, first.initCommunicateMutex(deviceName.data(), deviceName.size()));
    ASSERT_EQ(COSRet::OK, second.initCommunicateMutex(deviceName.data(), deviceName.size()));
    EXPECT_EQ("COSAPI_Lock_" + name, HidCommandLock::lockName(deviceName.data(), deviceName.size()));

    constexpr int kCommands = 15;
    std::atomic<int> failures{0};
    auto run = [&](BaseAPIEx_HIDKey& via, uint8_t tag) {
        ProtocalParam_HIDKey own;
        for (int i = 0; i < kCommands; ++i) {
            // Three reports out, three back: room for another thread's
            // reports to fall in between.
            Bytes frame = pattern(150, static_cast<uint8_t>(i));
            // The tag makes each thread's frames distinct, so a reply meant for the other thread
            // would fail the comparison.
            frame[0] = tag;
            Bytes reply;
            if (exchange(frame, &reply, own, nullptr, &via) != COSRet::OK || reply != frame) failures++;
        }
    };
    std::thread a(run, std::ref(first), 0xAA);
    std::thread b(run, std::ref(second), 0xBB);
    a.join();
    b.join();
    EXPECT_EQ(0, failures.load());
    // All 30 commands reached the device whole and none was lost.
    EXPECT_EQ(2u * kCommands, model->requests().size());
    EXPECT_TRUE(model->protocolErrors().empty());
}

TEST(HidCommandLockName, NameFromTheSecondAmpersand) {
    struct Case {
        std::string device;
        std::string lock;
    };
    // The name is kept from its second '&' on, that '&' included: "a&b&c" gives "&c". With fewer
    // than two '&' the whole name is used. Names longer than 512 bytes are cut to 512.
    const Case cases[] = {
        {"0001:0005:00", "COSAPI_Lock_0001:0005:00"},
        {"a&b&c", "COSAPI_Lock_&c"},
        {"vid&pid&path&x", "COSAPI_Lock_&path&x"},
        {"only&one", "COSAPI_Lock_only&one"},
        {std::string(600, 'n'), "COSAPI_Lock_" + std::string(512, 'n')},
    };
    for (const Case& c : cases) {
        const Bytes name(c.device.begin(), c.device.end());
        EXPECT_EQ(c.lock, HidCommandLock::lockName(name.data(), name.size())) << c.device;
    }
    // The name ends at its first NUL.
    const Bytes padded = {'k', 'e', 'y', 0, 'x', 'y'};
    EXPECT_EQ("COSAPI_Lock_key", HidCommandLock::lockName(padded.data(), padded.size()));
    HidCommandLock lock;
    // A null name is refused, and no lock exists afterwards.
    EXPECT_EQ(COSRet::ARGUMENTBAD, lock.create(nullptr, 4));
    EXPECT_FALSE(lock.exists());
}

}  // namespace
