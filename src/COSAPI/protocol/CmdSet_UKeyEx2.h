#pragma once
// An APDU with two-byte lengths, high first, without the 00 marker: the
// second-generation USB loader.
#include "CmdSet_APDU.h"

class CmdSet_UKeyEx2 : public CmdSet_APDU {
public:
    static constexpr char NAME[] = "CMDSET_UKEYEX2";
    CmdSet_UKeyEx2() : CmdSet_APDU(NAME, LengthForm::ExtendedNoMarker) {}
};
