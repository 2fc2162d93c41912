#pragma once
// For a test executable that reads what the code logs through the syslog
// calls themselves: this defines syslog and its fortified form, which take
// precedence over the C library's, and hands each record, formatted whole,
// to vt_syslog_record, which the executable defines (and may pass on to the
// C library with vt_syslog_pass_on). Include it in one source of the
// executable only.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <string>

void vt_syslog_record(int priority, const std::string& text);

namespace vt_syslog_detail {

inline std::string format(const char* format, va_list args) {
    va_list sizing;
    va_copy(sizing, args);
    const int n = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

inline void toLibrary(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsyslog(priority, format, args);
    va_end(args);
}

}  // namespace vt_syslog_detail

// The record on to the C library's syslog, as the code would have sent it.
inline void vt_syslog_pass_on(int priority, const std::string& text) {
    vt_syslog_detail::toLibrary(priority, "%s", text.c_str());
}

extern "C" {
void syslog(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vt_syslog_detail::format(format, args);
    va_end(args);
    vt_syslog_record(priority, text);
}
void __syslog_chk(int priority, int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vt_syslog_detail::format(format, args);
    va_end(args);
    vt_syslog_record(priority, text);
}
}
