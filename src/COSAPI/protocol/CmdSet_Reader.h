#pragma once
// A card-reader command: the reader command 0x80, three parameter bytes, a
// length byte and the data; the reply carries a status word.
#include "CmdSet.h"

class CmdSet_Reader : public CmdSet {
public:
    static constexpr char NAME[] = "CMDSET_READER";
    CmdSet_Reader() : CmdSet(NAME) {}

    // Data and length are both given or both absent; otherwise ARGUMENTBAD
    // and nothing is stored.
    COSRet compose(uint8_t b1, uint8_t b2, uint8_t b3, const uint8_t* bytes, size_t len);

    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
    uint8_t byte3 = 0;
    const uint8_t* data = nullptr;
    size_t dataLen = 0;
    uint16_t sw = 0;  // reply: the status word
};
