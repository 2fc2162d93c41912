#pragma once
// Binary data that the TMC codec sends as hexadecimal text; the reply carries
// a status word.
#include "CmdSet.h"

class CmdSet_TMCBinCmd : public CmdSet_Bytes {
public:
    static constexpr char NAME[] = "CMDSET_TMCBINCMD";
    CmdSet_TMCBinCmd() : CmdSet_Bytes(NAME) {}

    uint16_t sw = 0;  // reply: the status word
};
