#pragma once
// An APDU with extended lengths (00 and two bytes, high first): the smart
// keys on USB, HID, CCID, SPI, serial and customer transports.
#include "CmdSet_APDU.h"

class CmdSet_UKeyEx : public CmdSet_APDU {
public:
    static constexpr char NAME[] = "CMDSET_UKEYEX";
    CmdSet_UKeyEx() : CmdSet_APDU(NAME, LengthForm::Extended) {}
};
