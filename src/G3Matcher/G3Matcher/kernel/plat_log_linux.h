#pragma once
// Trace sink of the fingerprint algorithm: numbered trace lines on standard
// output. The algorithm runs on one thread at a time, so the level is a plain
// variable.
#include <cstdint>

// Levels the algorithm uses.
constexpr uint32_t G3_LOG_TRACE = 3;
constexpr uint32_t G3_LOG_INFO = 4;
constexpr uint32_t G3_LOG_ERROR = 6;

// A message is printed when its level is at least this threshold (initially 4).
extern uint32_t g_log_level;

// Prints "[file] [function:line] message \n" (with "ERROR !! " in front at
// level 6) when format is given and level >= g_log_level. The message is cut
// to 1023 characters. The tag is accepted for the caller's bookkeeping only.
void output_log(uint32_t level, const char* tag, const char* sourceFile, const char* function,
                int line, const char* format, ...) __attribute__((format(printf, 6, 7)));

// Logs the change at level 6 (tag "RBS"), then sets g_log_level.
void set_debug_level(uint32_t level);
