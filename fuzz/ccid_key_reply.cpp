// Replies of the CCIDKey codec for every reply set, plain and under the link key.
#include "CmdProtocal_CCIDKey.h"
#include "ProtocalParam_CCIDKey.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_CCIDKey, ProtocalParam_CCIDKey)
