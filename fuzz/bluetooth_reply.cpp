// Replies of the Bluetooth codec for every reply set, plain and under the link key.
#include "CmdProtocal_Bluetooth.h"
#include "ProtocalParam_Bluetooth.h"
#include "fuzz_support.h"

VT_FUZZ_CODEC(CmdProtocal_Bluetooth, ProtocalParam_Bluetooth)
