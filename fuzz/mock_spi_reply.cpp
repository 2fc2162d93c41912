// Replies of the USBMockSPI codec for every reply set, plain and under the link key.
#include "CmdProtocal_USBMockSPI.h"
#include "ProtocalParam_USBMockSPI.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_USBMockSPI, ProtocalParam_USBMockSPI)
