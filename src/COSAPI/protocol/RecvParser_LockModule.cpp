#include "RecvParser_LockModule.h"

#include "RecvParserTable.h"

namespace {

constexpr RecvStatusRow kLockModuleCodes[] = {
    {0x00, COSRet::OK},
    // The module's own report of a failed transfer: the same code as a
    // transfer that failed on the host.
    {0x01, COSRet::COMMUNICATE_FAIL},
    {0x04, COSRet::DEV_FP_BAD_IMAGE},
    {0x05, COSRet::DEV_FP_BAD_IMAGE},
    {0x06, COSRet::DEV_FP_BAD_IMAGE},
    {0x07, COSRet::DEV_FP_NO_FINGER_FEATURE},
    {0x10, COSRet::DEV_STORAGE_ERROR},
    {0x11, COSRet::DEV_STORAGE_ERROR},
    {0x18, COSRet::DEV_STORAGE_ERROR},
    {0x26, COSRet::DEV_TIMEOUT},
    {0x33, COSRet::DEV_FP_NOT_FULL_FINGER},
};

}  // namespace

COSRet RecvParser_LockModule::receiveData2COSRet(uint8_t code) {
    return recvStatusLookup(kLockModuleCodes, code, COSRet::UNKOWN);
}
