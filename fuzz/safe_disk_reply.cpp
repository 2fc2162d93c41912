// Replies of the SafeDisk codec for every reply set, plain and under the link key.
#include "CmdProtocal_SectorDisk.h"
#include "ProtocalParam_SectorDisk.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_SafeDisk, ProtocalParam_SafeDisk)
