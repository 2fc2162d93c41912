/*
 * Encodes the simplest command set as a one-byte, three-byte or length-prefixed frame, chosen by
 * its form, through a one-row codec table. On the way back, the reply's first byte is stored as
 * the set's status and any remaining bytes go to deliverReply. unwrapCmd rejects a null or empty
 * reply before the table lookup, so those give ARGUMENTBAD or RECEIVE_DATA_INVALID whatever the
 * set.
 */
#include "CmdProtocal_USBMockSPI.h"

#include <cstring>

#include "CmdSet_Simplest.h"

namespace {

// The widest number a 16-bit field of the frame carries.
constexpr size_t FIELD16_MAX = 0xFFFF;

}  // namespace

const CodecTable& CmdProtocal_USBMockSPI::table() {
    static const CodecRow kRows[] = {
        {CmdSet_Simplest::NAME, wrapCmd_Simplest, unwrapCmd_Simplest},
    };
    static const CodecTable kTable(kRows);
    return kTable;
}

COSRet CmdProtocal_USBMockSPI::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                       uint8_t* dst, size_t* len) {
    (void)param;
    return table().wrap(crypt, set, dst, len);
}

COSRet CmdProtocal_USBMockSPI::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                         size_t len, CmdSet* set) {
    (void)param;
    // A reply without even its status byte is judged before the set.
    if (src == nullptr) return COSRet::ARGUMENTBAD;
    if (len == 0) return COSRet::RECEIVE_DATA_INVALID;
    return table().unwrap(crypt, src, len, set);
}

COSRet CmdProtocal_USBMockSPI::wrapCmd_Simplest(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                                size_t* len) {
    (void)crypt;
    const auto* s = dynamic_cast<const CmdSet_Simplest*>(&set);
    if (s == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // Forms other than FORM_DATA and FORM_VALUE keep frameLen at 1 and send only the command byte.
    // FORM_DATA with 5 bytes gives 8 bytes; FORM_VALUE gives 3 bytes, with dataLen carried as the
    // value.
    size_t frameLen = 1;
    if (s->form == CmdSet_Simplest::FORM_DATA) {
        if (s->dataLen != 0 && s->data == nullptr) return COSRet::ARGUMENTBAD;
        // The length travels in 16 bits.
        if (s->dataLen > FIELD16_MAX) return COSRet::DATA_LEN_ERROR;
        frameLen = 3 + s->dataLen;
    } else if (s->form == CmdSet_Simplest::FORM_VALUE) {
        if (s->dataLen > FIELD16_MAX) return COSRet::DATA_LEN_ERROR;
        frameLen = 3;
    }
    COSRet r = COSRet::OK;
    if (!frameFits(dst, len, frameLen, &r)) return r;
    dst[0] = s->cmd;
    // Only the two longer forms have the 16-bit field, so a one-byte frame skips it.
    if (frameLen >= 3) putBe16(dst + 1, s->dataLen);
    if (s->form == CmdSet_Simplest::FORM_DATA && s->dataLen != 0) std::memcpy(dst + 3, s->data, s->dataLen);
    *len = frameLen;
    return COSRet::OK;
}

COSRet CmdProtocal_USBMockSPI::unwrapCmd_Simplest(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                                  CmdSet& set) {
    (void)crypt;
    auto* s = dynamic_cast<CmdSet_Simplest*>(&set);
    if (s == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // This function is public, so it can be called without unwrapCmd's length check.
    if (len == 0) return COSRet::RECEIVE_DATA_INVALID;
    s->status = src[0];
    // A status-only reply sets inLen to 0 and never calls deliverReply.
    if (len == 1) {
        s->inLen = 0;
        return COSRet::OK;
    }
    return deliverReply(&set, src + 1, len - 1);
}
