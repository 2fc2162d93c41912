// Replies of the WBFKey codec for every reply set, plain and under the link key.
#include "CmdProtocal_WBFKey.h"
#include "ProtocalParam_WBFKey.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_WBFKey, ProtocalParam_WBFKey)
