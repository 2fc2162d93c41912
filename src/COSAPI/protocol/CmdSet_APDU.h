#pragma once
// An APDU in the sense of ISO/IEC 7816-4: class, instruction, two parameter
// bytes, optionally a data field with its length Lc, and optionally the
// expected reply length Le; the reply carries the status word SW1 SW2.
//
// The APDU sets differ only in how they write Lc and Le, which each names
// through its length form. A length that does not fit its field is refused
// with DATA_LEN_ERROR, never cut to its low bits: a device would otherwise
// read a different command than the caller composed.
#include "CmdSet.h"

class CmdSet_APDU : public CmdSet {
public:
    enum class LengthForm : uint8_t {
        Short,                 // one byte: Lc or Le
        Extended,              // 00, then two bytes high first (Le of case 4 without the 00)
        ExtendedNoMarker,      // two bytes high first, no 00
        ExtendedLittleEndian,  // 00, then two bytes low first (Le of case 4 without the 00)
    };

    // Case 1: header only.
    COSRet compose(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2);
    // Case 2: header and Le.
    COSRet compose(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, size_t le);
    // Case 3: header and data.
    COSRet compose(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* bytes, size_t len);
    // Case 4: header, data and Le.
    COSRet compose(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* bytes, size_t len,
                   size_t le);

    // Writes the APDU. A null len gives ARGUMENTBAD; a null dst only stores
    // the length in *len; a *len below it gives BUFFER_TOO_SMALL with the
    // length in *len and writes nothing. A set not composed gives
    // CMD_TYPE_INVALID, a length over its field DATA_LEN_ERROR (also for a
    // size query). A null data field is written as dataLen zero bytes.
    virtual COSRet serialize(uint8_t* dst, size_t* len) const;

    // Which form was composed: 1 to 4 as the compose overloads; 0 until then.
    uint32_t apduCase = 0;
    uint8_t cla = 0;
    uint8_t ins = 0;
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    const uint8_t* data = nullptr;  // borrowed
    size_t dataLen = 0;             // Lc
    size_t le = 0;
    uint16_t sw = 0;  // reply: SW1 in the high byte

protected:
    CmdSet_APDU(std::string setName, LengthForm lengthForm)
        : CmdSet(std::move(setName)), form(lengthForm) {}

private:
    void header(uint8_t c, uint8_t i, uint8_t a, uint8_t b, uint32_t apdu);

    LengthForm form;
};
