// Replies of the SPIKey codec for every reply set, plain and under the link key.
#include "CmdProtocal_SPIKey.h"
#include "ProtocalParam_SPIKey.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_SPIKey, ProtocalParam_SPIKey)
