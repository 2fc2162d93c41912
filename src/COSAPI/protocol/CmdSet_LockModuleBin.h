#pragma once
// A lock-module package the caller built whole except its checksum (EF 01,
// the 4 address bytes, the package identifier, the big-endian length, the
// content); the codec adds the checksum.
#include "CmdSet.h"

class CmdSet_LockModuleBin : public CmdSet_Bytes {
public:
    static constexpr char NAME[] = "CMDSET_LOCKMODULEBIN";
    CmdSet_LockModuleBin() : CmdSet_Bytes(NAME) {}
};
