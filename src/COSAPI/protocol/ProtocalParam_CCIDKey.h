#pragma once
// The framing record of the CCID key transport: nothing to set. The APDU
// sets still need one to be passed, so that a caller states that it speaks
// to a card behind a reader.
#include "ProtocalParam.h"

class ProtocalParam_CCIDKey : public ProtocalParam {
public:
    virtual ~ProtocalParam_CCIDKey() = default;
};
