#pragma once
// DeviceIo return codes: what every DeviceIo function and transport entry
// reports. Distinct from the SDK and CommUtility families (same numbers,
// other meanings); the SDK converts them at its boundary.
#include <cstdint>
#include <ostream>

enum class DevRet : uint32_t {
    OK = 0,
    UNKOWN = 0x80000001u,
    ARGUMENTBAD = 0x80000002u,
    COMMUNICATE_FAIL = 0x80000003u,
    THIRD_LIB_LOAD_FAIL = 0x80000004u,
    THIRD_LIB_INIT_FAIL = 0x80000005u,
    BUFFER_TOO_SMALL = 0x80000006u,
    HOST_MEMORY = 0x80000007u,
    CONNECT_FAIL = 0x80000008u,
    MUTEX_ERROR = 0x80000009u,
    CALL_NOT_SUPPORTED = 0x8000000Au,
    COMMAND_INVALID = 0x8000000Bu,
    RECEIVE_DATA_INVALID = 0x8000000Cu,
    REGISTER_FAIL = 0x8000000Du,
    ENUM_FAIL = 0x8000000Eu,
    DEVNAME_TOO_LONG = 0x8000000Fu,
    DEVNAME_PARSE_FAIL = 0x80000010u,
    DEVTYPE_INVALID = 0x80000011u,
    CRYPTO_FAIL = 0x80000012u,
    TIMEOUT = 0x80000013u,
    DEV_WAITING = 0x80000014u,
    DEV_BUSY = 0x80000015u,
    PERMISSION_INVALID = 0x80000016u,
    DEV_FUNC_INVALID = 0x80000017u,
    DEV_COMMAND_FAIL = 0x80000018u,
    DEV_COMMUNICATE_INTER = 0x80000019u,
};

constexpr uint32_t devRaw(DevRet r) { return static_cast<uint32_t>(r); }
constexpr bool devOk(DevRet r) { return r == DevRet::OK; }

inline std::ostream& operator<<(std::ostream& os, DevRet r) {
    return os << "DevRet(0x" << std::hex << devRaw(r) << std::dec << ")";
}
