/*
 * Tests the base bodies of FPAPI and DevAPI. Record comparison runs through both the static
 * isFPRecordsIdentical and the member isFPRecordsEqual, which must agree on every case. findDiff
 * is checked for order, capacity, counting-only use and argument checks, with index records and
 * with data records. uninitdevice is run against a DeviceIo test device whose close result can be
 * set, to check both the close and the conversion of its error code.
 */
#include <gtest/gtest.h>

#include <memory>

#include "COSAPI.h"
#include "DevAPI.h"
#include "DeviceIo.h"
#include "FPAPI.h"
#include "TestDevType.h"

namespace {

// The test frees only data records built with COSAPI_InitFPRecord_Data; these index records are
// left as they are.
_COSAPI_FPRecord indexRecord(size_t index) {
    _COSAPI_FPRecord record;
    COSAPI_InitFPRecord_Index(&record, index);
    return record;
}

TEST(FPAPI, RecordComparison) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    const uint8_t abd[] = {'a', 'b', 'd'};
    _COSAPI_FPRecord data1, data2, data3, shorter, empty1, empty2;
    COSAPI_InitFPRecord_Data(&data1, abc, 3);
    COSAPI_InitFPRecord_Data(&data2, abc, 3);
    COSAPI_InitFPRecord_Data(&data3, abd, 3);
    COSAPI_InitFPRecord_Data(&shorter, abc, 2);
    COSAPI_InitFPRecord(&empty1);
    COSAPI_InitFPRecord(&empty2);
    // i5 and j5 are separate objects with the same index, so OK shows that records are compared by
    // content, not by address.
    const _COSAPI_FPRecord i5 = indexRecord(5), j5 = indexRecord(5), i6 = indexRecord(6);

    struct Case {
        const _COSAPI_FPRecord* a;
        const _COSAPI_FPRecord* b;
        COSRet result;
    };
    // data1 and shorter share their first two bytes but differ in length (3 against 2), so they
    // count as a mismatch.
    const Case cases[] = {
        {&i5, &j5, COSRet::OK},
        {&i5, &i6, COSRet::DEV_FP_COMMON_ERROR},
        {&data1, &data2, COSRet::OK},
        {&data1, &data3, COSRet::DEV_FP_COMMON_ERROR},
        {&data1, &shorter, COSRet::DEV_FP_COMMON_ERROR},
        {&i5, &data1, COSRet::ARGUMENTBAD},  // different kinds, not a mismatch
        {&empty1, &empty2, COSRet::ARGUMENTBAD},
        {nullptr, &i5, COSRet::ARGUMENTBAD},
        {&i5, nullptr, COSRet::ARGUMENTBAD},
    };
    // A plain FPAPI, so the base bodies run with null device handles.
    FPAPI base;
    for (const Case& c : cases) {
        EXPECT_EQ(FPAPI::isFPRecordsIdentical(c.a, c.b), c.result);
        EXPECT_EQ(base.isFPRecordsEqual(nullptr, nullptr, c.a, c.b), c.result);
    }
    for (_COSAPI_FPRecord* r : {&data1, &data2, &data3, &shorter}) COSAPI_FreeFPRecord(r);
}

TEST(FPAPI, OtherOperationsAreNotSupported) {
    FPAPI base;
    _COSAPI_FPRecord record = indexRecord(1);
    size_t count = 0;
    EXPECT_EQ(base.enrollFP(nullptr, nullptr, nullptr), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(base.verifyFP(nullptr, nullptr, static_cast<uint16_t>(1)), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(base.getFPList(nullptr, nullptr, &record, &count), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(base.abortFP(nullptr, nullptr), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(base.set_cert_protect(nullptr, nullptr, true), COSRet::NOT_SUPPORTED);
}

// Records of `a` that `b` lacks, in the order of `a`.
TEST(FPAPI, FindDiff) {
    // a holds 1 to 4 and b holds 2 and 9, so the difference is 1, 3, 4; the 9 only in b plays no
    // part.
    const _COSAPI_FPRecord a[] = {indexRecord(1), indexRecord(2), indexRecord(3), indexRecord(4)};
    const _COSAPI_FPRecord b[] = {indexRecord(2), indexRecord(9)};

    _COSAPI_FPRecord* out = nullptr;
    ASSERT_EQ(COSAPI_NewFPRecord(4, &out), COSRet::OK);
    size_t count = 4;
    ASSERT_EQ(FPAPI::findDiff(a, 4, b, 2, out, &count), COSRet::OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(out[0].index, 1u);
    EXPECT_EQ(out[1].index, 3u);
    EXPECT_EQ(out[2].index, 4u);

    // Capacity 2 and three differences: two copied, three reported.
    COSAPI_DeleteFPRecord(out, 4);
    ASSERT_EQ(COSAPI_NewFPRecord(4, &out), COSRet::OK);
    // count is the capacity on input and the number of differences on output.
    count = 2;
    EXPECT_EQ(FPAPI::findDiff(a, 4, b, 2, out, &count), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(out[0].index, 1u);
    EXPECT_EQ(out[1].index, 3u);
    // The third slot was never written, so it keeps the empty type it got from COSAPI_NewFPRecord.
    EXPECT_EQ(out[2].type, COSAPI_FPDATA_EMPTY);

    // No `b`: all of `a`.
    count = 4;
    ASSERT_EQ(FPAPI::findDiff(a, 4, nullptr, 0, out, &count), COSRet::OK);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(out[3].index, 4u);

    // A NULL `out` only counts.
    count = 0;
    // With a null out, the capacity of 0 is ignored and the full count comes back.
    EXPECT_EQ(FPAPI::findDiff(a, 4, b, 2, nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 3u);

    // Nothing in `a`: nothing differs.
    count = 4;
    EXPECT_EQ(FPAPI::findDiff(a, 0, b, 2, out, &count), COSRet::OK);
    EXPECT_EQ(count, 0u);

    // A null count, a null a with a non-zero count, and a null b with a non-zero count are each
    // refused.
    EXPECT_EQ(FPAPI::findDiff(a, 4, b, 2, out, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FPAPI::findDiff(nullptr, 4, b, 2, out, &count), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FPAPI::findDiff(a, 4, nullptr, 1, out, &count), COSRet::ARGUMENTBAD);
    COSAPI_DeleteFPRecord(out, 4);
}

TEST(FPAPI, FindDiffOfTemplates) {
    const uint8_t t1[] = {1, 1}, t2[] = {2, 2};
    _COSAPI_FPRecord a[2], b[1];
    COSAPI_InitFPRecord_Data(&a[0], t1, 2);
    COSAPI_InitFPRecord_Data(&a[1], t2, 2);
    COSAPI_InitFPRecord_Data(&b[0], t1, 2);
    _COSAPI_FPRecord out;
    COSAPI_InitFPRecord_Index(&out, 77);  // freed before it is written
    size_t count = 1;
    ASSERT_EQ(FPAPI::findDiff(a, 2, b, 1, &out, &count), COSRet::OK);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(out.type, COSAPI_FPDATA_DATA);
    EXPECT_EQ(out.data[0], 2);
    // The copy gets its own buffer, so freeing both a[1] and out below frees two separate buffers.
    EXPECT_NE(out.data, a[1].data);
    for (_COSAPI_FPRecord* r : {&a[0], &a[1], &b[0], &out}) COSAPI_FreeFPRecord(r);
}

// Overrides only these two, so every other DevAPI method runs its base body.
class BareDev : public DevAPI {
public:
    COSRet getSupportedDevInfo(uint32_t*) override { return COSRet::NOT_SUPPORTED; }
    COSRet getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) override { return COSRet::NOT_SUPPORTED; }
};

// A device whose close fails with a chosen DeviceIo code until told not to.
class StubbornModel : public testdev::DeviceModel {
public:
    DevRet exchange(const testdev::Exchange&, std::vector<uint8_t>&) override { return DevRet::OK; }
    // Disconnect reports closeResult, so a test can make the close fail and then succeed.
    DevRet onDisconnect(const _deviceContext*) override { return closeResult; }
    DevRet closeResult = DevRet::OK;
};

TEST(DevAPI, BaseBodies) {
    BareDev dev;
    EXPECT_EQ(dev.initdevice(nullptr, nullptr, nullptr, 0), COSRet::OK);
    EXPECT_EQ(dev.clearCOS(nullptr, nullptr), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(dev.toLoader(nullptr, nullptr, 0u, 0u, 1), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(dev.sendCommandEx(nullptr, nullptr, 1, nullptr, 0, nullptr, nullptr), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(dev.setUSBSelectiveSuspend(nullptr, nullptr, 800), COSRet::NOT_SUPPORTED);
}

TEST(DevAPI, UninitdeviceClosesTheConnectionAndConvertsFailures) {
    testdev::TestDeviceType devices;
    ASSERT_EQ(devices.registration(), DevRet::OK);
    auto model = std::make_shared<StubbornModel>();
    devices.addDevice("dev0", model);
    const DevEnumElement element = devices.element("dev0");
    DevHandle* handle = nullptr;
    ASSERT_EQ(DeviceIo_Connect_Ex(&element, nullptr, &handle), DevRet::OK);

    BareDev dev;
    // DeviceIo's BUFFER_TOO_SMALL (0x80000006) becomes the SDK code of that name.
    model->closeResult = DevRet::BUFFER_TOO_SMALL;
    // A failed close leaves the connection open (one still counted), so the same handle can be
    // closed again below.
    EXPECT_EQ(dev.uninitdevice(handle, nullptr), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(devices.openConnections(), 1u);
    model->closeResult = DevRet::OK;
    EXPECT_EQ(dev.uninitdevice(handle, nullptr), COSRet::OK);
    EXPECT_EQ(devices.openConnections(), 0u);
}

}  // namespace
