#pragma once
// The framing record of the raw serial transport: nothing to set.
#include "ProtocalParam.h"

class ProtocalParam_SerialSimple : public ProtocalParam {};
