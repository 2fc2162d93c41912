// Replies of the CCore codec for every reply set, plain and under the link key.
#include "CmdProtocal_CCore.h"
#include "ProtocalParam_CCore.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_CCore, ProtocalParam_CCore)
