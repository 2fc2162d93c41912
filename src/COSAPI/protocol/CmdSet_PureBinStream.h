#pragma once
// A byte stream sent exactly as it is; the reply is every byte received.
#include "CmdSet.h"

class CmdSet_PureBinStream : public CmdSet_Bytes {
public:
    static constexpr char NAME[] = "CMDSET_PUREBINSTREAM";
    CmdSet_PureBinStream() : CmdSet_Bytes(NAME) {}
};
