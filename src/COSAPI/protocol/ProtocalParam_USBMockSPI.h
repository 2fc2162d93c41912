#pragma once
// The framing record of the mock-SPI transport: nothing to set. The SPI
// classes pass one with every call; the transport does not need it.
#include "ProtocalParam.h"

class ProtocalParam_USBMockSPI : public ProtocalParam {};
