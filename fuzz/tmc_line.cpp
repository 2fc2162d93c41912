// Replies of the SerialTMC codec for every reply set, plain and under the link key.
#include "CmdProtocal_SerialTMC.h"
#include "ProtocalParam_SerialTMC.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_SerialTMC, ProtocalParam_SerialTMC)
