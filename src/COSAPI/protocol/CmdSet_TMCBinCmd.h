#pragma once
// Binary data that the TMC codec sends as hexadecimal text; the reply carries
// a status word.
#include "CmdSet.h"

class CmdSet_TMCBinCmd : public CmdSet_StatusWordBytes {
public:
    static constexpr char NAME[] = "CMDSET_TMCBINCMD";
    CmdSet_TMCBinCmd() : CmdSet_StatusWordBytes(NAME) {}
};
