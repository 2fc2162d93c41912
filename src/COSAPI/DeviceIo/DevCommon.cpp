#include "DevCommon.h"

#include <cstring>

namespace {

// CommUtility codes that have a DeviceIo counterpart. An allocation failure
// (0x8000000A), a short buffer (0x8000000B) and a failed lock (0x80000012)
// have none here and fall to UNKOWN, unlike the SDK's own conversion.
constexpr RetRange<DevRet> kCommUtilToDeviceIo[] = {
    {0x00000000u, 0x00000000u, DevRet::OK},
    {0x80000002u, 0x80000002u, DevRet::ARGUMENTBAD},
    {0x80000003u, 0x80000008u, DevRet::MUTEX_ERROR},
    {0x80000009u, 0x80000009u, DevRet::CALL_NOT_SUPPORTED},
    {0x8000000Cu, 0x8000000Eu, DevRet::CRYPTO_FAIL},
};

}  // namespace

DevRet DEVComm_CommUtilRetConvert(CommRet code) {
    return retRangeLookup(kCommUtilToDeviceIo, commRaw(code), DevRet::UNKOWN);
}

DevRet DevCommon_DeliverBytes(const void* data, size_t n, void* output, size_t* outputLength) {
    if (outputLength == nullptr) return DevRet::ARGUMENTBAD;
    const size_t capacity = *outputLength;
    *outputLength = n;
    if (output == nullptr) return DevRet::OK;
    if (capacity < n) return DevRet::BUFFER_TOO_SMALL;
    if (n != 0) std::memcpy(output, data, n);
    return DevRet::OK;
}
