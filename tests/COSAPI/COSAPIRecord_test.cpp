/*
 * Checks the COSAPI record helpers: data blobs, fingerprint records and their arrays, enrolment
 * and verify messages and results, and the secure-connection handshake and reconnect records. Each
 * group is made, filled, copied or freed, and the expectations pin down what callers rely on: null
 * or empty arguments give ARGUMENTBAD, freeing resets fields and, for frees that take a pointer's
 * address, nulls that pointer, and array counts no block can hold are refused with the output set
 * to null.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "COSAPI.h"

namespace {

// Five distinct bytes, so a copy of a sub-range shows which bytes moved: kBytes + 3 with length 2
// gives {4, 5}, and kBytes + 2 starts with 3.
const uint8_t kBytes[] = {1, 2, 3, 4, 5};

TEST(COSAPIRecord, BlobLifecycle) {
    // A null out-pointer is refused; a made blob starts with no data and length 0.
    EXPECT_EQ(COSAPI_DataBlob_New(nullptr), COSRet::ARGUMENTBAD);
    _COSAPI_DATA_BLOB* blob = nullptr;
    ASSERT_EQ(COSAPI_DataBlob_New(&blob), COSRet::OK);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->data, nullptr);
    EXPECT_EQ(blob->length, 0u);

    // Setting with no source, with length 0, or on no blob is each refused.
    EXPECT_EQ(COSAPI_DataBlob_Set(blob, nullptr, 3), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_DataBlob_Set(blob, kBytes, 0), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_DataBlob_Set(nullptr, kBytes, 3), COSRet::ARGUMENTBAD);
    ASSERT_EQ(COSAPI_DataBlob_Set(blob, kBytes, 5), COSRet::OK);
    EXPECT_EQ(std::vector<uint8_t>(blob->data, blob->data + blob->length), std::vector<uint8_t>(kBytes, kBytes + 5));
    // Set again replaces the bytes.
    ASSERT_EQ(COSAPI_DataBlob_Set(blob, kBytes + 3, 2), COSRet::OK);
    EXPECT_EQ(std::vector<uint8_t>(blob->data, blob->data + blob->length), (std::vector<uint8_t>{4, 5}));

    // Clear empties the blob but keeps it usable; only Free releases the blob itself.
    ASSERT_EQ(COSAPI_DataBlob_Clear(blob), COSRet::OK);
    EXPECT_EQ(blob->data, nullptr);
    EXPECT_EQ(blob->length, 0u);
    EXPECT_EQ(COSAPI_DataBlob_Clear(nullptr), COSRet::ARGUMENTBAD);

    ASSERT_EQ(COSAPI_DataBlob_Set(blob, kBytes, 5), COSRet::OK);
    // Free takes the pointer's address so it can null it; a second Free through that now-null
    // pointer is refused, as is a null address.
    ASSERT_EQ(COSAPI_DataBlob_Free(&blob), COSRet::OK);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(COSAPI_DataBlob_Free(&blob), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_DataBlob_Free(nullptr), COSRet::ARGUMENTBAD);
}

TEST(COSAPIRecord, FPRecordForms) {
    _COSAPI_FPRecord record;
    // Filled with 0xAB first so the checks pass only if initialisation sets type, index and size
    // itself rather than finding them zero.
    std::memset(&record, 0xAB, sizeof(record));
    ASSERT_EQ(COSAPI_InitFPRecord(&record), COSRet::OK);
    EXPECT_EQ(record.type, COSAPI_FPDATA_EMPTY);
    EXPECT_EQ(record.index, 0u);
    EXPECT_EQ(record.size, 0u);

    ASSERT_EQ(COSAPI_InitFPRecord_Index(&record, 42), COSRet::OK);
    EXPECT_EQ(record.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(record.index, 42u);

    ASSERT_EQ(COSAPI_InitFPRecord_Data(&record, kBytes, 5), COSRet::OK);
    EXPECT_EQ(record.type, COSAPI_FPDATA_DATA);
    ASSERT_EQ(record.size, 5u);
    EXPECT_EQ(std::memcmp(record.data, kBytes, 5), 0);
    // A data record over a data record releases the old bytes (ASan sees a
    // leak otherwise), also when the source lies inside the record.
    ASSERT_EQ(COSAPI_InitFPRecord_Data(&record, record.data + 1, 3), COSRet::OK);
    EXPECT_EQ(record.size, 3u);
    EXPECT_EQ(record.data[0], 2);

    // Size 0 with a source: a data record of size 0.
    ASSERT_EQ(COSAPI_InitFPRecord_Data(&record, kBytes, 0), COSRet::OK);
    EXPECT_EQ(record.type, COSAPI_FPDATA_DATA);
    EXPECT_EQ(record.size, 0u);

    // A buffer record of 16 bytes; freeing it returns the record to empty with no data.
    ASSERT_EQ(COSAPI_InitFPRecord_Buffer(&record, 16), COSRet::OK);
    EXPECT_EQ(record.size, 16u);
    ASSERT_EQ(COSAPI_FreeFPRecord(&record), COSRet::OK);
    EXPECT_EQ(record.type, COSAPI_FPDATA_EMPTY);
    EXPECT_EQ(record.data, nullptr);

    EXPECT_EQ(COSAPI_InitFPRecord(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_InitFPRecord_Index(nullptr, 1), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_InitFPRecord_Data(nullptr, kBytes, 1), COSRet::ARGUMENTBAD);
    // A data record refuses a null source with a non-zero size.
    EXPECT_EQ(COSAPI_InitFPRecord_Data(&record, nullptr, 1), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_InitFPRecord_Buffer(nullptr, 1), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_FreeFPRecord(nullptr), COSRet::ARGUMENTBAD);
}

TEST(COSAPIRecord, CopyFPRecord) {
    _COSAPI_FPRecord source, target;
    COSAPI_InitFPRecord(&source);
    COSAPI_InitFPRecord(&target);

    // An empty source: ARGUMENTBAD, the target left empty.
    COSAPI_InitFPRecord_Data(&target, kBytes, 5);
    // The refusal still empties the target: its earlier five bytes are released and its type set
    // to empty.
    EXPECT_EQ(COSAPI_CopyFPRecord(&target, &source), COSRet::ARGUMENTBAD);
    EXPECT_EQ(target.type, COSAPI_FPDATA_EMPTY);
    EXPECT_EQ(target.data, nullptr);

    COSAPI_InitFPRecord_Index(&source, 7);
    ASSERT_EQ(COSAPI_CopyFPRecord(&target, &source), COSRet::OK);
    EXPECT_EQ(target.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(target.index, 7u);

    COSAPI_InitFPRecord_Data(&source, kBytes, 5);
    ASSERT_EQ(COSAPI_CopyFPRecord(&target, &source), COSRet::OK);
    ASSERT_EQ(target.type, COSAPI_FPDATA_DATA);
    // A data copy gets its own block, so the target's bytes outlive a later free of the source.
    EXPECT_NE(target.data, source.data);
    EXPECT_EQ(std::memcmp(target.data, kBytes, 5), 0);
    // Copying a record onto itself keeps its bytes.
    ASSERT_EQ(COSAPI_CopyFPRecord(&target, &target), COSRet::OK);
    EXPECT_EQ(std::memcmp(target.data, kBytes, 5), 0);

    // An unknown type is carried over without data.
    _COSAPI_FPRecord odd;
    COSAPI_InitFPRecord(&odd);
    // 9 is used only as a value outside the known record types.
    odd.type = static_cast<_COSAPI_FPDataType>(9);
    EXPECT_EQ(COSAPI_CopyFPRecord(&target, &odd), COSRet::ARGUMENTBAD);
    // The copy is refused, yet the target takes the unknown type with null data.
    EXPECT_EQ(target.type, 9);
    EXPECT_EQ(target.data, nullptr);

    EXPECT_EQ(COSAPI_CopyFPRecord(nullptr, &source), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_CopyFPRecord(&target, nullptr), COSRet::ARGUMENTBAD);
    COSAPI_FreeFPRecord(&source);
}

TEST(COSAPIRecord, ArraysAreInitialisedAndFreedWhole) {
    _COSAPI_FPRecord* records = nullptr;
    ASSERT_EQ(COSAPI_NewFPRecord(3, &records), COSRet::OK);
    // A new array starts with every element empty, so deleting it frees only what was filled in.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(records[i].type, COSAPI_FPDATA_EMPTY);
    COSAPI_InitFPRecord_Data(&records[1], kBytes, 5);
    COSAPI_DeleteFPRecord(records, 3);  // frees the inner bytes too
    // Deletion also accepts a null array.
    COSAPI_DeleteFPRecord(nullptr, 3);
    EXPECT_EQ(COSAPI_NewFPRecord(3, nullptr), COSRet::ARGUMENTBAD);

    _COSAPI_EnrollFPMessage* enroll = nullptr;
    ASSERT_EQ(COSAPI_NewEnrollFPMessage(2, &enroll), COSRet::OK);
    EXPECT_EQ(enroll[1].pressCount, 0u);
    COSAPI_InitFPRecord_Data(&enroll[0].record, kBytes, 5);
    enroll[0].pressCount = 6;
    enroll[0].option1 = 1;
    // Freeing one message in place empties its record and zeroes pressCount and option1, leaving
    // the array to be deleted whole later.
    ASSERT_EQ(COSAPI_FreeEnrollFPMessage(&enroll[0]), COSRet::OK);
    EXPECT_EQ(enroll[0].record.type, COSAPI_FPDATA_EMPTY);
    EXPECT_EQ(enroll[0].pressCount, 0u);
    EXPECT_EQ(enroll[0].option1, 0);
    COSAPI_InitFPRecord_Data(&enroll[1].record, kBytes, 5);
    COSAPI_DeleteEnrollFPMessage(enroll, 2);
    EXPECT_EQ(COSAPI_NewEnrollFPMessage(2, nullptr), COSRet::ARGUMENTBAD);

    _COSAPI_VerifyFPResult* results = nullptr;
    ASSERT_EQ(COSAPI_NewVerifyFPResult(2, &results), COSRet::OK);
    COSAPI_InitFPRecord_Data(&results[0].record, kBytes, 5);
    results[0].score = 80;
    // Freeing a result zeroes its score as well as releasing its record.
    ASSERT_EQ(COSAPI_FreeVerifyFPResult(&results[0]), COSRet::OK);
    EXPECT_EQ(results[0].score, 0);
    COSAPI_InitFPRecord_Data(&results[1].record, kBytes, 2);
    COSAPI_DeleteVerifyFPResult(results, 2);
    EXPECT_EQ(COSAPI_NewVerifyFPResult(2, nullptr), COSRet::ARGUMENTBAD);

    EXPECT_EQ(COSAPI_InitEnrollFPMessage(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_FreeEnrollFPMessage(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_InitVerifyFPResult(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_FreeVerifyFPResult(nullptr), COSRet::ARGUMENTBAD);
}

// Counts whose block cannot exist (a caller's n - 1 with n 0, a product
// that wraps) are refused with no exception and nothing handed out.
TEST(COSAPIRecord, ArraysRefuseCountsNoBlockCanHold) {
    // SIZE_MAX and SIZE_MAX / 2 + 1 wrap when multiplied by any element size of two or more; the
    // third wraps for the record size; the fourth fits in size_t but exceeds PTRDIFF_MAX.
    const size_t counts[] = {SIZE_MAX, SIZE_MAX / 2 + 1, SIZE_MAX / sizeof(_COSAPI_FPRecord) + 1,
                             static_cast<size_t>(PTRDIFF_MAX) / sizeof(_COSAPI_FPRecord) + 1};
    for (size_t count : counts) {
        SCOPED_TRACE(count);
        // Each out-pointer starts non-null so the check shows the refusal writes null into it.
        _COSAPI_FPRecord* records = reinterpret_cast<_COSAPI_FPRecord*>(1);
        EXPECT_EQ(COSAPI_NewFPRecord(count, &records), COSRet::ARGUMENTBAD);
        EXPECT_EQ(records, nullptr);
        _COSAPI_EnrollFPMessage* enroll = reinterpret_cast<_COSAPI_EnrollFPMessage*>(1);
        EXPECT_EQ(COSAPI_NewEnrollFPMessage(count, &enroll), COSRet::ARGUMENTBAD);
        EXPECT_EQ(enroll, nullptr);
        _COSAPI_VerifyFPMessage* verify = reinterpret_cast<_COSAPI_VerifyFPMessage*>(1);
        EXPECT_EQ(COSAPI_NewVerifyFPMessage(count, &verify), COSRet::ARGUMENTBAD);
        EXPECT_EQ(verify, nullptr);
        _COSAPI_VerifyFPResult* results = reinterpret_cast<_COSAPI_VerifyFPResult*>(1);
        EXPECT_EQ(COSAPI_NewVerifyFPResult(count, &results), COSRet::ARGUMENTBAD);
        EXPECT_EQ(results, nullptr);
    }
    // A block of none is still a block.
    _COSAPI_VerifyFPResult* none = nullptr;
    // Count 0 is accepted and still hands back a non-null block, released with count 0.
    ASSERT_EQ(COSAPI_NewVerifyFPResult(0, &none), COSRet::OK);
    EXPECT_NE(none, nullptr);
    COSAPI_DeleteVerifyFPResult(none, 0);
}

TEST(COSAPIRecord, VerifyMessageOwnsOnlyItsRangeRecord) {
    _COSAPI_VerifyFPMessage* messages = nullptr;
    ASSERT_EQ(COSAPI_NewVerifyFPMessage(2, &messages), COSRet::OK);
    // New messages start in mode 0.
    EXPECT_EQ(messages[0].mode, 0);

    // Range form: the embedded record is the message's.
    messages[0].mode = COSAPI_VERIFY_MODE_RANGE;
    COSAPI_InitFPRecord_Data(&messages[0].range.start, kBytes, 5);
    messages[0].range.count = 3;
    ASSERT_EQ(COSAPI_FreeVerifyFPMessage(&messages[0]), COSRet::OK);
    EXPECT_EQ(messages[0].mode, 0);
    EXPECT_EQ(messages[0].range.start.type, COSAPI_FPDATA_EMPTY);
    EXPECT_EQ(messages[0].range.count, 0u);

    // List form: the caller's candidates are left alone.
    _COSAPI_FPRecord candidates[2];
    COSAPI_InitFPRecord_Data(&candidates[0], kBytes, 5);
    COSAPI_InitFPRecord_Index(&candidates[1], 4);
    // List form points at the test's own candidates; deleting the messages must leave both as they
    // were, and the data candidate is released by the test afterwards.
    messages[1].mode = COSAPI_VERIFY_MODE_LIST;
    messages[1].list.records = candidates;
    messages[1].list.count = 2;
    COSAPI_DeleteVerifyFPMessage(messages, 2);
    EXPECT_EQ(candidates[0].type, COSAPI_FPDATA_DATA);
    EXPECT_EQ(std::memcmp(candidates[0].data, kBytes, 5), 0);
    EXPECT_EQ(candidates[1].index, 4u);
    COSAPI_FreeFPRecord(&candidates[0]);

    EXPECT_EQ(COSAPI_InitVerifyFPMessage(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_FreeVerifyFPMessage(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_NewVerifyFPMessage(1, nullptr), COSRet::ARGUMENTBAD);
}

TEST(COSAPIRecord, SecureConnectionRecords) {
    _COSAPI_SDCP_Handshake_Device* device = nullptr;
    // Value i is ten bytes of i + 1, and make passes it with length i + 1, so blob i should be i +
    // 1 long and start with i + 1.
    uint8_t values[10][10];
    for (uint8_t i = 0; i < 10; ++i) std::memset(values[i], i + 1, sizeof(values[i]));
    auto make = [&](size_t broken, bool nullPointer) {
        const uint8_t* data[10];
        size_t length[10];
        for (size_t i = 0; i < 10; ++i) {
            data[i] = values[i];
            length[i] = i + 1;
        }
        // broken picks the one value to spoil, by null pointer or by zero length; 10 spoils none.
        if (broken < 10 && nullPointer) data[broken] = nullptr;
        if (broken < 10 && !nullPointer) length[broken] = 0;
        return COSAPI_SDCP_Handshake_Device_New(data[0], length[0], data[1], length[1], data[2], length[2], data[3],
                                                length[3], data[4], length[4], data[5], length[5], data[6],
                                                length[6], data[7], length[7], data[8], length[8], data[9],
                                                length[9], &device);
    };
    // Any one of the twenty values missing: nothing is made.
    for (size_t broken = 0; broken < 10; ++broken) {
        for (bool nullPointer : {true, false}) {
            EXPECT_EQ(make(broken, nullPointer), COSRet::ARGUMENTBAD) << broken;
            // Every refusal leaves device null, so no partly made record is handed out.
            EXPECT_EQ(device, nullptr);
        }
    }
    ASSERT_EQ(make(10, false), COSRet::OK);
    for (size_t i = 0; i < 10; ++i) {
        ASSERT_EQ(device->blob[i]->length, i + 1);
        EXPECT_EQ(device->blob[i]->data[0], i + 1);
    }
    // Freeing nulls the pointer, and a second free through it is refused.
    ASSERT_EQ(COSAPI_SDCP_Handshake_Device_Free(&device), COSRet::OK);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(COSAPI_SDCP_Handshake_Device_Free(&device), COSRet::ARGUMENTBAD);

    _COSAPI_SDCP_Handshake_Host* host = nullptr;
    // A zero-length second value is refused and host stays null.
    EXPECT_EQ(COSAPI_SDCP_Handshake_Host_New(kBytes, 2, kBytes, 0, &host), COSRet::ARGUMENTBAD);
    EXPECT_EQ(host, nullptr);
    ASSERT_EQ(COSAPI_SDCP_Handshake_Host_New(kBytes, 2, kBytes + 2, 3, &host), COSRet::OK);
    // The second blob was made from kBytes + 2, whose first byte is 3.
    EXPECT_EQ(host->blob[1]->data[0], 3);
    EXPECT_EQ(COSAPI_SDCP_Handshake_Host_Free(&host), COSRet::OK);

    _COSAPI_SDCP_Reconnect_Host* reconnectHost = nullptr;
    _COSAPI_SDCP_Reconnect_Device* reconnectDevice = nullptr;
    // A null value and a null out-pointer are each refused.
    EXPECT_EQ(COSAPI_SDCP_Reconnect_Host_New(nullptr, 2, &reconnectHost), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_SDCP_Reconnect_Device_New(kBytes, 5, nullptr), COSRet::ARGUMENTBAD);
    ASSERT_EQ(COSAPI_SDCP_Reconnect_Host_New(kBytes, 5, &reconnectHost), COSRet::OK);
    ASSERT_EQ(COSAPI_SDCP_Reconnect_Device_New(kBytes, 5, &reconnectDevice), COSRet::OK);
    EXPECT_EQ(COSAPI_SDCP_Reconnect_Host_Free(&reconnectHost), COSRet::OK);
    EXPECT_EQ(COSAPI_SDCP_Reconnect_Device_Free(&reconnectDevice), COSRet::OK);
    EXPECT_EQ(COSAPI_SDCP_Reconnect_Device_Free(nullptr), COSRet::ARGUMENTBAD);
}

}  // namespace
