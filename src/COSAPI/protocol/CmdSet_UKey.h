#pragma once
// An APDU with one-byte lengths: the tax disks and the HID key, lock-module,
// legacy-key, e-wallet and CCID loader device classes.
#include "CmdSet_APDU.h"

class CmdSet_UKey : public CmdSet_APDU {
public:
    static constexpr char NAME[] = "CMDSET_UKEY";
    CmdSet_UKey() : CmdSet_APDU(NAME, LengthForm::Short) {}
};
