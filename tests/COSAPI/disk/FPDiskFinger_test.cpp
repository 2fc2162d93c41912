// The fingerprint operations of the fingerprint, Vudi and customer disks
// against the emulated disk's slots and scripted finger presses: enrolment
// by slot-list difference, verification and its results, the verify state,
// lists, deletion, names, abort and the idle limits.
#include <gtest/gtest.h>

#include "COSAPIRecord.h"
#include "FPAPI_FPDiskBase.h"
#include "FPAPI_FPDiskRZKT.h"
#include "FPAPI_FPDiskType1.h"
#include "FPAPI_VudiDisk.h"
#include "disk_test_support.h"

namespace {

using disktest::Bytes;
using scsiemu::DiskFamily;

class FPDiskFinger : public disktest::DiskBus {
protected:
    size_t sectorsOf(uint8_t cmd) const {
        size_t n = 0;
        for (const auto& r : disk->target()->requests()) n += r.cmd == cmd ? 1 : 0;
        return n;
    }
    // Polls the enrolment until it ends; the statuses on the way.
    std::vector<COSRet> enrolUntilDone(FPAPI& api, _COSAPI_FPRecord* record, COSRet* last) {
        std::vector<COSRet> seen;
        for (int i = 0; i < 20; ++i) {
            *last = api.getEnrollFPState(dev, &ctx, nullptr, record);
            if (*last != COSRet::DEV_WAITING && *last != COSRet::DEV_FP_NO_FINGER &&
                *last != COSRet::DEV_FP_GOOD_FINGER)
                break;
            seen.push_back(*last);
        }
        return seen;
    }
    BaseAPIEx_VudiVT t;
};

TEST_F(FPDiskFinger, EnrolmentFindsTheNewSlot) {
    start(DiskFamily::FingerprintVT);
    disk->setSlot(0, 1);
    disk->setSlot(1, 2);
    disk->pressFinger(7);
    disk->setEnrollScript({0x25, 0x03, 0x21, 0x21});
    FPAPI_FPDiskType1 api(&t, true);
    _COSAPI_FPRecord record{};
    ASSERT_EQ(api.enrollFP(dev, &ctx, nullptr), COSRet::OK);
    COSRet last;
    EXPECT_EQ(enrolUntilDone(api, &record, &last),
              (std::vector<COSRet>{COSRet::DEV_WAITING, COSRet::DEV_FP_NO_FINGER, COSRet::DEV_FP_GOOD_FINGER,
                                   COSRet::DEV_FP_GOOD_FINGER}));
    ASSERT_EQ(last, COSRet::OK);
    EXPECT_EQ(record.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(record.index, 2u);
    EXPECT_EQ(disk->slots().at(2), 7);

    // Polled again with nothing running: the idle disk gives DEV_WAITING and
    // no list is taken.
    const size_t lists = sectorsOf(0x05);
    EXPECT_EQ(api.getEnrollFPState(dev, &ctx, nullptr, &record), COSRet::DEV_WAITING);
    EXPECT_EQ(sectorsOf(0x05), lists);

    // A finger the disk holds already: completion without a new slot leaves
    // the caller's record as it was.
    disk->setEnrollScript({});
    COSAPI_InitFPRecord_Index(&record, 99);
    ASSERT_EQ(api.enrollFP(dev, &ctx, nullptr), COSRet::OK);
    EXPECT_EQ(api.getEnrollFPState(dev, &ctx, nullptr, &record), COSRet::OK);
    EXPECT_EQ(record.index, 99u);

    // A disk that shows two new slots: the first, and BUFFER_TOO_SMALL.
    disk->pressFinger(8);
    disk->setEnrollFillsTwo(true);
    ASSERT_EQ(api.enrollFP(dev, &ctx, nullptr), COSRet::OK);
    EXPECT_EQ(api.getEnrollFPState(dev, &ctx, nullptr, &record), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(record.index, 3u);
    // A null record is fine once the lists are taken.
    disk->setEnrollFillsTwo(false);
    disk->pressFinger(9);
    ASSERT_EQ(api.enrollFP(dev, &ctx, nullptr), COSRet::OK);
    EXPECT_EQ(api.getEnrollFPState(dev, &ctx, nullptr, nullptr), COSRet::OK);
}

TEST_F(FPDiskFinger, CompletionWithoutAStartComparesWithNothingKept) {
    start(DiskFamily::FingerprintVT);
    disk->setSlot(4, 1);
    disk->pressFinger(5);
    FPAPI_FPDiskBase api(&t, true);
    // The enrolment was started by someone else: every slot is new to this
    // object, and the comparison stays within its lists.
    disk->setEnrollScript({});
    FPAPI_FPDiskBase other(&t, true);
    ASSERT_EQ(other.enrollFP(dev, &ctx, nullptr), COSRet::OK);
    _COSAPI_FPRecord record{};
    EXPECT_EQ(api.getEnrollFPState(dev, &ctx, nullptr, &record), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(record.index, 0u);
}

TEST_F(FPDiskFinger, VerificationAndVerifyState) {
    start(DiskFamily::Vudi);
    BaseAPIEx_Vudi vudi;
    FPAPI_VudiDisk api(&vudi);
    disk->setSlot(2, 7);
    disk->setSlot(3, 4);
    disk->setSlot(5, 7);
    disk->pressFinger(7);
    disk->setVerifyScript({0x25});
    ASSERT_EQ(api.verifyFP(dev, &ctx, static_cast<const _COSAPI_VerifyFPMessage*>(nullptr)), COSRet::OK);
    size_t count = 1;
    _COSAPI_VerifyFPResult results[2] = {};
    EXPECT_EQ(api.getVerifyFPState(dev, &ctx, nullptr, results, &count), COSRet::DEV_WAITING);
    EXPECT_EQ(api.getVerifyFPState(dev, &ctx, nullptr, results, &count), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 2u);
    disk->setVerifyScript({});
    ASSERT_EQ(api.verifyFP(dev, &ctx, static_cast<const _COSAPI_VerifyFPMessage*>(nullptr)), COSRet::OK);
    ASSERT_EQ(api.getVerifyFPState(dev, &ctx, nullptr, results, &count), COSRet::OK);
    EXPECT_EQ(results[0].record.index, 2u);
    EXPECT_EQ(results[1].record.index, 5u);
    EXPECT_EQ(results[1].record.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(api.getVerifyFPState(dev, &ctx, nullptr, results, nullptr), COSRet::ARGUMENTBAD);

    // Slot 2 is verified now, slot 3 is not (status 0D: state 0, result 0).
    struct Case {
        size_t slot;
        COSRet result;
        uint8_t state;
    };
    for (const Case& c : {Case{2, COSRet::OK, 1}, Case{3, COSRet::OK, 0}, Case{16, COSRet::ARGUMENTBAD, 9}}) {
        _COSAPI_FPRecord record{};
        COSAPI_InitFPRecord_Index(&record, c.slot);
        uint8_t state = 9;
        EXPECT_EQ(api.getFPVerifyState(dev, &ctx, &record, &state), c.result) << c.slot;
        EXPECT_EQ(state, c.state) << c.slot;
    }
    EXPECT_EQ(disk->target()->requests().back().data, (Bytes{0x30}));

    // Another finger matches nothing.
    disk->pressFinger(1);
    ASSERT_EQ(api.verifyFP(dev, &ctx, static_cast<const _COSAPI_VerifyFPMessage*>(nullptr)), COSRet::OK);
    EXPECT_EQ(api.getVerifyFPState(dev, &ctx, nullptr, results, &count), COSRet::DEV_FP_COMMON_ERROR);
}

TEST_F(FPDiskFinger, ListDeleteAbortCalibrate) {
    start(DiskFamily::FingerprintVT);
    for (uint8_t s : {1, 4, 6}) disk->setSlot(s, s);
    FPAPI_FPDiskBase api(&t, true);
    size_t count = 0;
    ASSERT_EQ(api.getFPList(dev, &ctx, nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 3u);
    _COSAPI_FPRecord records[3] = {};
    count = 2;
    EXPECT_EQ(api.getFPList(dev, &ctx, records, &count), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(api.getFPList(dev, &ctx, records, &count), COSRet::OK);
    EXPECT_EQ(records[2].index, 6u);

    const size_t deletes = sectorsOf(0x03);
    EXPECT_EQ(api.deleteFP(dev, &ctx, records, 0), COSRet::OK);
    EXPECT_EQ(sectorsOf(0x03), deletes);
    // The second record is no index record: the whole list is refused
    // before the first slot goes.
    _COSAPI_FPRecord mixed[2] = {};
    COSAPI_InitFPRecord_Index(&mixed[0], 4);
    const uint8_t tmpl[3] = {1, 2, 3};
    COSAPI_InitFPRecord_Data(&mixed[1], tmpl, sizeof tmpl);
    EXPECT_EQ(api.deleteFP(dev, &ctx, mixed, 2), COSRet::ARGUMENTBAD);
    EXPECT_EQ(sectorsOf(0x03), deletes);
    EXPECT_EQ(disk->slots().count(4), 1u);
    COSAPI_FreeFPRecord(&mixed[1]);
    ASSERT_EQ(api.deleteFP(dev, &ctx, mixed, 1), COSRet::OK);
    // A slot the disk does not hold: its failure status.
    EXPECT_EQ(api.deleteFP(dev, &ctx, mixed, 1), COSRet::DEV_FP_COMMON_ERROR);
    // The slot travels in one byte: 256 would delete slot 0, 262 slot 6.
    // A list naming one is refused whole, wherever the wide index stands.
    disk->setSlot(0, 0);
    _COSAPI_FPRecord wide[3] = {};
    COSAPI_InitFPRecord_Index(&wide[0], 1);
    COSAPI_InitFPRecord_Index(&wide[2], 6);
    for (size_t index : {size_t{0x100}, size_t{0x106}}) {
        SCOPED_TRACE(index);
        COSAPI_InitFPRecord_Index(&wide[1], index);
        const size_t before = sectorsOf(0x03);
        EXPECT_EQ(api.deleteFP(dev, &ctx, &wide[1], 1), COSRet::ARGUMENTBAD);
        EXPECT_EQ(api.deleteFP(dev, &ctx, wide, 3), COSRet::ARGUMENTBAD);
        EXPECT_EQ(sectorsOf(0x03), before);
    }
    EXPECT_EQ(disk->slots().count(1), 1u);
    EXPECT_EQ(disk->slots().count(0), 1u);
    EXPECT_EQ(disk->slots().count(6), 1u);
    ASSERT_EQ(api.deleteFP(dev, &ctx, nullptr, 0), COSRet::OK);
    EXPECT_TRUE(disk->slots().empty());

    EXPECT_EQ(api.calibrateFP(dev, &ctx), COSRet::OK);
    disk->setEnrollScript({0x25, 0x25});
    ASSERT_EQ(api.enrollFP(dev, &ctx, nullptr), COSRet::OK);
    ASSERT_EQ(api.abortFP(dev, &ctx), COSRet::OK);
    EXPECT_FALSE(disk->operationRunning());
    EXPECT_EQ(api.getEnrollFPState(dev, &ctx, nullptr, nullptr), COSRet::DEV_WAITING);
}

TEST_F(FPDiskFinger, FingerNames) {
    start(DiskFamily::FingerprintVT);
    FPAPI_FPDiskBase api(&t, true);
    _COSAPI_FPRecord record{};
    COSAPI_InitFPRecord_Index(&record, 3);
    const std::string name32(32, 'n');
    ASSERT_EQ(api.writeFPName(dev, &ctx, &record, name32.c_str()), COSRet::OK);
    const Bytes sent = disk->target()->requests().back().data;
    ASSERT_EQ(sent.size(), 37u);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 5), (Bytes{0x00, 99, 0x00, 0x21, 32}));  // offset 3 * 33
    char name[40];
    size_t size = 32;
    EXPECT_EQ(api.readFPName(dev, &ctx, &record, name, &size), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 32u);
    size = sizeof name;
    ASSERT_EQ(api.readFPName(dev, &ctx, &record, name, &size), COSRet::OK);
    EXPECT_EQ(size, 33u);
    EXPECT_EQ(std::string(name), name32);

    // Outside a slot or the name area: refused, nothing sent.
    const size_t before = disk->target()->requests().size();
    const std::string name33(33, 'n');
    EXPECT_EQ(api.writeFPName(dev, &ctx, &record, name33.c_str()), COSRet::ARGUMENTBAD);
    COSAPI_InitFPRecord_Index(&record, 200);
    EXPECT_EQ(api.writeFPName(dev, &ctx, &record, "x"), COSRet::ARGUMENTBAD);
    EXPECT_EQ(api.readFPName(dev, &ctx, &record, name, &size), COSRet::ARGUMENTBAD);
    EXPECT_EQ(api.writeFPName(dev, &ctx, nullptr, "x"), COSRet::ARGUMENTBAD);
    EXPECT_EQ(disk->target()->requests().size(), before);
}

TEST_F(FPDiskFinger, LinkCipherFollowsTheFlag) {
    // The Alcor disk speaks in clear: the plain class works with it, a class
    // with the link cipher does not.
    start(DiskFamily::Alcor);
    disk->setSlot(1, 1);
    FPAPI_FPDiskBase plain(&t, false);
    FPAPI_FPDiskBase ciphered(&t, true);
    size_t count = 0;
    EXPECT_EQ(plain.getFPList(dev, &ctx, nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 1u);
    t.setIdlePollLimit(200);
    EXPECT_NE(ciphered.getFPList(dev, &ctx, nullptr, &count), COSRet::OK);
}

TEST_F(FPDiskFinger, BusyDiskEndsInTimeout) {
    start(DiskFamily::FingerprintVT);
    FPAPI_FPDiskBase api(&t, true);
    disk->target()->setIdleForever(true);
    t.setIdlePollLimit(150);
    size_t count = 0;
    EXPECT_EQ(api.getFPList(dev, &ctx, nullptr, &count), COSRet::DEV_TIMEOUT);
    EXPECT_GT(disk->target()->reads(), 1u);
}

TEST_F(FPDiskFinger, CustomerDiskEnrolsIntoTheNamedSlot) {
    start(DiskFamily::FingerprintVT);
    FPAPI_FPDiskRZKT api(&t);
    disk->pressFinger(3);
    _COSAPI_EnrollFPMessage message{};
    const uint8_t tmpl[2] = {1, 2};
    COSAPI_InitFPRecord_Data(&message.record, tmpl, sizeof tmpl);
    EXPECT_EQ(api.enrollFP(dev, &ctx, &message), COSRet::ARGUMENTBAD);
    COSAPI_FreeFPRecord(&message.record);
    COSAPI_InitFPRecord_Index(&message.record, 300);
    EXPECT_EQ(api.enrollFP(dev, &ctx, &message), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(disk->target()->requests().empty());

    COSAPI_InitFPRecord_Index(&message.record, 9);
    disk->setEnrollScript({0x21});
    ASSERT_EQ(api.enrollFP(dev, &ctx, &message), COSRet::OK);
    EXPECT_EQ(disk->target()->requests().back().data, (Bytes{9}));
    _COSAPI_FPRecord record{};
    EXPECT_EQ(api.getEnrollFPState(dev, &ctx, nullptr, &record), COSRet::DEV_FP_GOOD_FINGER);
    ASSERT_EQ(api.getEnrollFPState(dev, &ctx, nullptr, &record), COSRet::OK);
    EXPECT_EQ(record.index, 9u);
    EXPECT_EQ(disk->slots().at(9), 3);
    // No lists were taken.
    for (const auto& r : disk->target()->requests()) EXPECT_NE(r.cmd, 0x05);
}

}  // namespace
