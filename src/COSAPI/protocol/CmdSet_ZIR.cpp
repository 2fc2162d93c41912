/*
 * Records a command code and two data blocks by pointer only, so the caller's buffers must stay
 * alive while the set is used.
 */
#include "CmdSet_ZIR.h"

COSRet CmdSet_ZIR::compose(uint8_t code, const uint8_t* bytes, size_t len, const uint8_t* bytes2,
                           size_t len2) {
    // Checked before any field is written, so a refused call leaves the previous contents intact.
    if (bytes2 == nullptr && len2 != 0) return COSRet::ARGUMENTBAD;
    cmd = code;
    data = bytes;
    dataLen = len;
    data2 = bytes2;
    data2Len = len2;
    return COSRet::OK;
}
