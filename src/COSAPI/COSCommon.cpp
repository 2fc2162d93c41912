/*
 * Converts DeviceIo and CommUtility return codes into SDK codes, and names codes of either family,
 * by a linear search of constant tables. kDeviceIoCodes gives each DeviceIo code both a text and
 * an SDK code, kCOSNames names SDK codes, and kCommUtilToSDK maps ranges of raw CommUtility
 * values. A code that is missing from its table becomes UNKOWN, or the text "unknown error type".
 * The two trace stubs print entry and exit lines to standard output. No table is written after
 * start-up, so the functions can be called in any order.
 */
#include "COSCommon.h"

#include <cstdio>

#include "DevCommon.h"

namespace {

// The shared fallback text for both name lookups. It is a static string, so callers can keep the
// pointer.
constexpr const char* UNKNOWN_NAME = "unknown error type";

// One row serves both COSCommon_DeviceIoRetConvert and COSCommon_GetDeviceReturnString, so a
// code's text and its SDK code cannot drift apart.
struct DeviceIoCode {
    // Compared with == by findCode. The first matching row wins, so each code should appear once.
    DevRet code;
    // Texts need not match the enumerator: THIRD_LIB_LOAD_FAIL is reported as "3RD_LIB_LOAD_FAIL".
    const char* name;
    // Several DeviceIo codes share an SDK code. DEV_COMMAND_FAIL and DEV_COMMUNICATE_INTER keep
    // their own names but both convert to UNKOWN.
    COSRet sdk;
};

// Each DeviceIo code with its name and the SDK code it becomes. The numbers
// differ between the families: a DeviceIo code is never an SDK code as is.
constexpr DeviceIoCode kDeviceIoCodes[] = {
    {DevRet::OK, "OK", COSRet::OK},
    {DevRet::UNKOWN, "UNKOWN", COSRet::UNKOWN},
    {DevRet::ARGUMENTBAD, "ARGUMENTBAD", COSRet::ARGUMENTBAD},
    {DevRet::COMMUNICATE_FAIL, "COMMUNICATE_FAIL", COSRet::COMMUNICATE_FAIL},
    {DevRet::THIRD_LIB_LOAD_FAIL, "3RD_LIB_LOAD_FAIL", COSRet::THIRD_LIB_LOAD_FAIL},
    {DevRet::THIRD_LIB_INIT_FAIL, "3RD_LIB_INIT_FAIL", COSRet::THIRD_LIB_INIT_FAIL},
    {DevRet::BUFFER_TOO_SMALL, "BUFFER_TOO_SMALL", COSRet::BUFFER_TOO_SMALL},
    {DevRet::HOST_MEMORY, "HOST_MEMORY", COSRet::HOST_MEMORY},
    {DevRet::CONNECT_FAIL, "CONNECT_FAIL", COSRet::CONNECT_FAIL},
    {DevRet::MUTEX_ERROR, "MUTEX_ERROR", COSRet::MUTEX_ERROR},
    {DevRet::CALL_NOT_SUPPORTED, "CALL_NOT_SUPPORTED", COSRet::NOT_SUPPORTED},
    {DevRet::COMMAND_INVALID, "COMMAND_INVALID", COSRet::COMMAND_INVALID},
    {DevRet::RECEIVE_DATA_INVALID, "RECEIVE_DATA_INVALID", COSRet::RECEIVE_DATA_INVALID},
    {DevRet::REGISTER_FAIL, "REGISTER_FAIL", COSRet::REGISTER_FAIL},
    {DevRet::ENUM_FAIL, "ENUM_FAIL", COSRet::ENUM_FAIL},
    {DevRet::DEVNAME_TOO_LONG, "DEVNAME_TOO_LONG", COSRet::DEVNAME_TOO_LONG},
    {DevRet::DEVNAME_PARSE_FAIL, "DEVNAME_PARSE_FAIL", COSRet::DEVNAME_PARSE_FAIL},
    {DevRet::DEVTYPE_INVALID, "DEVTYPE_INVALID", COSRet::DEVTYPE_INVALID},
    {DevRet::CRYPTO_FAIL, "CRYPTO_FAIL", COSRet::CRYPTO_FAIL},
    {DevRet::TIMEOUT, "TIMEOUT", COSRet::DEV_TIMEOUT},
    {DevRet::DEV_WAITING, "DEV_WAITING", COSRet::DEV_WAITING},
    {DevRet::DEV_BUSY, "DEV_BUSY", COSRet::DEV_BUSY},
    {DevRet::PERMISSION_INVALID, "PERMISSION_INVALID", COSRet::PERMISSION_INVALID},
    {DevRet::DEV_FUNC_INVALID, "DEV_FUNC_INVALID", COSRet::DEV_FUNC_INVALID},
    {DevRet::DEV_COMMAND_FAIL, "DEV_COMMAND_FAIL", COSRet::UNKOWN},
    {DevRet::DEV_COMMUNICATE_INTER, "DEV_COMMUNICATE_INTER", COSRet::UNKOWN},
};

// A row of kCOSNames. An SDK code with no row here is reported by COSCommon_GetCOSReturnString as
// "unknown error type".
struct COSCodeName {
    COSRet code;
    const char* name;
};

// The names the SDK reports by text: the smart-key range and the codes from
// 0x80000056 to 0x8000005D are reported as "unknown error type", as callers
// that match these texts expect.
constexpr COSCodeName kCOSNames[] = {
    {COSRet::OK, "OK"},
    {COSRet::UNKOWN, "UNKOWN"},
    {COSRet::ARGUMENTBAD, "ARGUMENTBAD"},
    {COSRet::COMMUNICATE_FAIL, "COMMUNICATE_FAIL"},
    {COSRet::PERMISSION_INVALID, "PERMISSION_INVALID"},
    {COSRet::FILE_NOT_FOUND, "FILE_NOT_FOUND"},
    {COSRet::THIRD_LIB_LOAD_FAIL, "3RD_LIB_LOAD_FAIL"},
    {COSRet::THIRD_LIB_INIT_FAIL, "3RD_LIB_INIT_FAIL"},
    {COSRet::BUFFER_TOO_SMALL, "BUFFER_TOO_SMALL"},
    {COSRet::HOST_MEMORY, "HOST_MEMORY"},
    {COSRet::CONNECT_FAIL, "CONNECT_FAIL"},
    {COSRet::MUTEX_ERROR, "MUTEX_ERROR"},
    {COSRet::NOT_SUPPORTED, "NOT_SUPPORTED"},
    {COSRet::COMMAND_INVALID, "COMMAND_INVALID"},
    {COSRet::IN_DATA_INVALID, "IN_DATA_INVALID"},
    {COSRet::RECEIVE_DATA_INVALID, "RECEIVE_DATA_INVALID"},
    {COSRet::REGISTER_FAIL, "REGISTER_FAIL"},
    {COSRet::ENUM_FAIL, "ENUM_FAIL"},
    {COSRet::DEVNAME_TOO_LONG, "DEVNAME_TOO_LONG"},
    {COSRet::DEVNAME_PARSE_FAIL, "DEVNAME_PARSE_FAIL"},
    {COSRet::DEVTYPE_INVALID, "DEVTYPE_INVALID"},
    {COSRet::DEVDATA_BUFFER_TOO_SMALL, "DEVDATA_BUFFER_TOO_SMALL"},
    {COSRet::COSTYPE_UNSUPPORT, "COSTYPE_UNSUPPORT"},
    {COSRet::DISK_FORMAT_FAIL, "DISK_FORMAT_FAIL"},
    {COSRet::FUNC_NOT_IMPLEMENT, "FUNC_NOT_IMPLEMENT"},
    {COSRet::CRYPTO_FAIL, "CRYPTO_FAIL"},
    {COSRet::DEV_TIMEOUT, "DEV_TIMEOUT"},
    {COSRet::DEV_WAITING, "DEV_WAITING"},
    {COSRet::DEV_BUSY, "DEV_BUSY"},
    {COSRet::DEV_FUNC_INVALID, "DEV_FUNC_INVALID"},
    {COSRet::DEV_FP_COMMON_ERROR, "DEV_FP_COMMON_ERROR"},
    {COSRet::DEV_FP_NO_FINGER, "DEV_FP_NO_FINGER"},
    {COSRet::DEV_FP_NOT_FULL_FINGER, "DEV_FP_NOT_FULL_FINGER"},
    {COSRet::DEV_FP_NO_FINGER_FEATURE, "DEV_FP_NO_FINGER_FEATURE"},
    {COSRet::DEV_FP_BAD_IMAGE, "DEV_FP_BAD_IMAGE"},
    {COSRet::DEV_FP_REDUNDANT, "DEV_FP_REDUNDANT"},
    {COSRet::DEV_FP_GOOD_FINGER, "DEV_FP_GOOD_FINGER"},
    {COSRet::DEV_STORAGE_FULL, "DEV_STORAGE_FULL"},
    {COSRet::DEV_SENSOR_ERROR, "DEV_SENSOR_ERROR"},
    {COSRet::DEV_STORAGE_ERROR, "DEV_STORAGE_ERROR"},
    {COSRet::DEV_PIN_VERIFY_FAIL, "DEV_PIN_VERIFY_FAIL"},
    {COSRet::DEV_OP_CANCEL, "DEV_OP_CANCEL"},
    {COSRet::DEV_NEED_PIN, "DEV_NEED_PIN"},
    {COSRet::DEV_PIN_LOCKED, "DEV_PIN_LOCKED"},
    {COSRet::DEV_STATE_INVALID, "DEV_STATE_INVALID"},
    {COSRet::DEV_RUN_COMMAND_FAIL, "DEV_RUN_COMMAND_FAIL"},
    {COSRet::DEV_AUTH_FAIL, "DEV_AUTH_FAIL"},
    {COSRet::DEV_PIN_CONFIRM_FAIL, "DEV_PIN_CONFIRM_FAIL"},
    {COSRet::DEV_CHECKDATA_FAIL, "DEV_CHECKDATA_FAIL"},
    {COSRet::DEV_DEV_OPERATING, "DEV_DEV_OPERATING"},
    {COSRet::DEV_PIN_UNINIT, "DEV_PIN_UNINIT"},
    {COSRet::DEV_ALREADY_AVAILABLE, "DEV_ALREADY_AVAILABLE"},
    {COSRet::DEV_DATA_NOT_FOUND, "DEV_DATA_NOT_FOUND"},
    {COSRet::DATA_LEN_ERROR, "DATA_LEN_ERROR"},
    {COSRet::BASEAPI_INVALID, "BASEAPI_INVALID"},
    {COSRet::DEV_TYPE_UNSUPPORT, "DEV_TYPE_UNSUPPORT"},
    {COSRet::CMD_COMPOSER_INVALID, "CMD_COMPOSER_INVALID"},
    {COSRet::DEV_STRUCT_INVALID, "DEV_STRUCT_INVALID"},
    {COSRet::DEV_P1P2_INVALID, "DEV_P1P2_INVALID"},
    {COSRet::DEV_LE_INVALID, "DEV_LE_INVALID"},
    {COSRet::DEV_FP_WAIT_FINGEROFF, "DEV_FP_WAIT_FINGEROFF"},
    {COSRet::DEV_FP_NOT_FULL_FINGER_ACCEPT, "DEV_FP_NOT_FULL_FINGER_ACCEPT"},
    {COSRet::DEV_FP_SIMILAR, "DEV_FP_SIMILAR"},
    {COSRet::DEV_FP_MULTI_FINGER, "DEV_FP_MULTI_FINGER"},
    {COSRet::DEV_FP_VERIFY_OK_WITHOUT_AUTH, "DEV_FP_VERIFY_OK_WITHOUT_AUTH"},
};

// Pins the row count to 1 + 59 + 1 + 4 = 65. Adding or dropping a name without updating this count
// fails the build.
static_assert(sizeof kCOSNames / sizeof kCOSNames[0] == 1 + 0x3B + 1 + 4, "OK, 01-3B, 55 and 5E-61 are named");

// CommUtility codes by range; everything else, the generic failure
// 0x80000001 included, becomes UNKOWN.
constexpr RetRange<COSRet> kCommUtilToSDK[] = {
    {0x00000000u, 0x00000000u, COSRet::OK},
    {0x80000002u, 0x80000002u, COSRet::ARGUMENTBAD},
    {0x80000003u, 0x80000008u, COSRet::MUTEX_ERROR},
    {0x80000009u, 0x80000009u, COSRet::NOT_SUPPORTED},
    {0x8000000Au, 0x8000000Au, COSRet::HOST_MEMORY},
    {0x8000000Bu, 0x8000000Bu, COSRet::BUFFER_TOO_SMALL},
    {0x8000000Cu, 0x8000000Eu, COSRet::CRYPTO_FAIL},
    {0x8000000Fu, 0x80000012u, COSRet::MUTEX_ERROR},
    {0x80000013u, 0x8000001Bu, COSRet::CRYPTO_FAIL},
};

// Linear scan in table order that returns a pointer to the first row whose code equals `code`, or
// nullptr. Works for both kDeviceIoCodes and kCOSNames because each row has a `code` member.
template <typename Row, size_t N, typename Code>
constexpr const Row* findCode(const Row (&table)[N], Code code) {
    for (const Row& row : table) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

// True when either trace text is null. Both stubs then refuse before calling printf.
bool anyNull(const char* module, const char* function) { return module == nullptr || function == nullptr; }

}  // namespace

// An unlisted DeviceIo code becomes UNKOWN. For example, TIMEOUT converts to DEV_TIMEOUT, while
// DEV_COMMAND_FAIL converts to UNKOWN through its row.
COSRet COSCommon_DeviceIoRetConvert(DevRet code) {
    const DeviceIoCode* row = findCode(kDeviceIoCodes, code);
    return row != nullptr ? row->sdk : COSRet::UNKOWN;
}

// commRaw gives the raw value to match against the ranges. For example, 0x80000010 lies in the
// 0x8000000F–0x80000012 row and becomes MUTEX_ERROR, while 0x80000001 matches no row and takes the
// UNKOWN default.
COSRet COSCommon_CommUtilRetConvert(CommRet code) {
    return retRangeLookup(kCommUtilToSDK, commRaw(code), COSRet::UNKOWN);
}

// Uses the same row lookup as the conversion. An unlisted code gets UNKNOWN_NAME.
const char* COSCommon_GetDeviceReturnString(DevRet code) {
    const DeviceIoCode* row = findCode(kDeviceIoCodes, code);
    return row != nullptr ? row->name : UNKNOWN_NAME;
}

// Codes without a row, such as 0x80000056 through 0x8000005D, return UNKNOWN_NAME rather than a
// name built from their value.
const char* COSCommon_GetCOSReturnString(COSRet code) {
    const COSCodeName* row = findCode(kCOSNames, code);
    return row != nullptr ? row->name : UNKNOWN_NAME;
}

// `line` is printed as given and is not checked. The leading newline sets each entry line apart
// from earlier output.
COSRet COSCommon_EntryStub(const char* module, const char* function, int line) {
    if (anyNull(module, function)) return COSRet::ARGUMENTBAD;
    std::printf("\n%s: Enter %s, Line %d\n", module, function, line);
    return COSRet::OK;
}

// The doubled trailing newline leaves a blank line after each exit line.
COSRet COSCommon_ExitStub(const char* module, const char* function, int line) {
    if (anyNull(module, function)) return COSRet::ARGUMENTBAD;
    std::printf("%s: Exit %s, Line %d\n\n", module, function, line);
    return COSRet::OK;
}
