/*
 * Supplies the base fingerprint behaviour. Every device operation ignores its handle, context and
 * other arguments and answers NOT_SUPPORTED, so a family's class overrides only the slots its
 * device serves. The real work is record comparison: isFPRecordsIdentical decides whether two
 * _COSAPI_FPRecord values name the same finger, isFPRecordsEqual forwards to it, and findDiff runs
 * it over every pair of two lists, copying each record of the first list that the second lacks
 * through COSAPI_CopyFPRecord. Neither helper touches a device or keeps state between calls.
 */
#include "FPAPI.h"

#include <cstring>

#include "COSAPIRecord.h"

FPAPI::~FPAPI() = default;

COSRet FPAPI::enrollFP(void*, void*, const _COSAPI_EnrollFPMessage*) { return COSRet::NOT_SUPPORTED; }

COSRet FPAPI::getEnrollFPState(void*, void*, const _COSAPI_GetFPStatusParam*, _COSAPI_FPRecord*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet FPAPI::verifyFP(void*, void*, const _COSAPI_VerifyFPMessage*) { return COSRet::NOT_SUPPORTED; }
// This uint16_t overload shares the name verifyFP, so a subclass that overrides only one of the
// two hides the other for calls made through the subclass's type unless it adds a
// using-declaration.
COSRet FPAPI::verifyFP(void*, void*, uint16_t) { return COSRet::NOT_SUPPORTED; }

COSRet FPAPI::getVerifyFPState(void*, void*, const _COSAPI_GetFPStatusParam*, _COSAPI_VerifyFPResult*, size_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet FPAPI::abortFP(void*, void*) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::calibrateFP(void*, void*) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::getFPList(void*, void*, _COSAPI_FPRecord*, size_t*) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::getFPListBios(void*, void*, _COSAPI_FPRecord*, size_t*) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::deleteFP(void*, void*, const _COSAPI_FPRecord*, size_t) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::getEnrollFPData(void*, void*, uint8_t*, size_t*) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::getEnrollFPModule(void*, void*, uint8_t*, size_t*) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::importFPData(void*, void*, const uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::importFPModule(void*, void*, const uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::enrollImage(void*, void*) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::getSensorImage(void*, void*, uint8_t, uint8_t*, size_t*) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::writeFPName(void*, void*, const _COSAPI_FPRecord*, const char*) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::readFPName(void*, void*, const _COSAPI_FPRecord*, char*, size_t*) { return COSRet::NOT_SUPPORTED; }

// The device arguments are ignored, so the answer is the same on any connection, and a NULL record
// gives ARGUMENTBAD rather than NOT_SUPPORTED.
COSRet FPAPI::isFPRecordsEqual(void*, void*, const _COSAPI_FPRecord* a, const _COSAPI_FPRecord* b) {
    return isFPRecordsIdentical(a, b);
}

COSRet FPAPI::getFPVerifyState(void*, void*, const _COSAPI_FPRecord*, uint8_t*) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::setFPSensorParam(void*, void*, const _COSAPI_FPSensorParam*) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::getFPSensorParam(void*, void*, _COSAPI_FPSensorParam*) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::get_cert_sizes(void*, void*, size_t*, size_t*, size_t*) { return COSRet::NOT_SUPPORTED; }

COSRet FPAPI::connect_secure(void*, void*, const _COSAPI_SDCP_Handshake_Host*, _COSAPI_SDCP_Handshake_Device**) {
    return COSRet::NOT_SUPPORTED;
}

COSRet FPAPI::reconnect_secure(void*, void*, const _COSAPI_SDCP_Reconnect_Host*, _COSAPI_SDCP_Reconnect_Device**) {
    return COSRet::NOT_SUPPORTED;
}

COSRet FPAPI::enroll_begin(void*, void*, _COSAPI_DATA_BLOB**) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::enroll_commit(void*, void*, const _COSAPI_DATA_BLOB*) { return COSRet::NOT_SUPPORTED; }
COSRet FPAPI::enroll_discard(void*, void*) { return COSRet::NOT_SUPPORTED; }

COSRet FPAPI::identify_confirm(void*, void*, const _COSAPI_DATA_BLOB*, _COSAPI_DATA_BLOB**, _COSAPI_DATA_BLOB**) {
    return COSRet::NOT_SUPPORTED;
}

COSRet FPAPI::get_secure_fp_list(void*, void*, _COSAPI_SDCP_SecureFingerType, _COSAPI_FPRecord*, size_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet FPAPI::set_cert_protect(void*, void*, bool) { return COSRet::NOT_SUPPORTED; }

// The NULL check comes before the type check, and records of different types are ARGUMENTBAD,
// never DEV_FP_COMMON_ERROR.
COSRet FPAPI::isFPRecordsIdentical(const _COSAPI_FPRecord* a, const _COSAPI_FPRecord* b) {
    if (a == nullptr || b == nullptr) return COSRet::ARGUMENTBAD;
    if (a->type != b->type) return COSRet::ARGUMENTBAD;
    switch (a->type) {
        case COSAPI_FPDATA_INDEX:
            // Index records compare only their index; their size and data fields are not read.
            return a->index == b->index ? COSRet::OK : COSRet::DEV_FP_COMMON_ERROR;
        case COSAPI_FPDATA_DATA:
            if (a->size != b->size) return COSRet::DEV_FP_COMMON_ERROR;
            // Two data records that both have size 0 are identical here whatever their data
            // pointers hold, because the size test comes before the NULL test.
            if (a->size == 0) return COSRet::OK;
            // A data record that claims bytes but holds none cannot be compared.
            if (a->data == nullptr || b->data == nullptr) return COSRet::ARGUMENTBAD;
            return std::memcmp(a->data, b->data, a->size) == 0 ? COSRet::OK : COSRet::DEV_FP_COMMON_ERROR;
        default:
            // A type other than the two handled ones is ARGUMENTBAD even when both records share
            // it.
            return COSRet::ARGUMENTBAD;
    }
}

COSRet FPAPI::findDiff(const _COSAPI_FPRecord* a, size_t aCount, const _COSAPI_FPRecord* b, size_t bCount,
                       _COSAPI_FPRecord* out, size_t* outCount) {
    // A NULL `b` is accepted only with bCount 0, and then nothing can match, so every record of
    // `a` is a difference; a NULL `a` is ARGUMENTBAD even when aCount is 0, since this check runs
    // first.
    if (outCount == nullptr || a == nullptr || (b == nullptr && bCount != 0)) return COSRet::ARGUMENTBAD;
    if (aCount == 0) {
        *outCount = 0;
        return COSRet::OK;
    }
    // The capacity is read once before the loop, so only out[0] to out[capacity-1] are ever
    // written.
    const size_t capacity = *outCount;
    size_t differences = 0;
    bool overflow = false;
    for (size_t i = 0; i < aCount; ++i) {
        bool matched = false;
        for (size_t j = 0; j < bCount && !matched; ++j) {
            matched = isFPRecordsIdentical(&a[i], &b[j]) == COSRet::OK;
        }
        if (matched) continue;
        // Once the capacity is used up, later differences are still counted but not copied.
        // Example: three records in `a`, `b` holding one record identical to a[1], capacity 1:
        // a[0] is copied to out[0], a[1] is skipped, a[2] sets overflow, and outCount ends at 2
        // with BUFFER_TOO_SMALL.
        if (out != nullptr && differences < capacity) {
            const COSRet r = COSAPI_CopyFPRecord(&out[differences], &a[i]);
            // A failed copy returns at once, leaving *outCount at the capacity the caller passed
            // in.
            if (r != COSRet::OK) return r;
        } else {
            overflow = true;
        }
        ++differences;
    }
    *outCount = differences;
    // With a NULL `out` the overflow flag is set for every difference but ignored, so a pure count
    // returns OK with the full number.
    return overflow && out != nullptr ? COSRet::BUFFER_TOO_SMALL : COSRet::OK;
}
