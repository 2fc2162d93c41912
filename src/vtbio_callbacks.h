#pragma once
// The progress callbacks of the enrolment and verification loops: each module
// state becomes a notification of the service, each outcome its operation
// result; the enrolment callback stores the finished finger and the search
// callback lists the matched features.
#include <biometric_common.h>

#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "COSReturnCode.h"
#include "vtbio_connection.h"

// Per-call context of an enrolment, the callback's user data.
struct vtbio_enroll_ctx {
    bio_dev* dev;
    int32_t uid;
    int32_t index;
    const char* indexName;
    // The outcome of storing the finished finger: a finger the database did
    // not take is no enrolment, whatever the module reported.
    COSRet storeResult = COSRet::OK;
    // The connection the enrolment runs on; null: the record's.
    vtbio_connection_ref device = nullptr;
};

// Per-call context of a verification against one stored finger.
struct vtbio_verify_ctx {
    bio_dev* dev;
    int32_t uid;
    int32_t index;
    // The module matched and the match was taken: the finger is the user's.
    bool matched = false;
    // The connection the verification runs on; null: the record's.
    vtbio_connection_ref device = nullptr;
};

// Per-call context of an identification or a search over an index range; a
// search leaves the list of matched features here for the service.
struct vtbio_range_ctx {
    bio_dev* dev;
    int32_t uid;
    int32_t firstIndex;
    int32_t lastIndex;
    feature_info* featureList = nullptr;
    // The user whose finger an identification matched; -1 until one matched.
    int32_t matchedUid = -1;
    // The connection the operation runs on; null: the record's.
    vtbio_connection_ref device = nullptr;
};

int vtbio_enroll_callback(int status, size_t progress, const _COSAPI_FPRecord* record,
                          void* context);
int vtbio_verify_callback(int status, uint8_t final, const _COSAPI_VerifyFPResult* results,
                          size_t count, void* context);
int vtbio_identify_callback(int status, uint8_t final, const _COSAPI_VerifyFPResult* results,
                            size_t count, void* context);
int vtbio_search_callback(int status, uint8_t final, const _COSAPI_VerifyFPResult* results,
                          size_t count, void* context);
