#pragma once
// Maps the confirmation code of a lock-module acknowledge package to an SDK
// code.
#include <cstdint>

#include "COSReturnCode.h"

class RecvParser_LockModule {
public:
    static COSRet receiveData2COSRet(uint8_t code);
};
