/*
 * Provides fixed-point int32 layer steps for a neural network: max pooling, dense layers with
 * several rounding and wrapping rules, ReLU, layout conversions, channel merging, up-sampling and
 * subpixel shuffling, plus table-driven softmax and sigmoid. Tensors are stored plane after plane,
 * and each plane is row-major. Functions named typical take framed planes of (W + 2) by (H + 2)
 * words with the data inside a one-word border, and when pooling into such planes they write only
 * the output interiors. The pooling routines fold pairs in place, so they overwrite their input.
 * The dense routines that take only weights read biases packed after the weight matrix and return
 * the number of words they used.
 */
#include "DeepLearningLib.h"

#include <cstring>

#include "dl_fixed.h"

using dlfix::u32;
using dlfix::wrap32;

namespace {

// Returns zero for a non-positive side, so a channel stride never comes from a negative product.
size_t plane_words(int W, int H) {
    return W <= 0 || H <= 0 ? 0 : static_cast<size_t>(W) * static_cast<size_t>(H);
}

int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }

// How one plane is pooled. The horizontal pass folds pairs in place in the
// first `pairs` positions of each of the H input rows; output row r takes
// rows 2r and 2r + 1 (the second only when it exists, or always when the
// plane's zero frame stands in for it).
struct PoolShape {
    // Pairs folded per row. With an odd W in rounding-up mode, one value is left unpaired and
    // passes through alone.
    int pairs;
    int outW;
    int outH;
    // Set only for framed pooling, where the border row below an odd last row acts as the partner.
    bool frameRow;
};

// A mode below 1 rounds down, dropping an odd last row and column; any other mode rounds up. For a
// 5 by 5 plane, mode 0 gives 2 by 2 and mode 1 gives 3 by 3, both with 2 pairs.
PoolShape pool_shape(int W, int H, int mode) {
    if (mode < 1) {
        return {W / 2, W / 2, H / 2, false};
    }
    return {W / 2, (W + 1) / 2, (H + 1) / 2, false};
}

void pool_plane(int32_t* in, int pitch, int H, int32_t* out, int outPitch, const PoolShape& s) {
    for (int y = 0; y < H; ++y) {
        int32_t* row = in + static_cast<size_t>(y) * pitch;
        for (int k = 0; k < s.pairs; ++k) {
            // The maximum of a pair lands at index 2k, not k, which is why the vertical pass reads
            // top[2 * j].
            row[2 * k] = max32(row[2 * k], row[2 * k + 1]);
        }
    }
    for (int r = 0; r < s.outH; ++r) {
        const int32_t* top = in + static_cast<size_t>(2 * r) * pitch;
        // Example with H = 5 in rounding-up mode: output row 2 reads row 4 alone, because row 5
        // does not exist.
        const bool partner = s.frameRow || 2 * r + 1 < H;
        int32_t* dst = out + static_cast<size_t>(r) * outPitch;
        for (int j = 0; j < s.outW; ++j) {
            // Index 2j also reaches an unpaired last column, where the untouched last value sits.
            dst[j] = partner ? max32(top[2 * j], top[pitch + 2 * j]) : top[2 * j];
        }
    }
}

// Pools C framed planes into the interiors of framed output planes.
void pool_framed(int32_t* in, int W, int H, int32_t* out, int C, const PoolShape& s) {
    // Sizes of the framed input and output planes. The offset W + 3 skips the top border row of W
    // + 2 words plus the left border word.
    const size_t inPlane = plane_words(W + 2, H + 2);
    const size_t outPlane = plane_words(s.outW + 2, s.outH + 2);
    for (int c = 0; c < C; ++c) {
        pool_plane(in + c * inPlane + W + 3, W + 2, H, out + c * outPlane + s.outW + 3,
                   s.outW + 2, s);
    }
}

// Dense core: out[o] = bias; out[o] += round8(product); out[o] >>= 8. The
// product is taken in 64 bits or wrapped to 32 bits first; weight(i, o)
// gives the word of input i for output o.
template <typename Weight>
void dense_rounded(const int32_t* in, int n_in, int32_t* out, int n_out, const int32_t* biases,
                   bool product32, Weight&& weight) {
    for (int o = 0; o < n_out; ++o) {
        // acc is unsigned, so the sum wraps modulo 2^32 instead of overflowing as a signed value.
        uint32_t acc = u32(biases[o]);
        for (int i = 0; i < n_in; ++i) {
            int64_t product = static_cast<int64_t>(in[i]) * weight(i, o);
            if (product32) {
                product = dlfix::trunc32(product);
            }
            // Example: with bias 256, one input of 512 and weight 256, the product 131072 rounds
            // to 512, acc becomes 768 and the output is 3.
            acc += static_cast<uint32_t>(dlfix::asr64(product + 128, 8));
        }
        out[o] = dlfix::asr32(wrap32(acc), 8);
    }
}

// Words in a packed layer: n_in weights plus one bias for each output, so 10 inputs and 4 outputs
// use 44. Callers can advance the weight pointer by this count.
int32_t dense_words(int n_in, int n_out) { return n_in < 0 || n_out < 0 ? 0 : n_out * (n_in + 1); }

template <typename Read>
void flatten_interleaved(int W, int H, int32_t* out, int C, Read&& read) {
    // Channels vary fastest: channel c at (x, y) goes to out[(y * W + x) * C + c].
    size_t k = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x, ++k) {
            for (int c = 0; c < C; ++c) {
                out[k * C + c] = read(c, x, y);
            }
        }
    }
}

}  // namespace

void _dl_max_pool_flexible(int32_t* in, int W, int H, int32_t* out, int mode) {
    const PoolShape s = pool_shape(W, H, mode);
    // Pools a plane with pitch W into a tightly packed output of s.outW columns, overwriting the
    // input.
    pool_plane(in, W, H, out, s.outW, s);
}

void _dl_max_pools_flexible(int32_t* in, int W, int H, int32_t* out, int C, int mode) {
    const PoolShape s = pool_shape(W, H, mode);
    for (int c = 0; c < C; ++c) {
        // Steps both pointers by plain plane sizes, so the planes must be packed with no frame.
        _dl_max_pool_flexible(in + c * plane_words(W, H), W, H, out + c * plane_words(s.outW, s.outH),
                              mode);
    }
}

void _dl_max_pools(int32_t* in, int W, int H, int32_t* out, int C) {
    // Always rounds up.
    _dl_max_pools_flexible(in, W, H, out, C, 1);
}

void _dl_max_pools_flexible_typical(int32_t* in, int W, int H, int32_t* out, int C, int mode) {
    // Framed pooling with the rounding given by mode; the frame is never used as a partner here.
    pool_framed(in, W, H, out, C, pool_shape(W, H, mode));
}

void dl_max_pool_typical(int32_t* in, int W, int H, int C, int32_t* out) {
    // Rounds up and uses the frame as partner. For an odd W the last pair takes in the right
    // border word, and for an odd H the last row pairs with the bottom border row, so whatever the
    // border holds joins the maximum.
    pool_framed(in, W, H, out, C, PoolShape{(W + 1) / 2, (W + 1) / 2, (H + 1) / 2, true});
}

// Square plane, rounding down: a = 5 gives 2 by 2.
void dl_max_pool(int32_t* in, int a, int32_t* out) { _dl_max_pool_flexible(in, a, a, out, 0); }

void dl_max_pools(int32_t* in, int a, int32_t* out, int C) {
    for (int c = 0; c < C; ++c) {
        // The output stride of (a / 2) squared matches the rounding-down shape.
        dl_max_pool(in + c * plane_words(a, a), a, out + c * plane_words(a / 2, a / 2));
    }
}

int32_t dl_rn_full_connect(const int32_t* in, int n_in, int32_t* out, const int32_t* weights,
                           int n_out) {
    // Weights are stored as one row of n_in per output, with the biases right after them; products
    // stay in 64 bits.
    dense_rounded(in, n_in, out, n_out, weights + static_cast<size_t>(n_in) * n_out, false,
                  [&](int i, int o) { return weights[static_cast<size_t>(o) * n_in + i]; });
    return dense_words(n_in, n_out);
}

int32_t dl_rn_full_connect_32bit(const int32_t* in, int n_in, int32_t* out,
                                 const int32_t* weights, int n_out) {
    // Same as dl_rn_full_connect, except that each product goes through dlfix::trunc32 before
    // rounding.
    dense_rounded(in, n_in, out, n_out, weights + static_cast<size_t>(n_in) * n_out, true,
                  [&](int i, int o) { return weights[static_cast<size_t>(o) * n_in + i]; });
    return dense_words(n_in, n_out);
}

void dl_full_connect(const int32_t* in, int n_in, int32_t* out, const int32_t* weights,
                     int n_out, const int32_t* biases) {
    // Weights here are one row of n_out per input and the biases come separately, so nothing is
    // packed after the weights and no count is returned.
    dense_rounded(in, n_in, out, n_out, biases, true,
                  [&](int i, int o) { return weights[static_cast<size_t>(i) * n_out + o]; });
}

int32_t dl_rn_full_connect_int8(const int32_t* in, int n_in, int32_t* out, const int32_t* weights,
                                int n_out, int) {
    const int32_t* biases = weights + static_cast<size_t>(n_in) * n_out;
    for (int o = 0; o < n_out; ++o) {
        const int32_t* w = weights + static_cast<size_t>(o) * n_in;
        uint32_t acc = u32(biases[o]);
        for (int i = 0; i < n_in; ++i) {
            // Unsigned multiply and add wrap modulo 2^32 with no rounding or shift; the trailing
            // int parameter is ignored.
            acc += u32(in[i]) * u32(w[i]);
        }
        out[o] = wrap32(acc);
    }
    return dense_words(n_in, n_out);
}

int32_t dl_rn_full_connect_binarize(const int32_t* in, int n_in, uint8_t* out,
                                    const int32_t* weights, int n_out) {
    const int32_t* biases = weights + static_cast<size_t>(n_in) * n_out;
    for (int o = 0; o < n_out; ++o) {
        const int32_t* w = weights + static_cast<size_t>(o) * n_in;
        // A 64-bit sum that wraps like the 32-bit ones do.
        uint64_t acc = static_cast<uint64_t>(static_cast<int64_t>(dlfix::bias_term(biases[o])));
        for (int i = 0; i < n_in; ++i) {
            acc += static_cast<uint64_t>(static_cast<int64_t>(in[i]) * w[i]);
        }
        // Bit 63 is the sign of the sum read as two's complement: 1 for a sum of zero or more, 0
        // for a negative sum.
        out[o] = (acc >> 63) == 0 ? 1 : 0;
    }
    return dense_words(n_in, n_out);
}

// Clamps negative values to zero in place.
void dl_vector_relu(int32_t* v, int n) {
    for (int i = 0; i < n; ++i) {
        if (v[i] < 0) {
            v[i] = 0;
        }
    }
}

// Converts planar channels to channel-interleaved order over the same W by H grid.
void flatten(const int32_t* in, int W, int H, int32_t* out, int C) {
    const size_t plane = plane_words(W, H);
    flatten_interleaved(W, H, out, C, [&](int c, int x, int y) {
        return in[c * plane + static_cast<size_t>(y) * W + x];
    });
}

void flatten_typical(const int32_t* in, int W, int H, int32_t* out, int C) {
    const size_t plane = plane_words(W + 2, H + 2);
    flatten_interleaved(W, H, out, C, [&](int c, int x, int y) {
        // Skips the border by reading row y + 1, column x + 1 of the framed plane.
        return in[c * plane + static_cast<size_t>(y + 1) * (W + 2) + x + 1];
    });
}

// Keeps planar order but strips each plane's border, copying one row at a time.
void flatten_typical_type2(const int32_t* in, int W, int H, int32_t* out, int C) {
    const size_t plane = plane_words(W + 2, H + 2);
    for (int c = 0; c < C; ++c) {
        for (int y = 0; y < H; ++y) {
            std::memcpy(out + c * plane_words(W, H) + static_cast<size_t>(y) * W,
                        in + c * plane + static_cast<size_t>(y + 1) * (W + 2) + 1,
                        static_cast<size_t>(W) * sizeof(int32_t));
        }
    }
}

// Places d planes from src as channels c to c + d - 1 of tensor; memmove lets src overlap tensor.
// Returns the start of channel c whether or not anything was copied.
int32_t* merge_layer(int32_t* tensor, const int32_t* src, int W, int H, int c, int d) {
    int32_t* dst = tensor + static_cast<size_t>(c) * plane_words(W, H);
    if (d > 0) {
        std::memmove(dst, src, static_cast<size_t>(d) * plane_words(W, H) * sizeof(int32_t));
    }
    return dst;
}

// Nearest-neighbour up-sampling: each input value fills an fx by fy block. With W = 2 and fx = 2,
// output columns 0 and 1 take input column 0, and columns 2 and 3 take input column 1.
void up_sampling(const int32_t* in, int W, int H, int32_t* out, int fx, int fy, int C) {
    const int Wo = W * fx;
    const int Ho = H * fy;
    for (int c = 0; c < C; ++c) {
        const int32_t* src = in + c * plane_words(W, H);
        int32_t* dst = out + c * plane_words(Wo, Ho);
        for (int y = 0; y < Ho; ++y) {
            for (int x = 0; x < Wo; ++x) {
                dst[static_cast<size_t>(y) * Wo + x] = src[static_cast<size_t>(y / fy) * W + x / fx];
            }
        }
    }
}

void subpixel(const int32_t* in, int W, int H, int32_t* out, int C) {
    // Four input channels make one output channel of twice the width and height; when C is not a
    // multiple of 4, the leftover channels are not read.
    const int groups = C / 4;
    const size_t inPlane = plane_words(W, H);
    const size_t outPlane = plane_words(2 * W, 2 * H);
    for (int k = 0; k < groups; ++k) {
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                for (int phase = 0; phase < 4; ++phase) {
                    const int dy = phase / 2;
                    const int dx = phase % 2;
                    // Input channel phase * groups + k fills the (dx, dy) corner of each 2 by 2
                    // cell of output channel k. With C = 8, output 1 takes inputs 1, 3, 5 and 7,
                    // and input 5 (phase 2) lands at dy = 1, dx = 0.
                    out[k * outPlane + static_cast<size_t>(2 * y + dy) * (2 * W) + 2 * x + dx] =
                        in[(phase * groups + k) * inPlane + static_cast<size_t>(y) * W + x];
                }
            }
        }
    }
}

void stack_protect_weight_vgg_is_finger_block() {}

// ---- Tables ----

const int32_t exp_rem_1024[256] = {
    1024, 1028, 1032, 1036, 1040, 1044, 1048, 1052, 1057, 1061, 1065, 1069,
    1073, 1077, 1082, 1086, 1090, 1094, 1099, 1103, 1107, 1112, 1116, 1120,
    1125, 1129, 1133, 1138, 1142, 1147, 1151, 1156, 1160, 1165, 1169, 1174,
    1179, 1183, 1188, 1193, 1197, 1202, 1207, 1211, 1216, 1221, 1226, 1230,
    1235, 1240, 1245, 1250, 1255, 1260, 1264, 1269, 1274, 1279, 1284, 1289,
    1294, 1300, 1305, 1310, 1315, 1320, 1325, 1330, 1336, 1341, 1346, 1351,
    1357, 1362, 1367, 1373, 1378, 1383, 1389, 1394, 1400, 1405, 1411, 1416,
    1422, 1427, 1433, 1438, 1444, 1450, 1455, 1461, 1467, 1473, 1478, 1484,
    1490, 1496, 1502, 1507, 1513, 1519, 1525, 1531, 1537, 1543, 1549, 1555,
    1561, 1568, 1574, 1580, 1586, 1592, 1598, 1605, 1611, 1617, 1624, 1630,
    1636, 1643, 1649, 1656, 1662, 1669, 1675, 1682, 1688, 1695, 1702, 1708,
    1715, 1722, 1728, 1735, 1742, 1749, 1756, 1762, 1769, 1776, 1783, 1790,
    1797, 1804, 1811, 1818, 1825, 1833, 1840, 1847, 1854, 1861, 1869, 1876,
    1883, 1891, 1898, 1906, 1913, 1921, 1928, 1936, 1943, 1951, 1958, 1966,
    1974, 1982, 1989, 1997, 2005, 2013, 2021, 2029, 2036, 2044, 2052, 2060,
    2069, 2077, 2085, 2093, 2101, 2109, 2118, 2126, 2134, 2143, 2151, 2159,
    2168, 2176, 2185, 2193, 2202, 2211, 2219, 2228, 2237, 2245, 2254, 2263,
    2272, 2281, 2290, 2299, 2308, 2317, 2326, 2335, 2344, 2353, 2362, 2372,
    2381, 2390, 2400, 2409, 2418, 2428, 2437, 2447, 2456, 2466, 2476, 2485,
    2495, 2505, 2515, 2525, 2534, 2544, 2554, 2564, 2574, 2584, 2595, 2605,
    2615, 2625, 2635, 2646, 2656, 2666, 2677, 2687, 2698, 2708, 2719, 2730,
    2740, 2751, 2762, 2773,
};

// dl_softmax_percent reads this at index y >> 8, so its 16 entries cover y from 0 to 4095.
const int64_t exp_i64[16] = {
    65536LL, 178145LL, 484249LL, 1316326LL,
    3578144LL, 9726405LL, 26439109LL, 71868951LL,
    195360063LL, 531043708LL, 1443526462LL, 3923911751LL,
    10666298010LL, 28994004059LL, 78813874367LL, 214238322522LL,
};

// dl_sigmoid_255 reads entries 0 to 1599 directly and mirrors them for negative inputs.
const int32_t sigmoid_2e8[1600] = {
    128, 128, 128, 128, 128, 129, 129, 129, 129, 130, 130, 130, 130, 131, 131, 131,
    131, 132, 132, 132, 132, 133, 133, 133, 133, 134, 134, 134, 134, 135, 135, 135,
    135, 136, 136, 136, 136, 137, 137, 137, 137, 138, 138, 138, 138, 139, 139, 139,
    139, 140, 140, 140, 140, 141, 141, 141, 141, 142, 142, 142, 142, 143, 143, 143,
    143, 144, 144, 144, 144, 145, 145, 145, 145, 146, 146, 146, 146, 147, 147, 147,
    147, 148, 148, 148, 148, 148, 149, 149, 149, 149, 150, 150, 150, 150, 151, 151,
    151, 151, 152, 152, 152, 152, 153, 153, 153, 153, 154, 154, 154, 154, 154, 155,
    155, 155, 155, 156, 156, 156, 156, 157, 157, 157, 157, 158, 158, 158, 158, 158,
    159, 159, 159, 159, 160, 160, 160, 160, 161, 161, 161, 161, 162, 162, 162, 162,
    162, 163, 163, 163, 163, 164, 164, 164, 164, 165, 165, 165, 165, 165, 166, 166,
    166, 166, 167, 167, 167, 167, 167, 168, 168, 168, 168, 169, 169, 169, 169, 169,
    170, 170, 170, 170, 171, 171, 171, 171, 171, 172, 172, 172, 172, 173, 173, 173,
    173, 173, 174, 174, 174, 174, 174, 175, 175, 175, 175, 176, 176, 176, 176, 176,
    177, 177, 177, 177, 177, 178, 178, 178, 178, 179, 179, 179, 179, 179, 180, 180,
    180, 180, 180, 181, 181, 181, 181, 181, 182, 182, 182, 182, 182, 183, 183, 183,
    183, 183, 184, 184, 184, 184, 184, 185, 185, 185, 185, 185, 186, 186, 186, 186,
    186, 187, 187, 187, 187, 187, 188, 188, 188, 188, 188, 189, 189, 189, 189, 189,
    190, 190, 190, 190, 190, 190, 191, 191, 191, 191, 191, 192, 192, 192, 192, 192,
    193, 193, 193, 193, 193, 193, 194, 194, 194, 194, 194, 195, 195, 195, 195, 195,
    195, 196, 196, 196, 196, 196, 196, 197, 197, 197, 197, 197, 198, 198, 198, 198,
    198, 198, 199, 199, 199, 199, 199, 199, 200, 200, 200, 200, 200, 200, 201, 201,
    201, 201, 201, 201, 202, 202, 202, 202, 202, 202, 203, 203, 203, 203, 203, 203,
    204, 204, 204, 204, 204, 204, 204, 205, 205, 205, 205, 205, 205, 206, 206, 206,
    206, 206, 206, 207, 207, 207, 207, 207, 207, 207, 208, 208, 208, 208, 208, 208,
    208, 209, 209, 209, 209, 209, 209, 210, 210, 210, 210, 210, 210, 210, 211, 211,
    211, 211, 211, 211, 211, 212, 212, 212, 212, 212, 212, 212, 212, 213, 213, 213,
    213, 213, 213, 213, 214, 214, 214, 214, 214, 214, 214, 215, 215, 215, 215, 215,
    215, 215, 215, 216, 216, 216, 216, 216, 216, 216, 216, 217, 217, 217, 217, 217,
    217, 217, 217, 218, 218, 218, 218, 218, 218, 218, 218, 219, 219, 219, 219, 219,
    219, 219, 219, 220, 220, 220, 220, 220, 220, 220, 220, 221, 221, 221, 221, 221,
    221, 221, 221, 221, 222, 222, 222, 222, 222, 222, 222, 222, 222, 223, 223, 223,
    223, 223, 223, 223, 223, 223, 224, 224, 224, 224, 224, 224, 224, 224, 224, 224,
    225, 225, 225, 225, 225, 225, 225, 225, 225, 226, 226, 226, 226, 226, 226, 226,
    226, 226, 226, 227, 227, 227, 227, 227, 227, 227, 227, 227, 227, 228, 228, 228,
    228, 228, 228, 228, 228, 228, 228, 228, 229, 229, 229, 229, 229, 229, 229, 229,
    229, 229, 229, 230, 230, 230, 230, 230, 230, 230, 230, 230, 230, 230, 231, 231,
    231, 231, 231, 231, 231, 231, 231, 231, 231, 231, 232, 232, 232, 232, 232, 232,
    232, 232, 232, 232, 232, 232, 233, 233, 233, 233, 233, 233, 233, 233, 233, 233,
    233, 233, 233, 234, 234, 234, 234, 234, 234, 234, 234, 234, 234, 234, 234, 234,
    235, 235, 235, 235, 235, 235, 235, 235, 235, 235, 235, 235, 235, 235, 236, 236,
    236, 236, 236, 236, 236, 236, 236, 236, 236, 236, 236, 236, 236, 237, 237, 237,
    237, 237, 237, 237, 237, 237, 237, 237, 237, 237, 237, 237, 238, 238, 238, 238,
    238, 238, 238, 238, 238, 238, 238, 238, 238, 238, 238, 238, 239, 239, 239, 239,
    239, 239, 239, 239, 239, 239, 239, 239, 239, 239, 239, 239, 239, 240, 240, 240,
    240, 240, 240, 240, 240, 240, 240, 240, 240, 240, 240, 240, 240, 240, 240, 241,
    241, 241, 241, 241, 241, 241, 241, 241, 241, 241, 241, 241, 241, 241, 241, 241,
    241, 241, 241, 242, 242, 242, 242, 242, 242, 242, 242, 242, 242, 242, 242, 242,
    242, 242, 242, 242, 242, 242, 242, 242, 243, 243, 243, 243, 243, 243, 243, 243,
    243, 243, 243, 243, 243, 243, 243, 243, 243, 243, 243, 243, 243, 243, 244, 244,
    244, 244, 244, 244, 244, 244, 244, 244, 244, 244, 244, 244, 244, 244, 244, 244,
    244, 244, 244, 244, 244, 244, 245, 245, 245, 245, 245, 245, 245, 245, 245, 245,
    245, 245, 245, 245, 245, 245, 245, 245, 245, 245, 245, 245, 245, 245, 245, 245,
    245, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246,
    246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 247,
    247, 247, 247, 247, 247, 247, 247, 247, 247, 247, 247, 247, 247, 247, 247, 247,
    247, 247, 247, 247, 247, 247, 247, 247, 247, 247, 247, 247, 247, 247, 247, 247,
    248, 248, 248, 248, 248, 248, 248, 248, 248, 248, 248, 248, 248, 248, 248, 248,
    248, 248, 248, 248, 248, 248, 248, 248, 248, 248, 248, 248, 248, 248, 248, 248,
    248, 248, 248, 248, 248, 249, 249, 249, 249, 249, 249, 249, 249, 249, 249, 249,
    249, 249, 249, 249, 249, 249, 249, 249, 249, 249, 249, 249, 249, 249, 249, 249,
    249, 249, 249, 249, 249, 249, 249, 249, 249, 249, 249, 249, 249, 249, 249, 249,
    249, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250,
    250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250,
    250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250,
    250, 250, 250, 250, 250, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251,
    251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251,
    251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251,
    251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251,
    251, 251, 251, 251, 251, 251, 251, 252, 252, 252, 252, 252, 252, 252, 252, 252,
    252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252,
    252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252,
    252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252,
    252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252,
    252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 253, 253,
    253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
    253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
    253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
    253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
    253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
    253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
    253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
    253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
    253, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 255, 255, 255, 255,
};

void dl_softmax_percent(const int32_t* logits, int k, int32_t* percent) {
    if (k <= 0) {
        return;
    }
    int64_t top = logits[0];
    for (int c = 1; c < k; ++c) {
        if (logits[c] > top) {
            top = logits[c];
        }
    }
    // Shift every logit so the largest lands on the top of the tables' range.
    const int64_t m = 4095 - top;
    // Only the first 16 classes are weighted and written to percent.
    int64_t e[16];
    int64_t total = 0;
    const int n = k < 16 ? k : 16;
    for (int c = 0; c < n; ++c) {
        const int64_t y = logits[c] + m;
        // y splits into y >> 8, which indexes exp_i64, and y % 256, which indexes exp_rem_1024;
        // the product is rounded by adding 2^25 before the 26-bit shift. A logit more than 4095
        // below the top gives y < 0 and weighs zero.
        e[c] = y < 0 ? 0 : (exp_rem_1024[y % 256] * exp_i64[y >> 8] + (int64_t{1} << 25)) >> 26;
        total += e[c];
    }
    for (int c = 0; c < n; ++c) {
        // Integer division truncates, so the percentages can sum to less than 100; with k = 2 and
        // equal logits, each gets 50.
        percent[c] = static_cast<int32_t>(e[c] * 100 / total);
    }
}

int32_t dl_sigmoid_255(int32_t x) {
    // Saturates: inputs below -1599 give 0, and inputs of 1600 or more give 255.
    if (x < -1599) {
        return 0;
    }
    if (x < 0) {
        // Mirrors the table for negative inputs: x = -1 gives 255 - sigmoid_2e8[1] = 127.
        return 255 - sigmoid_2e8[-x];
    }
    if (x < 1600) {
        return sigmoid_2e8[x];
    }
    return 255;
}
