/*
 * Stores the three reader parameter bytes and the borrowed data after the shared both-or-neither
 * check.
 */
#include "CmdSet_Reader.h"

COSRet CmdSet_Reader::compose(uint8_t b1, uint8_t b2, uint8_t b3, const uint8_t* bytes, size_t len) {
    if (!codedDataValid(bytes, len)) return COSRet::ARGUMENTBAD;
    byte1 = b1;
    byte2 = b2;
    byte3 = b3;
    data = bytes;
    dataLen = len;
    return COSRet::OK;
}
