#include "FingerStorage.h"

COSRet FingerStorage::findFreeIndex(size_t start, const _COSAPI_FPRecord* records, size_t count,
                                    size_t* freeIndex) {
    if (!freeIndex || (!records && count > 0)) return COSRet::ARGUMENTBAD;
    size_t i = 0;
    while (i < count && records[i].index < start) ++i;
    size_t candidate = start;
    for (; i < count && records[i].index == candidate; ++i) ++candidate;
    *freeIndex = candidate;
    return COSRet::OK;
}
