/*
 * Three compose forms set the code and record their form; the value form reuses dataLen for the
 * value, with data null.
 */
#include "CmdSet_Simplest.h"

COSRet CmdSet_Simplest::compose(uint8_t code, const uint8_t* bytes, size_t len) {
    if (!codedDataValid(bytes, len)) return COSRet::ARGUMENTBAD;
    cmd = code;
    data = bytes;
    dataLen = len;
    form = FORM_DATA;
    return COSRet::OK;
}

COSRet CmdSet_Simplest::compose(uint8_t code, uint64_t value) {
    cmd = code;
    data = nullptr;
    // In this form data stays null, so dataLen is the value and not a byte count.
    dataLen = static_cast<size_t>(value);
    form = FORM_VALUE;
    return COSRet::OK;
}

COSRet CmdSet_Simplest::compose(uint8_t code) {
    cmd = code;
    data = nullptr;
    dataLen = 0;
    form = FORM_CODE;
    return COSRet::OK;
}
