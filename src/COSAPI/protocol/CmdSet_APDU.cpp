/*
 * Serializes a composed APDU by looking up its length form in a table of marker, field width and
 * byte order, then writing the header, Lc with the data, and Le. Each compose overload records the
 * header and a case number. serialize reads only the fields that its case uses, so values left
 * from an earlier compose of another case are ignored.
 */
#include "CmdSet_APDU.h"

#include <cstring>

namespace {

struct LengthLayout {
    CmdSet_APDU::LengthForm form;
    bool marker;        // a 00 byte opens the first length field
    size_t width;       // bytes of a length field
    bool littleEndian;  // low byte first
};

// One row per length form; a form missing from the table falls back to the Extended row in
// layoutOf.
constexpr LengthLayout kLayouts[] = {
    {CmdSet_APDU::LengthForm::Short, false, 1, false},
    {CmdSet_APDU::LengthForm::Extended, true, 2, false},
    {CmdSet_APDU::LengthForm::ExtendedNoMarker, false, 2, false},
    {CmdSet_APDU::LengthForm::ExtendedLittleEndian, true, 2, true},
};

const LengthLayout& layoutOf(CmdSet_APDU::LengthForm form) {
    for (const LengthLayout& row : kLayouts) {
        if (row.form == form) return row;
    }
    return kLayouts[1];
}

uint8_t* putLength(uint8_t* p, size_t value, const LengthLayout& layout) {
    if (layout.width == 1) {
        *p++ = static_cast<uint8_t>(value);
    } else if (layout.littleEndian) {
        *p++ = static_cast<uint8_t>(value);
        *p++ = static_cast<uint8_t>(value >> 8);
    } else {
        *p++ = static_cast<uint8_t>(value >> 8);
        *p++ = static_cast<uint8_t>(value);
    }
    return p;
}

}  // namespace

void CmdSet_APDU::header(uint8_t c, uint8_t i, uint8_t a, uint8_t b, uint32_t apdu) {
    cla = c;
    ins = i;
    p1 = a;
    p2 = b;
    apduCase = apdu;
}

COSRet CmdSet_APDU::compose(uint8_t c, uint8_t i, uint8_t a, uint8_t b) {
    header(c, i, a, b, 1);
    return COSRet::OK;
}

COSRet CmdSet_APDU::compose(uint8_t c, uint8_t i, uint8_t a, uint8_t b, size_t expected) {
    header(c, i, a, b, 2);
    le = expected;
    return COSRet::OK;
}

COSRet CmdSet_APDU::compose(uint8_t c, uint8_t i, uint8_t a, uint8_t b, const uint8_t* bytes,
                            size_t len) {
    header(c, i, a, b, 3);
    data = bytes;
    dataLen = len;
    return COSRet::OK;
}

COSRet CmdSet_APDU::compose(uint8_t c, uint8_t i, uint8_t a, uint8_t b, const uint8_t* bytes,
                            size_t len, size_t expected) {
    header(c, i, a, b, 4);
    data = bytes;
    dataLen = len;
    le = expected;
    return COSRet::OK;
}

COSRet CmdSet_APDU::serialize(uint8_t* dst, size_t* len) const {
    if (len == nullptr) return COSRet::ARGUMENTBAD;
    if (apduCase < 1 || apduCase > 4) return COSRet::CMD_TYPE_INVALID;

    const LengthLayout& layout = layoutOf(form);
    // A 65536-byte data field in an extended form, or an Le of 256 in the short form, exceeds its
    // field and is refused.
    const size_t fieldMax = layout.width == 1 ? 0xFFu : 0xFFFFu;
    const bool hasData = apduCase == 3 || apduCase == 4;
    const bool hasLe = apduCase == 2 || apduCase == 4;
    if ((hasData && dataLen > fieldMax) || (hasLe && le > fieldMax)) return COSRet::DATA_LEN_ERROR;

    const size_t marker = layout.marker ? 1 : 0;
    size_t total = 4;
    if (hasData) total += marker + layout.width + dataLen;
    // Case 4 shares the marker written before Lc. Example, Extended case 4 with 3 data bytes and
    // Le 256: 4 + (1 + 2 + 3) + 2 = 12 bytes; case 2 with the same Le takes 4 + 1 + 2 = 7.
    if (hasLe) total += (hasData ? 0 : marker) + layout.width;

    if (dst == nullptr) {
        *len = total;
        return COSRet::OK;
    }
    // The buffer is checked against the full total before any byte is written.
    if (*len < total) {
        *len = total;
        return COSRet::BUFFER_TOO_SMALL;
    }

    uint8_t* p = dst;
    *p++ = cla;
    *p++ = ins;
    *p++ = p1;
    *p++ = p2;
    if (hasData || hasLe) {
        // A single marker opens whichever length field comes first.
        if (layout.marker) *p++ = 0x00;
    }
    if (hasData) {
        p = putLength(p, dataLen, layout);
        if (dataLen != 0) {
            if (data != nullptr) {
                std::memcpy(p, data, dataLen);
            } else {
                std::memset(p, 0, dataLen);
            }
            p += dataLen;
        }
    }
    if (hasLe) p = putLength(p, le, layout);
    *len = static_cast<size_t>(p - dst);
    return COSRet::OK;
}
