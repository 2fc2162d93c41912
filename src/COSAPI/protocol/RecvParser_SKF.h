#pragma once
// Maps the status word of an APDU reply (SW1 in the high byte) to an SDK code,
// and a fingerprint state byte of the smart keys.
#include <cstdint>

#include "COSReturnCode.h"

class RecvParser_SKF {
public:
    static COSRet receiveData2COSRet(uint16_t sw);
    // Status words 6Fxx carry the state in SW2; the fingerprint classes also
    // map the first data byte of a 9000 reply to a state query with it.
    static COSRet fpState2COSRet(uint8_t state);
};
