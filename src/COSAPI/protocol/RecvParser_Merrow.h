#pragma once
// Maps the status byte of a fingerprint-disk reply to an SDK code. The
// meaning of status 0F depends on the command code that was sent.
#include <cstdint>

#include "COSReturnCode.h"

class RecvParser_Merrow {
public:
    static COSRet receiveData2COSRet(uint8_t cmd, uint8_t status);
};
