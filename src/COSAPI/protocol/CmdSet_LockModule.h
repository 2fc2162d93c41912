#pragma once
// One lock-module package: a command, data, last-data or acknowledge package
// for the module at a 4-byte address. The set copies its data, so the caller
// need not keep them. Codecs also store a received package in an in set with
// compose_package.
#include <vector>

#include "CmdSet.h"

class CmdSet_LockModule : public CmdSet {
public:
    enum _PackageType : uint32_t {
        PACKAGE_NONE = 0,
        PACKAGE_COMMAND = 1,
        PACKAGE_DATA = 2,
        PACKAGE_LAST_DATA = 3,
        PACKAGE_ACK = 4,
    };

    static constexpr char NAME[] = "CMDSET_LOCKMODULE";
    CmdSet_LockModule() : CmdSet(NAME) {}

    // Stores the type, the four address bytes and the code, and replaces the
    // data with a copy of len bytes (none when data is null or len is 0). A
    // null address gives ARGUMENTBAD and changes nothing.
    COSRet compose_package(_PackageType type, const uint8_t* address, uint8_t code,
                           const uint8_t* bytes, size_t len);

    _PackageType packageType = PACKAGE_NONE;
    uint8_t address[4] = {};
    // The command code, or the confirmation code of an acknowledge package.
    uint8_t cmd = 0;
    std::vector<uint8_t> data;
};
