// Replies of the HIDEWallet codec for every reply set, plain and under the link key.
#include "CmdProtocal_HIDEWallet.h"
#include "ProtocalParam_HIDEWallet.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_HIDEWallet, ProtocalParam_HIDEWallet)
