#pragma once
// Text that the TMC codec sends as it is; the reply carries a status word.
#include "CmdSet.h"

class CmdSet_TMCTextCmd : public CmdSet_Bytes {
public:
    static constexpr char NAME[] = "CMDSET_TMCTEXTCMD";
    CmdSet_TMCTextCmd() : CmdSet_Bytes(NAME) {}

    uint16_t sw = 0;  // reply: the status word
};
