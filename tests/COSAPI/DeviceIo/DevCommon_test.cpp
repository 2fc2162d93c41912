#include <gtest/gtest.h>

#include "DevCommon.h"

namespace {

TEST(DevCommon, CommUtilCodesConvertToDeviceIoCodes) {
    struct Case {
        uint32_t comm;
        DevRet dev;
    };
    const Case cases[] = {
        {0x00000000u, DevRet::OK},
        {0x00000001u, DevRet::UNKOWN},  // positive values are no CommUtility codes
        {0x80000001u, DevRet::UNKOWN},
        {0x80000002u, DevRet::ARGUMENTBAD},
        {0x80000003u, DevRet::MUTEX_ERROR},
        {0x80000004u, DevRet::MUTEX_ERROR},
        {0x80000005u, DevRet::MUTEX_ERROR},
        {0x80000008u, DevRet::MUTEX_ERROR},
        {0x80000009u, DevRet::CALL_NOT_SUPPORTED},
        {0x8000000Au, DevRet::UNKOWN},  // allocation failure
        {0x8000000Bu, DevRet::UNKOWN},  // short buffer
        {0x8000000Cu, DevRet::CRYPTO_FAIL},
        {0x8000000Du, DevRet::CRYPTO_FAIL},
        {0x8000000Eu, DevRet::CRYPTO_FAIL},
        {0x8000000Fu, DevRet::UNKOWN},
        {0x80000012u, DevRet::UNKOWN},  // lock failure
        {0x80000013u, DevRet::UNKOWN},
        {0x7FFFFFFFu, DevRet::UNKOWN},
        {0xFFFFFFFFu, DevRet::UNKOWN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.dev, DEVComm_CommUtilRetConvert(static_cast<CommRet>(c.comm))) << std::hex << c.comm;
    }
}

// Callers of the SDK clear and copy the context as an 80-byte record.
TEST(DevCommon, DeviceContextsShareOneEightyByteLayout) {
    EXPECT_EQ(80u, sizeof(_deviceContext));
    EXPECT_EQ(80u, sizeof(_cosDeviceContext));
    _cosDeviceContext caller{};
    caller.mode = 3;
    caller.serial.baudRate = 57600;
    caller.timeoutFlag = 1;
    caller.timeoutMs = 128;
    // A caller's context goes to DeviceIo as it is.
    const _deviceContext* asTransfer = &caller;
    EXPECT_EQ(57600u, asTransfer->serial.baudRate);
    EXPECT_EQ(128u, asTransfer->timeoutMs);
}

}  // namespace
