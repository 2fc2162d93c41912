// Replies of the SerialLockFPModule codec for every reply set, plain and under the link key.
#include "CmdProtocal_SerialLockFPModule.h"
#include "ProtocalParam_SerialLockFPModule.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_SerialLockFPModule, ProtocalParam_SerialLockFPModule)
