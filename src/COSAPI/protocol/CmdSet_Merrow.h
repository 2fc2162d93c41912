#pragma once
// A fingerprint-disk command: command code and data inside the disk's sector
// frames; the reply carries a status byte.
#include "CmdSet.h"

class CmdSet_Merrow : public CmdSet_CodedBytes {
public:
    static constexpr char NAME[] = "CMDSET_MERROW";
    CmdSet_Merrow() : CmdSet_CodedBytes(NAME) {}
};
