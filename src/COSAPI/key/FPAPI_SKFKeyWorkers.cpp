/*
 * Lists the key states that inProgress treats as an enrolment still going on; the enrolment worker
 * posts each state and keeps reading while it is in this list.
 */
#include "FPAPI_SKFKeyWorkers.h"

namespace {

constexpr COSRet kInProgress[] = {
    COSRet::DEV_WAITING,        COSRet::DEV_FP_NO_FINGER,      COSRet::DEV_FP_NOT_FULL_FINGER,
    COSRet::DEV_FP_BAD_IMAGE,   COSRet::DEV_FP_REDUNDANT,      COSRet::DEV_FP_GOOD_FINGER,
    COSRet::DEV_FP_WAIT_FINGEROFF, COSRet::DEV_FP_NOT_FULL_FINGER_ACCEPT, COSRet::DEV_FP_SIMILAR,
    COSRet::DEV_FP_MULTI_FINGER,
};

}  // namespace

// A linear scan; any code not in the table, OK included, ends the enrolment worker.
bool FPAPI_SKFKeyWorkers::inProgress(COSRet code) {
    for (COSRet c : kInProgress) {
        if (c == code) return true;
    }
    return false;
}
