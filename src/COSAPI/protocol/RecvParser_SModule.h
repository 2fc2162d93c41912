#pragma once
// Maps the status byte of a module-packet reply to an SDK code.
#include <cstdint>

#include "COSReturnCode.h"

class RecvParser_SModule {
public:
    static COSRet receiveData2COSRet(uint8_t status);
};
