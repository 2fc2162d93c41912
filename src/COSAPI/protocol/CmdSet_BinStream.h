#pragma once
// A byte stream that the codec wraps with its own header and a length.
#include "CmdSet.h"

class CmdSet_BinStream : public CmdSet_Bytes {
public:
    static constexpr char NAME[] = "CMDSET_BINSTREAM";
    CmdSet_BinStream() : CmdSet_Bytes(NAME) {}
};
