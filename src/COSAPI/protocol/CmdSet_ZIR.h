#pragma once
// A command code with two borrowed data blocks.
#include "CmdSet.h"

class CmdSet_ZIR : public CmdSet {
public:
    static constexpr char NAME[] = "CMDSET_ZIR";
    CmdSet_ZIR() : CmdSet(NAME) {}

    // The second block is null only with length 0 (else ARGUMENTBAD and
    // nothing is stored); the first block is taken as given.
    COSRet compose(uint8_t code, const uint8_t* bytes, size_t len, const uint8_t* bytes2, size_t len2);

    uint8_t cmd = 0;
    const uint8_t* data = nullptr;
    size_t dataLen = 0;
    const uint8_t* data2 = nullptr;
    size_t data2Len = 0;
};
