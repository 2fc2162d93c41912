// Replies of the SimpleDisk codec for every reply set, plain and under the link key.
#include "CmdProtocal_SimpleDisk.h"
#include "ProtocalParam_SimpleDisk.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_SimpleDisk, ProtocalParam_SimpleDisk)
