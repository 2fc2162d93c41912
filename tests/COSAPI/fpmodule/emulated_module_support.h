#pragma once
// Whole fingerprint operations through the facade on a connection to an
// emulated module: enrolment and verification polled to their end, and the
// list of enrolled slots.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "COSAPI.h"
#include "COSAPIRecord.h"

namespace moduletest {

class EmulatedConnection {
public:
    // Polls an operation's state until the module reports its end: every
    // status seen on the way, then the final one.
    template <typename Poll>
    std::vector<COSRet> pollToEnd(Poll poll) {
        std::vector<COSRet> seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const COSRet r = poll();
            if (seen.empty() || seen.back() != r) seen.push_back(r);
            if (r != COSRet::DEV_WAITING && r != COSRet::DEV_FP_GOOD_FINGER && r != COSRet::DEV_FP_WAIT_FINGEROFF &&
                r != COSRet::DEV_FP_REDUNDANT && r != COSRet::DEV_FP_BAD_IMAGE) {
                break;
            }
        }
        return seen;
    }

    COSRet startEnrol(size_t slot, size_t presses) {
        _COSAPI_EnrollFPMessage m;
        COSAPI_InitEnrollFPMessage(&m);
        COSAPI_InitFPRecord_Index(&m.record, slot);
        m.pressCount = presses;
        return COSAPI_EnrollFP(handle, &ctx, &m);
    }

    // The enrolment to its end; the slot it reports.
    COSRet enrol(size_t slot, size_t presses, size_t* reported = nullptr) {
        const COSRet r = startEnrol(slot, presses);
        if (r != COSRet::OK) return r;
        _COSAPI_FPRecord record;
        COSAPI_InitFPRecord(&record);
        const std::vector<COSRet> seen = pollToEnd([&] { return COSAPI_GetEnrollFPState(handle, &ctx, &record); });
        if (reported != nullptr) *reported = record.index;
        COSAPI_FreeFPRecord(&record);
        return seen.back();
    }

    // A verification to its end; the matched slot, or the failure.
    COSRet verify(const _COSAPI_VerifyFPMessage& v, size_t* slot) {
        const COSRet r = COSAPI_VerifyFP(handle, &ctx, &v);
        if (r != COSRet::OK) return r;
        _COSAPI_VerifyFPResult result;
        COSAPI_InitVerifyFPResult(&result);
        size_t count = 1;  // room for the one match
        const std::vector<COSRet> seen =
            pollToEnd([&] { return COSAPI_GetVerifyFPState(handle, &ctx, &result, &count); });
        *slot = result.record.index;
        COSAPI_FreeVerifyFPResult(&result);
        return seen.back();
    }

    // Verification against every slot.
    COSRet verify(size_t* slot) {
        _COSAPI_VerifyFPMessage v;
        COSAPI_InitVerifyFPMessage(&v);
        v.mode = COSAPI_VERIFY_MODE_RANGE;
        COSAPI_InitFPRecord_Index(&v.range.start, 0);
        v.range.count = 256;
        return verify(v, slot);
    }

    std::vector<size_t> slots() {
        std::vector<size_t> out;
        size_t count = 0;
        if (COSAPI_GetFPList(handle, &ctx, nullptr, &count) != COSRet::OK) return {999};
        if (count == 0) return out;
        _COSAPI_FPRecord* records = nullptr;
        COSAPI_NewFPRecord(count, &records);
        EXPECT_EQ(COSAPI_GetFPList(handle, &ctx, records, &count), COSRet::OK);
        for (size_t i = 0; i < count; ++i) out.push_back(records[i].index);
        COSAPI_DeleteFPRecord(records, count);
        return out;
    }

    _cosDeviceContext ctx{};
    _COSAPIContext* handle = nullptr;
    COSRet result = COSRet::UNKOWN;
};

}  // namespace moduletest
