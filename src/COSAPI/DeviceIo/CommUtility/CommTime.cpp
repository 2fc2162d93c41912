#include "CommTime.h"

#include <time.h>
#include <unistd.h>

CommRet CommUtil_Sleep(int32_t milliseconds) {
    if (milliseconds > 0) {
        // nanosleep rather than a 32-bit microsecond count: long sleeps do not wrap.
        struct timespec ts;
        ts.tv_sec = milliseconds / 1000;
        ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
        while (nanosleep(&ts, &ts) != 0) {
        }
    }
    return CommRet::OK;
}

uint64_t CommUtil_GetTickCount() {
    // Monotonic: a wall-clock jump must not cut a time-out short or stretch it.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
