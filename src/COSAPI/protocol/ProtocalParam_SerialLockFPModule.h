#pragma once
// The framing record of the serial lock-module transport: nothing to set.
#include "ProtocalParam.h"

class ProtocalParam_SerialLockFPModule : public ProtocalParam {};
