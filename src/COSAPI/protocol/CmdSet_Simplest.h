#pragma once
// The simplest command: a command code with data, with a value, or alone;
// the reply carries a status byte.
#include "CmdSet.h"

class CmdSet_Simplest : public CmdSet {
public:
    enum Form : uint8_t {
        FORM_NONE = 0,   // not composed
        FORM_DATA = 1,   // command and data
        FORM_VALUE = 2,  // command and value (held in dataLen)
        FORM_CODE = 3,   // command alone
    };

    static constexpr char NAME[] = "CMDSET_SIMPLEST";
    CmdSet_Simplest() : CmdSet(NAME) {}

    // Data and length are both given or both absent; otherwise ARGUMENTBAD
    // and nothing is stored.
    COSRet compose(uint8_t code, const uint8_t* bytes, size_t len);
    COSRet compose(uint8_t code, uint64_t value);
    COSRet compose(uint8_t code);

    uint8_t cmd = 0;
    const uint8_t* data = nullptr;
    size_t dataLen = 0;  // the data length, or the value of FORM_VALUE
    uint8_t status = 0;  // reply: the device's status byte
    uint8_t form = FORM_NONE;
};
