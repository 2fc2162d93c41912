#pragma once
// Whole-degree trigonometry of the algorithm in 16.16 fixed point.
#include <cstdint>

// cos and sin of 0..359 degrees times 65536, rounded to nearest.
extern const int32_t COS_2E16[360];
extern const int32_t SIN_2E16[360];
