/*
 * Turns the matcher's score maps into the 32-bit planes a predictor network reads, runs one
 * network and returns its answer. Every front goes through predict, which checks the weights and
 * grid size, allocates W*H*count words, fills them with build_planes, calls the network through a
 * lambda and frees the planes. three and fixed_square narrow this to the three-plane case;
 * fixed_square first rejects any size other than the network's square. The I-prefixed adapters
 * check through present that the maps they need exist, unpack them with maps_of and call a front.
 * Any failed check gives 0.
 */
#include "ml_predict_front.h"

#include <cstring>

#include "KernelSysLib.h"
#include "ml_model.h"
#include "plat_log_linux.h"

namespace {

// Tag handed to output_log, which does not print it.
constexpr const char* kTag = "RIR-ALGOAPI";
// Distance of a cell with no candidate pair: it gets distance plane 0 and validity -256, so the
// network can tell it from a real zero distance, which gets validity 256.
constexpr uint16_t kNoPair = 0xFFFF;

// The maps a front turns into planes; C and D only for four and five planes.
struct Maps {
    // Distance map: the source of both the distance plane and the validity plane.
    const uint16_t* a;
    // 16-bit map that becomes the third plane through (b + 16) >> 5.
    const uint16_t* b;
    // Read only when four or more planes are built; may be null otherwise.
    const uint8_t* c;
    // Read only for five planes; may be null otherwise.
    const uint8_t* d;
};

// Maps one distance into 0..256. At scale 486, v = 243 gives (62208 + 243) / 486 = 128, and v =
// 486 gives 256.
int32_t distance_plane(uint16_t v, int scale) {
    if (v == kNoPair) {
        return 0;
    }
    // Clamps anything past the scale to 256, so the plane never exceeds 256.
    if (v > scale) {
        return 256;
    }
    // At scale 128 the remaining values are 0..128, so 2 * v is exact; other scales round to
    // nearest by adding half the scale before dividing.
    return scale == 128 ? 2 * v : (v * 256 + scale / 2) / scale;
}

// Writes count planes of W*H values back to back, plane k starting at k*n. The buffer must hold
// W*H*count words, and c and d must be present when count is 4 or 5.
void build_planes(const Maps& m, int W, int H, int count, int scale, int32_t* planes) {
    // Computed in size_t so that large grids do not overflow int.
    const size_t n = static_cast<size_t>(W) * H;
    for (size_t i = 0; i < n; ++i) {
        planes[i] = distance_plane(m.a[i], scale);
        // Validity plane: -256 for no pair, 256 otherwise.
        planes[n + i] = m.a[i] == kNoPair ? -256 : 256;
        // Rounds b to units of 32: b = 8191 gives 8207 >> 5 = 256, and b = 0 gives 0.
        planes[2 * n + i] = (m.b[i] + 16) >> 5;
        if (count > 3) {
            // Brings c to the same 256 unit, so 1 becomes 256.
            planes[3 * n + i] = m.c[i] * 256;
        }
        if (count > 4) {
            // Copied unscaled.
            planes[4 * n + i] = m.d[i];
        }
    }
}

using Network = int32_t (*)(const int32_t* planes, int W, int H, const int32_t* weights);

// Builds the planes, runs the network on them (at runW by runH) and frees them.
template <typename Run>
int32_t predict(const char* name, const Maps& m, int W, int H, int count, int scale,
                const int32_t* weights, Run&& run) {
    // A missing table or an empty grid answers 0 before anything is allocated.
    if (weights == nullptr || W < 1 || H < 1) {
        return 0;
    }
    const size_t words = static_cast<size_t>(W) * H * count;
    // One buffer holds all the planes and is freed as soon as the network returns.
    auto* planes = static_cast<int32_t*>(KSCAlloc(words, sizeof(int32_t)));
    if (planes == nullptr) {
        // Logged under the caller's __func__ passed in as name, then answers 0, the same as
        // missing weights.
        output_log(G3_LOG_ERROR, kTag, "ml_predict_front.cpp", name, __LINE__,
                   "no memory for %zu plane words", words);
        return 0;
    }
    build_planes(m, W, H, count, scale, planes);
    // The network reads the planes during this call, so the free below must stay after it.
    const int32_t answer = run(planes);
    KSFree(planes);
    return answer;
}

// Three-plane front, at scale 486 unless a caller passes 128. C and D stay null and are never
// read, because count is 3.
int32_t three(const char* name, const uint16_t* A, const uint16_t* B, int W, int H,
              const int32_t* weights, Network net, int scale = 486) {
    return predict(name, {A, B, nullptr, nullptr}, W, H, 3, scale, weights,
                   [&](const int32_t* p) { return net(p, W, H, weights); });
}

// A network run at its fixed square size: other map sizes are not run.
int32_t fixed_square(const char* name, const uint16_t* A, const uint16_t* B, int W, int H,
                     int side, const int32_t* weights, Network net, int scale) {
    // Checked before predict, so a wrong size allocates nothing. For example, RA713_36p with a
    // 36x35 grid logs and returns 0.
    if (W != side || H != side) {
        output_log(G3_LOG_ERROR, kTag, "ml_predict_front.cpp", name, __LINE__,
                   "maps %dx%d, network built for %dx%d", W, H, side, side);
        return 0;
    }
    return three(name, A, B, W, H, weights, net, scale);
}

// Each maps[i] is a row block whose first entry points at the whole map; a null block gives a null
// map. C is read only when count exceeds 2, and D only when it exceeds 3.
Maps maps_of(void** maps, int count) {
    auto first = [maps](int i) { return maps[i] != nullptr ? *static_cast<void**>(maps[i]) : nullptr; };
    return {static_cast<const uint16_t*>(first(0)), static_cast<const uint16_t*>(first(1)),
            count > 2 ? static_cast<const uint8_t*>(first(2)) : nullptr,
            count > 3 ? static_cast<const uint8_t*>(first(3)) : nullptr};
}

// True when the array exists and A and B are non-null, plus C for count 3 or more and D for count
// 4 or more. Adapters call it before maps_of, so no front receives a null map.
bool present(void** maps, int count) {
    if (maps == nullptr) {
        return false;
    }
    const Maps m = maps_of(maps, count);
    return m.a != nullptr && m.b != nullptr && (count < 3 || m.c != nullptr) &&
           (count < 4 || m.d != nullptr);
}

}  // namespace

void MLmatch_predict_gen_checkblock(const uint16_t* distances, const uint16_t* qualities, int W,
                                    int H, int32_t* planes) {
    // Fills W*H*3 words at scale 486 with no check of W, H or the buffer, and needs no weights.
    build_planes({distances, qualities, nullptr, nullptr}, W, H, 3, 486, planes);
}

void MLmatch_predict_gen_checkblock_5ch(const uint16_t* distances, const uint16_t* qualities,
                                        const uint8_t* partial, const uint8_t* uniqueness, int W,
                                        int H, int32_t* planes) {
    // Same with all five planes, into W*H*5 words.
    build_planes({distances, qualities, partial, uniqueness}, W, H, 5, 486, planes);
}

int32_t MLmatch_predict_RU528_5ch(const uint16_t* A, const uint16_t* B, const uint8_t* C,
                                  const uint8_t* D, int W, int H, const int32_t* weights) {
    // The lambda captures W, H and weights, so predict stays independent of each network's own
    // parameter list.
    return predict(__func__, {A, B, C, D}, W, H, 5, 486, weights, [&](const int32_t* p) {
        return ml_inference_predict_RU528_50x10_5ch(p, W, H, weights);
    });
}

int32_t MLmatch_predict_DO523_48x11_ch5(const uint16_t* A, const uint16_t* B, const uint8_t* C,
                                        const uint8_t* D, int W, int H, const int32_t* weights) {
    return predict(__func__, {A, B, C, D}, W, H, 5, 486, weights, [&](const int32_t* p) {
        return ml_inference_predict_DO523_48x11(p, W, H, 5, weights);
    });
}

int32_t MLmatch_predict_DU616_45x8_ch5(const uint16_t* A, const uint16_t* B, const uint8_t* C,
                                       const uint8_t* D, int W, int H, const int32_t* weights) {
    return predict(__func__, {A, B, C, D}, W, H, 5, 486, weights, [&](const int32_t* p) {
        return ml_inference_predict_DU616(p, W, H, 5, weights);
    });
}

int32_t MLmatch_predict_VU617_42x9(const uint16_t* A, const uint16_t* B, const uint8_t* C,
                                   const uint8_t* D, int W, int H, const int32_t* weights) {
    return predict(__func__, {A, B, C, D}, W, H, 5, 486, weights, [&](const int32_t* p) {
        return ml_inference_predict_VU617(p, W, H, 5, weights);
    });
}

int32_t MLmatch_predict_DU616_45x8_ch4(const uint16_t* A, const uint16_t* B, const uint8_t* C,
                                       int W, int H, const int32_t* weights) {
    // Four planes: D stays null and unread, and the DU616 network is told the count of 4.
    return predict(__func__, {A, B, C, nullptr}, W, H, 4, 486, weights, [&](const int32_t* p) {
        return ml_inference_predict_DU616(p, W, H, 4, weights);
    });
}

int32_t MLmatch_predict_DU616_45x8(const uint16_t* A, const uint16_t* B, int W, int H,
                                   const int32_t* weights) {
    // The same DU616 network, told the count of 3.
    return predict(__func__, {A, B, nullptr, nullptr}, W, H, 3, 486, weights,
                   [&](const int32_t* p) { return ml_inference_predict_DU616(p, W, H, 3, weights); });
}

int32_t MLmatch_predict_RU528_50x10(const uint16_t* A, const uint16_t* B, int W, int H,
                                    const int32_t* weights) {
    return three(__func__, A, B, W, H, weights, ml_inference_predict_RU528_50x10);
}

int32_t MLmatch_predict_DO523_55x10(const uint16_t* A, const uint16_t* B, int W, int H,
                                    const int32_t* weights) {
    return three(__func__, A, B, W, H, weights, ml_inference_predict_DO523_55x10);
}

int32_t MLmatch_predict_ZI525_dist486(const uint16_t* A, const uint16_t* B, int W, int H,
                                      const int32_t* weights) {
    return three(__func__, A, B, W, H, weights, ml_vgg_predict_ZI525_score);
}

int32_t MLmatch_predict_ZI525_17x17_dist486(const uint16_t* A, const uint16_t* B, int W, int H,
                                            const int32_t* weights) {
    return three(__func__, A, B, W, H, weights, ml_vgg_predict_ZI525_17x17);
}

int32_t MLmatch_predict_RE521_19x19(const uint16_t* A, const uint16_t* B, int W, int H,
                                    const int32_t* weights) {
    return three(__func__, A, B, W, H, weights, ml_inference_predict_RE521_19x19);
}

int32_t MLmatch_predict_RA516_Embedded(const uint16_t* A, const uint16_t* B, int W, int H,
                                       const int32_t* weights) {
    return three(__func__, A, B, W, H, weights, ml_vgg_predict_RA516_Embedded);
}

int32_t MLmatch_predict_DI522_18p(const uint16_t* A, const uint16_t* B, int W, int H,
                                  const int32_t* weights) {
    return three(__func__, A, B, W, H, weights, ml_vgg_predict_DI522_18p);
}

int32_t MLmatch_predict_DI522_14p(const uint16_t* A, const uint16_t* B, int W, int H,
                                  const int32_t* weights) {
    return three(__func__, A, B, W, H, weights, ml_vgg_predict_DI522_14p);
}

int32_t MLmatch_predict_RA713_36p(const uint16_t* A, const uint16_t* B, int W, int H,
                                  const int32_t* weights) {
    // Runs only on 36 by 36 grids.
    return fixed_square(__func__, A, B, W, H, 36, weights, ml_vgg_predict_RA713_36p, 486);
}

int32_t MLmatch_predict_RA713_46p(const uint16_t* A, const uint16_t* B, int W, int H,
                                  const int32_t* weights) {
    return fixed_square(__func__, A, B, W, H, 46, weights, ml_vgg_predict_RA713_46p, 486);
}

int32_t MLmatch_predict_RA713_51p_dist128(const uint16_t* A, const uint16_t* B, int W, int H,
                                          const int32_t* weights) {
    // Fixed 51 by 51 grid at scale 128, so distances above 128 read 256.
    return fixed_square(__func__, A, B, W, H, 51, weights, ml_vgg_predict_RA713_51p, 128);
}

int32_t MLmatch_predict_G6_31p_dist128_Nm(const uint16_t* A, const uint16_t* B, int W, int H,
                                          const int32_t* weights) {
    // Scale 128 with no size check: W and H go to the network as given.
    return three(__func__, A, B, W, H, weights, ml_vgg_predict_G6_31p_dist128, 128);
}

int32_t MLmatch_predict_G6_31p_dist128_N(const uint16_t* A, const uint16_t* B, int W, int H,
                                         const int32_t* weights) {
    return three(__func__, A, B, W, H, weights, ml_vgg_predict_G6_31p, 128);
}

// ---- Adapters ----

int IMLmatch_predict_RU528_50x10(void** maps, int W, int H, const int32_t* weights) {
    // All four maps are needed; if any is null the answer is 0 and no planes are built.
    if (!present(maps, 4)) {
        return 0;
    }
    const Maps m = maps_of(maps, 4);
    // Runs the five-plane RU528 front.
    return MLmatch_predict_RU528_5ch(m.a, m.b, m.c, m.d, W, H, weights);
}

int IMLmatch_predict_DU616_45x8(void** maps, int W, int H, const int32_t* weights) {
    if (!present(maps, 4)) {
        return 0;
    }
    const Maps m = maps_of(maps, 4);
    // Runs the five-plane DU616 front.
    return MLmatch_predict_DU616_45x8_ch5(m.a, m.b, m.c, m.d, W, H, weights);
}

int IMLmatch_predict_VU617_42x9(void** maps, int W, int H, const int32_t* weights) {
    if (!present(maps, 4)) {
        return 0;
    }
    const Maps m = maps_of(maps, 4);
    return MLmatch_predict_VU617_42x9(m.a, m.b, m.c, m.d, W, H, weights);
}

namespace {

using TwoMapFront = int32_t (*)(const uint16_t*, const uint16_t*, int, int, const int32_t*);

// Shared by the two-map adapters: only A and B must be present, and C and D are ignored.
int two_maps(void** maps, int W, int H, const int32_t* weights, TwoMapFront front) {
    if (!present(maps, 2)) {
        return 0;
    }
    const Maps m = maps_of(maps, 2);
    return front(m.a, m.b, W, H, weights);
}

}  // namespace

int IMLmatch_predict_DO523_55x10(void** maps, int W, int H, const int32_t* weights) {
    return two_maps(maps, W, H, weights, MLmatch_predict_DO523_55x10);
}

int IMLmatch_predict_ZI525_dist486(void** maps, int W, int H, const int32_t* weights) {
    return two_maps(maps, W, H, weights, MLmatch_predict_ZI525_dist486);
}

int IMLmatch_predict_ZI525_17x17_dist486(void** maps, int W, int H, const int32_t* weights) {
    return two_maps(maps, W, H, weights, MLmatch_predict_ZI525_17x17_dist486);
}

int IMLmatch_predict_RE521_19x19(void** maps, int W, int H, const int32_t* weights) {
    return two_maps(maps, W, H, weights, MLmatch_predict_RE521_19x19);
}

// Fills all 16 bytes and returns the same eight characters packed into one value.
uint64_t get_ML_lib_version(uint8_t version[16]) {
    static constexpr char kVersion[8] = {'1', '.', '0', '.', '2', '.', '3', '1'};
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        version[i] = static_cast<uint8_t>(kVersion[i]);
        // The second half of the buffer is zeroed.
        version[8 + i] = 0;
        // Character i lands in bits 8i to 8i+7, so the first character is the lowest byte.
        value |= static_cast<uint64_t>(static_cast<uint8_t>(kVersion[i])) << (8 * i);
    }
    return value;
}
