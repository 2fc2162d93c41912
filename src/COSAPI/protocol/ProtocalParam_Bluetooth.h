#pragma once
// The framing record of the Bluetooth transport: nothing to set.
#include "ProtocalParam.h"

class ProtocalParam_Bluetooth : public ProtocalParam {
public:
    virtual ~ProtocalParam_Bluetooth() = default;
};
