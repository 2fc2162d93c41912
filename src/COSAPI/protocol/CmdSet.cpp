/*
 * Implements the reply-buffer preparation shared by all sets and the compose methods of the
 * byte-block and coded-byte sets, which store borrowed pointers after a validity check.
 */
#include "CmdSet.h"

COSRet CmdSet::resetInData() {
    // A buffer from an earlier exchange is reused; only inLen is set back to the full capacity.
    if (!inData) inData.reset(new uint8_t[REPLY_BUFFER_SIZE]);
    inLen = REPLY_BUFFER_SIZE;
    return COSRet::OK;
}

COSRet CmdSet_Bytes::compose(const uint8_t* bytes, size_t len) {
    if (bytes == nullptr && len != 0) return COSRet::ARGUMENTBAD;
    data = bytes;
    dataLen = len;
    return COSRet::OK;
}

COSRet CmdSet_CodedBytes::compose(uint8_t code, const uint8_t* bytes, size_t len) {
    if (!codedDataValid(bytes, len)) return COSRet::ARGUMENTBAD;
    cmd = code;
    data = bytes;
    dataLen = len;
    return COSRet::OK;
}
