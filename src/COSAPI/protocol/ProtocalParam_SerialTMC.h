#pragma once
// The framing record of the TMC text-line transport: nothing to set.
#include "ProtocalParam.h"

class ProtocalParam_SerialTMC : public ProtocalParam {};
