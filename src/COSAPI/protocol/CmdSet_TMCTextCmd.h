#pragma once
// Text that the TMC codec sends as it is; the reply carries a status word.
#include "CmdSet.h"

class CmdSet_TMCTextCmd : public CmdSet_StatusWordBytes {
public:
    static constexpr char NAME[] = "CMDSET_TMCTEXTCMD";
    CmdSet_TMCTextCmd() : CmdSet_StatusWordBytes(NAME) {}
};
