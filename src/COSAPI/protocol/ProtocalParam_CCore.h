#pragma once
// The framing record of the CCore transport: nothing to set.
#include "ProtocalParam.h"

class ProtocalParam_CCore : public ProtocalParam {
public:
    virtual ~ProtocalParam_CCore() = default;
};
