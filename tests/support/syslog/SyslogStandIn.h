#pragma once
// For a test executable that reads what the code logs through the syslog
// calls themselves: this defines syslog and its fortified form, which take
// precedence over the C library's, and hands each record to
// vt_syslog_record, which the executable defines (and may pass on to
// vsyslog). Include it in one source of the executable only.
#include <syslog.h>

#include <cstdarg>

void vt_syslog_record(int priority, const char* format, va_list args);

extern "C" {
void syslog(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vt_syslog_record(priority, format, args);
    va_end(args);
}
void __syslog_chk(int priority, int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vt_syslog_record(priority, format, args);
    va_end(args);
}
}
