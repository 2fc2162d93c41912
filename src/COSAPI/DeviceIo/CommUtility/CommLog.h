#pragma once
// Syslog logging, process and thread ids and the trace stubs.
#include <cstddef>
#include <cstdint>

#include "CommReturnCode.h"

// The message buffer of one log record, terminator included.
constexpr size_t COMMLOG_MESSAGE_MAX = 1024 * 1024;

CommRet CommUtil_RecLog(const char* tag, unsigned int level, const char* sourceFile,
                        const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

CommRet CommUtil_RecData(const char* tag, unsigned int level, const char* sourceFile,
                         const char* function, int line, const char* title,
                         const unsigned char* data, size_t length);

// The syslog priority of a log level: 0 critical, 1 error, 2 warning, 3 info,
// 4 and above debug.
int CommUtil_Inner_LogPriority(unsigned int level);

int64_t CommUtil_GetTID();
int64_t CommUtil_GetPID();

CommRet CommUtil_Inner_EntryStub(const void* first, const void* second, const void* third);
CommRet CommUtil_Inner_ExitStub(const void* first, const void* second, const void* third);
