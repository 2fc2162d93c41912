#pragma once
// A module packet the caller built whole except its CRC: the 8-byte packet
// header (EF 01 FF FF 00, the flags byte, the big-endian payload length) and
// the payload. The codec adds the CRC; the reply comes back as a module packet
// without its CRC.
#include "CmdSet.h"

class CmdSet_SModuleBin : public CmdSet_Bytes {
public:
    static constexpr char NAME[] = "CMDSET_SMODULEBIN";
    CmdSet_SModuleBin() : CmdSet_Bytes(NAME) {}
};
