#pragma once
// The framing record of the CCore block storage: nothing to set.
#include "ProtocalParam.h"

class ProtocalParam_CCoreCryptStore : public ProtocalParam {
public:
    virtual ~ProtocalParam_CCoreCryptStore() = default;
};
