#include "idsys_sqrt.h"

#include <cstddef>

namespace {

template <size_t N>
struct ByteTable {
    uint8_t v[N];
};

// round(sqrt(n)) with halves up: floor f, plus one when n >= f^2 + f + 1/4,
// which for whole n means n > f^2 + f.
constexpr uint32_t roundSqrt(uint32_t n) {
    uint32_t f = 0;
    while ((f + 1) * (f + 1) <= n) {
        ++f;
    }
    return n > f * f + f ? f + 1 : f;
}

// Entry k = round(sqrt(scale (k + offset))), held to 255.
template <size_t N>
constexpr ByteTable<N> sqrtTable(uint32_t scale, uint32_t offset) {
    ByteTable<N> t{};
    for (size_t k = 0; k < N; ++k) {
        const uint32_t r = roundSqrt(scale * (static_cast<uint32_t>(k) + offset));
        t.v[k] = static_cast<uint8_t>(r > 255 ? 255 : r);
    }
    return t;
}

constexpr ByteTable<256> kSqrt8 = sqrtTable<256>(1, 0);
constexpr ByteTable<48> kSqrt10 = sqrtTable<48>(16, 16);
constexpr ByteTable<96> kSqrt12 = sqrtTable<96>(32, 32);
constexpr ByteTable<192> kSqrt14 = sqrtTable<192>(64, 64);
constexpr ByteTable<384> kSqrt16 = sqrtTable<384>(128, 128);

// Index of the highest set bit of a positive value.
int highestBit(uint32_t x) { return 31 - __builtin_clz(x); }

// Moves an estimate r to the integer nearest sqrt(x); there are no ties for
// whole x.
int64_t nearestFrom(int64_t r, int64_t x) {
    for (;;) {
        int64_t d = r * r - x;
        while (d > 0) {
            if (r > d) {
                return r;
            }
            --r;
            d = r * r - x;
        }
        if (2 * r + 1 >= -2 * d) {
            return r;
        }
        ++r;
    }
}

// Nearest integer root of any non-negative value, for arguments beyond the
// range of the factor table.
int exactNearest(uint32_t x) {
    const uint32_t f = isqrt(x);
    return static_cast<int>(x - f * f > f ? f + 1 : f);
}

}  // namespace

const uint8_t ATAN128X8_IDisfp[129] = {
    0,   2,   5,   7,   10,  12,  14,  17,  19,  21,  24,  26,  29,  31,  33,  36,
    38,  40,  43,  45,  47,  50,  52,  54,  57,  59,  61,  64,  66,  68,  70,  73,
    75,  77,  79,  82,  84,  86,  88,  90,  93,  95,  97,  99,  101, 103, 105, 108,
    110, 112, 114, 116, 118, 120, 122, 124, 126, 128, 130, 132, 134, 136, 138, 140,
    142, 144, 145, 147, 149, 151, 153, 155, 157, 158, 160, 162, 164, 165, 167, 169,
    171, 172, 174, 176, 177, 179, 181, 182, 184, 186, 187, 189, 190, 192, 194, 195,
    197, 198, 200, 201, 203, 204, 206, 207, 209, 210, 211, 213, 214, 216, 217, 218,
    220, 221, 222, 224, 225, 226, 228, 229, 230, 231, 233, 234, 235, 236, 238, 239,
    240,
};

const uint8_t (&IDSqrt8)[256] = kSqrt8.v;
const uint8_t (&IDSqrt10)[48] = kSqrt10.v;
const uint8_t (&IDSqrt12)[96] = kSqrt12.v;
const uint8_t (&IDSqrt14)[192] = kSqrt14.v;
const uint8_t (&IDSqrt16)[384] = kSqrt16.v;

// The second factor is the one the system has always carried (92686, a
// little above 65536 x sqrt(2)); the estimate it scales is corrected to
// the nearest root in any case.
const int32_t MUL_TBL_2E16[5] = {65536, 92686, 131072, 185364, 262144};

// The table root of 0 <= x <= 65535: exact to the nearest integer up to
// 65025, and an estimate within one above.
static int tableRoot(int x) {
    if (x <= 255) {
        return IDSqrt8[x];
    }
    int t;
    if (x <= 1023) {
        t = IDSqrt10[(x >> 4) - 16];
    } else if (x <= 4095) {
        t = IDSqrt12[(x >> 5) - 32];
    } else if (x <= 16383) {
        t = IDSqrt14[(x >> 6) - 64];
    } else {
        t = IDSqrt16[(x >> 7) - 128];
    }
    return x > t * (t + 1) ? t + 1 : t;
}

int IDTableSqrt(int x) {
    if (x < 0) {
        return 0;
    }
    if (x > 65025) {
        return IDsqrt_2e12(x);
    }
    return tableRoot(x);
}

// The root of a value above the direct table through the root of its top
// bits: x >> s with s = (highest bit - top), scaled back by 2^(s/2) from the
// factor table and corrected to the nearest integer.
namespace {

template <typename TopRoot>
int scaledRoot(int x, int top, TopRoot topRoot) {
    const int s = highestBit(static_cast<uint32_t>(x)) - top;
    if (s > 4) {
        return exactNearest(static_cast<uint32_t>(x));
    }
    const int64_t t = topRoot(x >> s);
    return static_cast<int>(nearestFrom((t * MUL_TBL_2E16[s] + 32768) / 65536, x));
}

}  // namespace

int IDsqrt_2e10(int x) {
    if (x <= 65025) {
        return IDTableSqrt(x);
    }
    // The top 16 bits through the table.
    return scaledRoot(x, 15, tableRoot);
}

int IDsqrt_2e12(int x) {
    if (x <= 65025) {
        return IDTableSqrt(x);
    }
    if (x <= 1046529) {
        return IDsqrt_2e10(x);
    }
    return scaledRoot(x, 19, IDsqrt_2e10);
}

namespace {

// floor(sqrt(a)) digit by digit in base 4, from the highest digit at or
// below `bit`.
template <typename T>
T digitRoot(T a, T bit) {
    while (bit > a) {
        bit >>= 2;
    }
    T res = 0;
    while (bit != 0) {
        if (a >= res + bit) {
            a -= res + bit;
            res = (res >> 1) + bit;
        } else {
            res >>= 1;
        }
        bit >>= 2;
    }
    return res;
}

}  // namespace

unsigned int isqrt(unsigned int a) { return digitRoot(a, 1u << 30); }

// Starting from 2^62 gives the same digits below 2^32 and stays exact above.
uint64_t isqrt_v2(uint64_t a) { return digitRoot(a, uint64_t{1} << 62); }
