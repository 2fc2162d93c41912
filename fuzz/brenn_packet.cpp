// Replies of the BrennModule codec for every reply set, plain and under the link key.
#include "CmdProtocal_BrennModule.h"
#include "ProtocalParam_BrennModule.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_BrennModule, ProtocalParam_BrennModule)
