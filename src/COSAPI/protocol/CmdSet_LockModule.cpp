/*
 * Stores a lock-module package: the type, a fixed four-byte address copy, the code, and an owned
 * copy of the data.
 */
#include "CmdSet_LockModule.h"

#include <cstring>

COSRet CmdSet_LockModule::compose_package(_PackageType type, const uint8_t* addr, uint8_t code,
                                          const uint8_t* bytes, size_t len) {
    if (addr == nullptr) return COSRet::ARGUMENTBAD;
    packageType = type;
    std::memcpy(address, addr, sizeof(address));
    cmd = code;
    // A null pointer with a nonzero length is not an error here; the data is simply emptied.
    if (bytes != nullptr && len != 0) {
        data.assign(bytes, bytes + len);
    } else {
        data.clear();
    }
    return COSRet::OK;
}
