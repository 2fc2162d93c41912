#pragma once
// Maps the status byte of a simplest-set reply to an SDK code.
#include <cstdint>

#include "COSReturnCode.h"

class RecvParser_Simplest {
public:
    static COSRet receiveData2COSRet(uint8_t status);
};
