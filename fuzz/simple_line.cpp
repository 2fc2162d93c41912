// Replies of the SerialSimple codec for every reply set, plain and under the link key.
#include "CmdProtocal_SerialSimple.h"
#include "ProtocalParam_SerialSimple.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_SerialSimple, ProtocalParam_SerialSimple)
