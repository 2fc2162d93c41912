#pragma once
// A module command: the module packet's payload is the command code followed by
// the data; the reply's payload is the status byte followed by the reply data.
#include "CmdSet.h"

class CmdSet_SModule : public CmdSet_CodedBytes {
public:
    static constexpr char NAME[] = "CMDSET_SMODULE";
    CmdSet_SModule() : CmdSet_CodedBytes(NAME) {}
};
