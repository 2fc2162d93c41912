#pragma once
// CommUtility return codes: reported by every CommUtil_ function (helpers,
// named mutexes, cipher, digest and public-key wrappers). The family has no
// name table; the DeviceIo and SDK layers convert these codes at their
// boundaries.
#include <cstdint>
#include <ostream>

enum class CommRet : uint32_t {
    OK = 0,
    FAIL = 0x80000001u,             // generic failure
    ARGUMENT_BAD = 0x80000002u,     // NULL pointer, zero length, lengths disagree
    MUTEX_CREATE = 0x80000003u,
    MUTEX_DESTROY = 0x80000004u,
    MUTEX_UNLOCK = 0x80000008u,
    NOT_SUPPORTED = 0x80000009u,    // e.g. an unsupported curve
    HOST_MEMORY = 0x8000000Au,
    BUFFER_TOO_SMALL = 0x8000000Bu,
    CIPHER_INIT = 0x8000000Cu,      // context cannot be created or initialised
    CIPHER_FINAL = 0x8000000Du,
    CIPHER_UPDATE = 0x8000000Eu,
    MUTEX_LOCK = 0x80000012u,
};

constexpr uint32_t commRaw(CommRet r) { return static_cast<uint32_t>(r); }
constexpr bool commOk(CommRet r) { return r == CommRet::OK; }

inline std::ostream& operator<<(std::ostream& os, CommRet r) {
    return os << "CommRet(0x" << std::hex << commRaw(r) << std::dec << ")";
}
