/*
 * Checks the three return-code families, DevRet, CommRet and COSRet, at compile time and at run
 * time. Static assertions prove the families are distinct types that neither convert into one
 * another nor fit another family's converter. Table-driven tests then map DeviceIo codes and
 * CommUtility codes to SDK codes, both directly and through DeviceIo, and check the names each
 * code prints. A last test captures the trace stubs' stdout. Small cast helpers turn raw numbers
 * into each family so the tables can hold plain uint32_t values.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

#include "COSCommon.h"
#include "DevCommon.h"

namespace {

// Each family is its own type: a code cannot skip its conversion, nor be
// converted twice.
static_assert(!std::is_convertible_v<DevRet, COSRet>);
static_assert(!std::is_convertible_v<CommRet, COSRet>);
static_assert(!std::is_convertible_v<CommRet, DevRet>);
// Each converter and name function accepts only its own family, so passing a code of another
// family fails to compile.
static_assert(!std::is_invocable_v<decltype(COSCommon_DeviceIoRetConvert), COSRet>);
static_assert(!std::is_invocable_v<decltype(COSCommon_DeviceIoRetConvert), CommRet>);
static_assert(!std::is_invocable_v<decltype(COSCommon_CommUtilRetConvert), DevRet>);
static_assert(!std::is_invocable_v<decltype(COSCommon_CommUtilRetConvert), uint32_t>);
static_assert(!std::is_invocable_v<decltype(COSCommon_GetCOSReturnString), DevRet>);
static_assert(!std::is_invocable_v<decltype(COSCommon_GetDeviceReturnString), COSRet>);
static_assert(!std::is_invocable_v<decltype(DEVComm_CommUtilRetConvert), DevRet>);

// Casts raw table values into each family.
DevRet dev(uint32_t v) { return static_cast<DevRet>(v); }
CommRet comm(uint32_t v) { return static_cast<CommRet>(v); }
COSRet cos(uint32_t v) { return static_cast<COSRet>(v); }

TEST(COSCommon, DeviceIoCodesConvertAndAreNamed) {
    struct Case {
        uint32_t code;
        const char* name;
        uint32_t sdk;
    };
    // Each DeviceIo code maps to an SDK code and a name. Codes past the named range, 0x80000000
    // and values outside the 0x8 prefix all convert to 0x80000001 and print "unknown error type".
    const Case cases[] = {
        {0x00000000u, "OK", 0x00000000u},
        {0x80000001u, "UNKOWN", 0x80000001u},
        {0x80000002u, "ARGUMENTBAD", 0x80000002u},
        {0x80000003u, "COMMUNICATE_FAIL", 0x80000003u},
        {0x80000004u, "3RD_LIB_LOAD_FAIL", 0x80000006u},
        {0x80000005u, "3RD_LIB_INIT_FAIL", 0x80000007u},
        {0x80000006u, "BUFFER_TOO_SMALL", 0x80000008u},
        {0x80000007u, "HOST_MEMORY", 0x80000009u},
        {0x80000008u, "CONNECT_FAIL", 0x8000000Au},
        {0x80000009u, "MUTEX_ERROR", 0x8000000Bu},
        {0x8000000Au, "CALL_NOT_SUPPORTED", 0x8000000Cu},
        {0x8000000Bu, "COMMAND_INVALID", 0x8000000Du},
        {0x8000000Cu, "RECEIVE_DATA_INVALID", 0x8000000Fu},
        {0x8000000Du, "REGISTER_FAIL", 0x80000010u},
        {0x8000000Eu, "ENUM_FAIL", 0x80000011u},
        {0x8000000Fu, "DEVNAME_TOO_LONG", 0x80000012u},
        {0x80000010u, "DEVNAME_PARSE_FAIL", 0x80000013u},
        {0x80000011u, "DEVTYPE_INVALID", 0x80000014u},
        {0x80000012u, "CRYPTO_FAIL", 0x80000019u},
        {0x80000013u, "TIMEOUT", 0x8000001Au},
        {0x80000014u, "DEV_WAITING", 0x8000001Bu},
        {0x80000015u, "DEV_BUSY", 0x8000001Cu},
        {0x80000016u, "PERMISSION_INVALID", 0x80000004u},  // a lower value than its own
        {0x80000017u, "DEV_FUNC_INVALID", 0x8000001Du},
        {0x80000018u, "DEV_COMMAND_FAIL", 0x80000001u},
        {0x80000019u, "DEV_COMMUNICATE_INTER", 0x80000001u},
        {0x8000001Au, "unknown error type", 0x80000001u},
        {0x80000000u, "unknown error type", 0x80000001u},
        {0x00000001u, "unknown error type", 0x80000001u},
        {0x7FFFFFFFu, "unknown error type", 0x80000001u},
        {0xFFFFFFFFu, "unknown error type", 0x80000001u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cos(c.sdk), COSCommon_DeviceIoRetConvert(dev(c.code))) << std::hex << c.code;
        EXPECT_STREQ(c.name, COSCommon_GetDeviceReturnString(dev(c.code))) << std::hex << c.code;
    }
}

// Each row covers the inclusive range first to last, and every CommUtility code in it converts to
// the same SDK code.
TEST(COSCommon, CommUtilCodesConvert) {
    struct Case {
        uint32_t first;
        uint32_t last;
        uint32_t sdk;
    };
    const Case cases[] = {
        {0x00000000u, 0x00000000u, 0x00000000u},
        {0x00000001u, 0x00000001u, 0x80000001u},
        {0x80000000u, 0x80000001u, 0x80000001u},
        {0x80000002u, 0x80000002u, 0x80000002u},
        {0x80000003u, 0x80000008u, 0x8000000Bu},
        {0x80000009u, 0x80000009u, 0x8000000Cu},
        {0x8000000Au, 0x8000000Au, 0x80000009u},
        {0x8000000Bu, 0x8000000Bu, 0x80000008u},
        {0x8000000Cu, 0x8000000Eu, 0x80000019u},
        {0x8000000Fu, 0x80000012u, 0x8000000Bu},
        {0x80000013u, 0x8000001Bu, 0x80000019u},
        {0x8000001Cu, 0x80000030u, 0x80000001u},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0x80000001u},
    };
    for (const Case& c : cases) {
        // The loop breaks after last instead of testing code <= last, so the 0xFFFFFFFF row ends
        // instead of wrapping to 0 and running forever.
        for (uint32_t code = c.first;; ++code) {
            EXPECT_EQ(cos(c.sdk), COSCommon_CommUtilRetConvert(comm(code))) << std::hex << code;
            if (code == c.last) break;
        }
    }
}

// The same CommUtility code through DeviceIo and on to the SDK, or straight
// into the SDK: the two roads part where DeviceIo has no precise code.
TEST(COSCommon, CommUtilCodesReadDifferentlyThroughDeviceIo) {
    struct Case {
        uint32_t comm;
        uint32_t direct;     // COSCommon_CommUtilRetConvert
        uint32_t viaDevice;  // DEVComm_CommUtilRetConvert, then COSCommon_DeviceIoRetConvert
    };
    // Where DeviceIo has an exact code the two roads agree; where it does not, as for 0x8000000A,
    // the DeviceIo road collapses to 0x80000001.
    const Case cases[] = {
        {0x00000000u, 0x00000000u, 0x00000000u},
        {0x80000002u, 0x80000002u, 0x80000002u},  // ARGUMENTBAD both ways
        {0x80000004u, 0x8000000Bu, 0x8000000Bu},  // MUTEX_ERROR both ways
        {0x80000009u, 0x8000000Cu, 0x8000000Cu},  // NOT_SUPPORTED both ways
        {0x8000000Au, 0x80000009u, 0x80000001u},  // allocation: HOST_MEMORY / UNKOWN
        {0x8000000Bu, 0x80000008u, 0x80000001u},  // short buffer: BUFFER_TOO_SMALL / UNKOWN
        {0x8000000Du, 0x80000019u, 0x80000019u},  // CRYPTO_FAIL both ways
        {0x80000012u, 0x8000000Bu, 0x80000001u},  // lock failure: MUTEX_ERROR / UNKOWN
        {0x80000013u, 0x80000019u, 0x80000001u},  // CRYPTO_FAIL / UNKOWN
        {0x8000001Bu, 0x80000019u, 0x80000001u},
        {0x80000001u, 0x80000001u, 0x80000001u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cos(c.direct), COSCommon_CommUtilRetConvert(comm(c.comm))) << std::hex << c.comm;
        EXPECT_EQ(cos(c.viaDevice), COSCommon_DeviceIoRetConvert(DEVComm_CommUtilRetConvert(comm(c.comm))))
            << std::hex << c.comm;
    }
}

TEST(COSCommon, SdkCodeNames) {
    struct Case {
        uint32_t code;
        const char* name;
    };
    // Named codes, gaps between them and values outside the range all checked by exact string.
    const Case cases[] = {
        {0x00000000u, "OK"},
        {0x80000001u, "UNKOWN"},
        {0x80000006u, "3RD_LIB_LOAD_FAIL"},
        {0x80000007u, "3RD_LIB_INIT_FAIL"},
        {0x8000000Cu, "NOT_SUPPORTED"},
        {0x8000001Au, "DEV_TIMEOUT"},
        {0x8000003Bu, "DEV_LE_INVALID"},
        {0x8000003Cu, "unknown error type"},
        {0x80000042u, "unknown error type"},
        {0x80000044u, "unknown error type"},
        {0x80000054u, "unknown error type"},
        {0x80000055u, "DEV_FP_WAIT_FINGEROFF"},
        {0x8000005Au, "unknown error type"},
        {0x8000005Du, "unknown error type"},
        {0x80000061u, "DEV_FP_VERIFY_OK_WITHOUT_AUTH"},
        {0x80000062u, "unknown error type"},
        {0x80000000u, "unknown error type"},
        {0x00000001u, "unknown error type"},
        {0xFFFFFFFFu, "unknown error type"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.name, COSCommon_GetCOSReturnString(cos(c.code))) << std::hex << c.code;
    }

    std::set<std::string> names;
    // Walks every code from 0x80000001 to 0x80000061.
    for (uint32_t code = 0x80000001u; code <= 0x80000061u; ++code) {
        const std::string name = COSCommon_GetCOSReturnString(cos(code));
        // Named codes are those up to 0x8000003B, 0x80000055 and those from 0x8000005E; every
        // other code must print "unknown error type".
        const bool named = code <= 0x8000003Bu || code == 0x80000055u || code >= 0x8000005Eu;
        if (!named) {
            EXPECT_EQ("unknown error type", name) << std::hex << code;
            continue;
        }
        EXPECT_NE("unknown error type", name) << std::hex << code;
        // No two named codes share a name.
        EXPECT_TRUE(names.insert(name).second) << name;
    }
}

TEST(COSCommon, TraceStubsPrintOneLineEach) {
    // Captures stdout so the exact text the stubs print can be compared.
    testing::internal::CaptureStdout();
    EXPECT_EQ(COSRet::OK, COSCommon_EntryStub("COSAPI", "COSAPI_Connect", 42));
    EXPECT_EQ(COSRet::OK, COSCommon_ExitStub("COSAPI", "COSAPI_Connect", 57));
    // A null module or function name is rejected with ARGUMENTBAD.
    EXPECT_EQ(COSRet::ARGUMENTBAD, COSCommon_EntryStub(nullptr, "f", 1));
    EXPECT_EQ(COSRet::ARGUMENTBAD, COSCommon_ExitStub("m", nullptr, 1));
    // Only the two successful calls print an Enter or Exit line, each with the module, function
    // and line number.
    EXPECT_EQ("\nCOSAPI: Enter COSAPI_Connect, Line 42\nCOSAPI: Exit COSAPI_Connect, Line 57\n\n",
              testing::internal::GetCapturedStdout());
}

}  // namespace
