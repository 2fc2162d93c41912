#pragma once
// Fixed-point steps shared by the network layers. The models were trained
// against 32-bit two's-complement arithmetic that wraps on overflow; these
// helpers reproduce that arithmetic exactly through unsigned and 64-bit
// types, so no result depends on what a compiler does with a signed overflow
// or a shift of a negative number.
#include <cstdint>

namespace dlfix {

// The 32-bit two's-complement value of v modulo 2^32.
constexpr int32_t wrap32(uint32_t v) {
    return v < 0x80000000u ? static_cast<int32_t>(v)
                           : static_cast<int32_t>(v - 0x80000000u) + INT32_MIN;
}

// The low 32 bits of a 64-bit value, as two's complement.
constexpr int32_t trunc32(int64_t v) { return wrap32(static_cast<uint32_t>(v)); }

constexpr uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }

// a + b and a * b with 32-bit wrap-around.
constexpr int32_t add32(int32_t a, int32_t b) { return wrap32(u32(a) + u32(b)); }
constexpr int32_t sub32(int32_t a, int32_t b) { return wrap32(u32(a) - u32(b)); }
constexpr int32_t mul32(int32_t a, int32_t b) { return wrap32(u32(a) * u32(b)); }

// Arithmetic shift right (rounds toward minus infinity).
constexpr int64_t asr64(int64_t v, int s) { return v >= 0 ? v >> s : ~(~v >> s); }
constexpr int32_t asr32(int32_t v, int s) { return static_cast<int32_t>(asr64(v, s)); }

// A bias word in activation scale: shifted left by 8 in 32 bits.
constexpr int32_t bias_term(int32_t bias) { return wrap32(u32(bias) << 8); }

// The convolution activation: accumulators carry 16 fractional bits; round
// halves up, clip below at 0. The rounding add is done in 64 bits so the
// largest accumulators still give their (positive) quotient.
constexpr int32_t relu_round16(int32_t acc) {
    return acc <= 0 ? 0 : static_cast<int32_t>((static_cast<int64_t>(acc) + 32768) >> 16);
}

// The same rounding without the clip, for the linear layers.
constexpr int32_t round16(int32_t acc) {
    return static_cast<int32_t>(asr64(static_cast<int64_t>(acc) + 32768, 16));
}

}  // namespace dlfix
