/*
 * Prints filtered trace lines to standard output. output_log formats each message into a fixed
 * buffer and prints it with its file, function and line. set_debug_level changes the shared
 * threshold that output_log checks.
 */
#include "plat_log_linux.h"

#include <cstdarg>
#include <cstdio>

uint32_t g_log_level = G3_LOG_INFO;

void output_log(uint32_t level, const char* tag, const char* sourceFile, const char* function,
                int line, const char* format, ...) {
    if (format == nullptr || level < g_log_level) {
        return;
    }
    char message[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the message to 1023 characters plus the terminator.
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    const char* file = sourceFile != nullptr ? sourceFile : "";
    const char* func = function != nullptr ? function : "";
    if (level == G3_LOG_ERROR) {
        std::printf("ERROR !! [%s] [%s:%d] %s \n", file, func, line, message);
    } else {
        std::printf("[%s] [%s:%d] %s \n", file, func, line, message);
    }
}

void set_debug_level(uint32_t level) {
    // Logged at level 6 before the change, so it prints whenever the old threshold is 6 or lower.
    output_log(G3_LOG_ERROR, "RBS", "", "", 0, "set_debug_level %d -> %d",
               static_cast<int>(g_log_level), static_cast<int>(level));
    g_log_level = level;
}
