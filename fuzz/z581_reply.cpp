// Replies of the Z581Quenta codec for every reply set, plain and under the link key.
#include "CmdProtocal_Z581Quenta.h"
#include "ProtocalParam_Z581Quenta.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_Z581Quenta, ProtocalParam_Z581Quenta)
