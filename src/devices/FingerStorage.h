#pragma once
// Slot bookkeeping on the module's record list.
#include <cstddef>

#include "COSAPIDef.h"
#include "COSReturnCode.h"

class FingerStorage {
public:
    // The lowest slot at or above start that the list (index records in
    // ascending order, no repeats) does not hold.
    static COSRet findFreeIndex(size_t start, const _COSAPI_FPRecord* records, size_t count,
                                size_t* freeIndex);
};
