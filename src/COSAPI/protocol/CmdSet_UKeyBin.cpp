/*
 * Keeps an owned copy of a complete APDU and writes it back unchanged, with the same size-query
 * and too-small rules as the APDU sets.
 */
#include "CmdSet_UKeyBin.h"

#include <cstring>

COSRet CmdSet_UKeyBin::compose(const uint8_t* bytes, size_t len) {
    if (bytes == nullptr && len != 0) return COSRet::ARGUMENTBAD;
    if (len == 0) {
        apduBytes.clear();
    } else {
        apduBytes.assign(bytes, bytes + len);
    }
    return COSRet::OK;
}

COSRet CmdSet_UKeyBin::serialize(uint8_t* dst, size_t* len) const {
    if (len == nullptr) return COSRet::ARGUMENTBAD;
    if (dst == nullptr) {
        *len = apduBytes.size();
        return COSRet::OK;
    }
    // A short buffer reports the size needed and writes nothing.
    if (*len < apduBytes.size()) {
        *len = apduBytes.size();
        return COSRet::BUFFER_TOO_SMALL;
    }
    if (!apduBytes.empty()) std::memcpy(dst, apduBytes.data(), apduBytes.size());
    *len = apduBytes.size();
    return COSRet::OK;
}
