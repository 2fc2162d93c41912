#pragma once
// Integer square roots and the arc-tangent table of the identification
// system's orientation and coherence measures, which avoid floating point.
#include <cstdint>

// round(16 x atan(k / 128) / 3), the angle in degrees times 16/3: 0..240.
extern const uint8_t ATAN128X8_IDisfp[129];
// round(sqrt(k)).
extern const uint8_t (&IDSqrt8)[256];
// round(sqrt(16 (k + 16))), round(sqrt(32 (k + 32))), round(sqrt(64 (k + 64))).
extern const uint8_t (&IDSqrt10)[48];
extern const uint8_t (&IDSqrt12)[96];
extern const uint8_t (&IDSqrt14)[192];
// round(sqrt(128 (k + 128))), the last entry held to 255.
extern const uint8_t (&IDSqrt16)[384];
// 65536 x 2^(k/2), rounded: the scale factors of a root of x >> k.
extern const int32_t MUL_TBL_2E16[5];

// The integer nearest to sqrt(x) for 0 <= x <= 65025, by table; a larger x
// is answered by IDsqrt_2e12, a negative one with 0.
int IDTableSqrt(int x);
// The integer nearest to sqrt(x): IDsqrt_2e10 is built for x < 2^20 and
// IDsqrt_2e12 for x < 2^24; larger values are answered exactly all the same,
// and a negative x gives 0.
int IDsqrt_2e10(int x);
int IDsqrt_2e12(int x);
// floor(sqrt(a)), digit by digit in base 4.
unsigned int isqrt(unsigned int a);
uint64_t isqrt_v2(uint64_t a);
