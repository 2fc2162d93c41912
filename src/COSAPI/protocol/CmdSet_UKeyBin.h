#pragma once
// A complete APDU as the caller gave it, passed through unchanged; its codecs
// hand back the whole reply as data.
#include <vector>

#include "CmdSet.h"

class CmdSet_UKeyBin : public CmdSet {
public:
    static constexpr char NAME[] = "CMDSET_UKEYBIN";
    CmdSet_UKeyBin() : CmdSet(NAME) {}

    // Replaces the bytes with a copy of len bytes (len 0 empties them); a
    // null pointer with a length gives ARGUMENTBAD.
    COSRet compose(const uint8_t* bytes, size_t len);

    // The size-query rule of the APDU sets; an empty set writes 0 bytes.
    virtual COSRet serialize(uint8_t* dst, size_t* len) const;

    std::vector<uint8_t> apduBytes;
};
