// Replies of the CCoreCryptStore codec for every reply set, plain and under the link key.
#include "CmdProtocal_CCoreCryptStore.h"
#include "ProtocalParam_CCoreCryptStore.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_CCoreCryptStore, ProtocalParam_CCoreCryptStore)
