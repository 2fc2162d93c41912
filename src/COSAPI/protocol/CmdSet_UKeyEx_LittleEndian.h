#pragma once
// An APDU with extended lengths written low byte first: the HID lock-module
// loader and the e-wallet loader.
#include "CmdSet_APDU.h"

class CmdSet_UKeyEx_LittleEndian : public CmdSet_APDU {
public:
    static constexpr char NAME[] = "CMDSET_UKEYEX_LITTLEENDIAN";
    CmdSet_UKeyEx_LittleEndian() : CmdSet_APDU(NAME, LengthForm::ExtendedLittleEndian) {}
};
