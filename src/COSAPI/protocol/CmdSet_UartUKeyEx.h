#pragma once
// An APDU with extended lengths for the smart keys behind a UART bridge,
// whose codec carries it inside a module packet.
#include "CmdSet_APDU.h"

class CmdSet_UartUKeyEx : public CmdSet_APDU {
public:
    static constexpr char NAME[] = "CMDSET_UARTUKEYEX";
    CmdSet_UartUKeyEx() : CmdSet_APDU(NAME, LengthForm::Extended) {}
};
