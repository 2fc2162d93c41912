// Replies of the HIDKey codec for every reply set, plain and under the link key.
#include "CmdProtocal_HIDKey.h"
#include "ProtocalParam_HIDKey.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_HIDKey, ProtocalParam_HIDKey)
