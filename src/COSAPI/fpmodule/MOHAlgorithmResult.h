#pragma once
// The host algorithm answers plain integers (0 and small positive values for
// success and progress, negative values for failures); the match-on-host
// module classes pass every one of them through duro_ret_convert before they
// test or return it, so that callers only ever see SDK return codes.
#include <cstddef>
#include <cstdint>

#include "COSReturnCode.h"

struct MOHAlgorithmResultRow {
    int32_t result;
    COSRet code;
};

// Every algorithm result the SDK gives a meaning; any other value is UNKOWN.
constexpr MOHAlgorithmResultRow kMOHAlgorithmResults[] = {
    {0, COSRet::OK},
    {2, COSRet::OK},
    {101, COSRet::OK},
    {103, COSRet::OK},
    {1, COSRet::DEV_FP_GOOD_FINGER},
    {4, COSRet::DEV_FP_GOOD_FINGER},
    {3, COSRet::DEV_FP_REDUNDANT},
    {5, COSRet::DEV_FP_REDUNDANT},
    {6, COSRet::DEV_FP_REDUNDANT},
    {7, COSRet::DEV_FP_REDUNDANT},
    {-7, COSRet::DEV_FP_REDUNDANT},
    {-8, COSRet::DEV_FP_REDUNDANT},
    {-1004, COSRet::DEV_FP_REDUNDANT},
    {104, COSRet::DEV_FP_COMMON_ERROR},
    {405, COSRet::DEV_FP_COMMON_ERROR},
    {406, COSRet::DEV_FP_COMMON_ERROR},
    {-3, COSRet::DEV_FP_COMMON_ERROR},
    {-9, COSRet::DEV_FP_COMMON_ERROR},
    {-1020, COSRet::DEV_FP_COMMON_ERROR},
    {-1024, COSRet::DEV_FP_COMMON_ERROR},
    {-2, COSRet::DEV_FP_NO_FINGER},
    {-1003, COSRet::DEV_FP_NO_FINGER},
    {-1019, COSRet::DEV_FP_NO_FINGER},
    {-1, COSRet::DEV_FP_BAD_IMAGE},
    {-1002, COSRet::DEV_FP_BAD_IMAGE},
    {407, COSRet::CONNECT_FAIL},
    {-1015, COSRet::CONNECT_FAIL},
    {-1017, COSRet::CONNECT_FAIL},
    {408, COSRet::IN_DATA_INVALID},
    {-1007, COSRet::IN_DATA_INVALID},
    {-1008, COSRet::IN_DATA_INVALID},
    {-1010, COSRet::IN_DATA_INVALID},
    {-1012, COSRet::IN_DATA_INVALID},
    {-1018, COSRet::IN_DATA_INVALID},
    {-1025, COSRet::IN_DATA_INVALID},
    {-1028, COSRet::ARGUMENTBAD},
    {-1029, COSRet::ARGUMENTBAD},
    {-1030, COSRet::ARGUMENTBAD},
    {-1888, COSRet::ARGUMENTBAD},
    {-1889, COSRet::ARGUMENTBAD},
    {-1021, COSRet::CRYPTO_FAIL},
    {-1027, COSRet::CRYPTO_FAIL},
    {-1022, COSRet::DEV_STATE_INVALID},
    {-1023, COSRet::DEV_STATE_INVALID},
    {-1026, COSRet::DEV_STATE_INVALID},
    {-1013, COSRet::PERMISSION_INVALID},
    {-4, COSRet::HOST_MEMORY},
    {-1009, COSRet::HOST_MEMORY},
    {-1001, COSRet::DEV_TIMEOUT},
};

constexpr COSRet duro_ret_convert(int algorithmResult) {
    for (const MOHAlgorithmResultRow& row : kMOHAlgorithmResults) {
        if (row.result == algorithmResult) return row.code;
    }
    return COSRet::UNKOWN;
}
