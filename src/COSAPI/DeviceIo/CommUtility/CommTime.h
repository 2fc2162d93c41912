#pragma once
// Millisecond sleep and clock.
#include <cstdint>

#include "CommReturnCode.h"

CommRet CommUtil_Sleep(int32_t milliseconds);

// Milliseconds on a clock that only moves forward; meant for differences
// (time-outs, pacing), never for the time of day.
uint64_t CommUtil_GetTickCount();
