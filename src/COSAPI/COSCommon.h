#pragma once
// The SDK's return-code boundary: DeviceIo and CommUtility codes become SDK
// codes here, exactly once, where a call of the lower layer returns into SDK
// code. Each family is its own type, so a code that skips its conversion, or
// is converted twice, does not compile.
#include "COSReturnCode.h"
#include "CommReturnCode.h"
#include "DevReturnCode.h"

COSRet COSCommon_DeviceIoRetConvert(DevRet code);
COSRet COSCommon_CommUtilRetConvert(CommRet code);

// Name texts; constant, never freed by the caller. Codes outside the tables
// are named "unknown error type".
const char* COSCommon_GetDeviceReturnString(DevRet code);
const char* COSCommon_GetCOSReturnString(COSRet code);

// Trace hooks: print one line to standard output ("\n<module>: Enter
// <function>, Line <line>\n" or "<module>: Exit <function>, Line <line>\n\n").
// A NULL text gives ARGUMENTBAD.
COSRet COSCommon_EntryStub(const char* module, const char* function, int line);
COSRet COSCommon_ExitStub(const char* module, const char* function, int line);
