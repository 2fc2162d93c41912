#include "ml_descriptor.h"

#include <cstring>

#include "DeepLearningLib.h"
#include "KernelSysLib.h"
#include "dl_api.h"

namespace {

constexpr int kBits = 128;

size_t framed_words(int c, int side) { return static_cast<size_t>(c) * (side + 2) * (side + 2); }

void clear(int32_t* p, size_t words) { std::memset(p, 0, words * sizeof(int32_t)); }

// Pixels (already framed in plane 0) and their Laplacian into the framed
// plane that follows it; T is the plane's element type.
template <typename T>
void add_laplacian(T* planes, int side) {
    const int pitch = side + 2;
    const T* p = planes;
    T* lap = planes + framed_words(1, side);
    for (int y = 1; y <= side; ++y) {
        for (int x = 1; x <= side; ++x) {
            const int i = y * pitch + x;
            lap[i] = static_cast<T>(p[i - 1] + p[i + 1] + p[i - pitch] + p[i + pitch] - 4 * p[i]);
        }
    }
}

void pack_bits(const uint8_t* result, uint8_t* descriptor) {
    for (int i = 0; i < kBits; ++i) {
        descriptor[i / 8] |= static_cast<uint8_t>((result[i] & 1) << (i % 8));
    }
}

// The framed trunk of both networks after their first layer: pool the 4
// planes of `side` to half, 4 -> 16, pool to 4 x 4, flatten, 256 -> 128
// signs into result. Areas: `pooled`, `conv`, `last`, `flat` inside the work
// area, chosen by the caller so that no step overwrites what it reads.
struct Trunk {
    int32_t* pooled;
    int32_t* conv;
    int32_t* last;
    int32_t* flat;
};

int32_t finish(int32_t* conv1, int side, bool floorPools, const int32_t* w, const Trunk& t,
               uint8_t* result) {
    const int half = side / 2;
    clear(t.pooled, framed_words(4, half));
    if (floorPools) {
        _dl_max_pools_flexible_typical(conv1, side, side, t.pooled, 4, 0);
    } else {
        dl_max_pool_typical(conv1, side, side, 4, t.pooled);
    }
    clear(t.conv, framed_words(16, half));
    w += dl_rn_layer_convolution_typical_mxn(t.pooled, half, half, t.conv, w, 4, 16, 1);
    clear(t.last, framed_words(16, 4));
    if (floorPools) {
        _dl_max_pools_flexible_typical(t.conv, half, half, t.last, 16, 0);
    } else {
        dl_max_pool_typical(t.conv, half, half, 16, t.last);
    }
    flatten_typical(t.last, 4, 4, t.flat, 16);
    return dl_rn_full_connect_binarize(t.flat, 256, result, w, kBits);
}

// The 16 x 16 networks of the 22720-byte work area: `first` writes the
// first layer (2 or 3 -> 4) into the framed planes behind the input's
// inputWords words and returns the weight words it used; then the pooled
// planes, the second layer, the last pool and the flattened vector follow
// one another (for 3 input planes up to word 5100; the result bytes start
// at word 5648).
template <typename First>
int32_t trunk_16x16(void* work, size_t inputWords, const int32_t* weights, First first) {
    auto* area = static_cast<int32_t*>(work);
    int32_t* conv1 = area + inputWords;
    clear(conv1, framed_words(4, 16));
    const int32_t* w = weights + first(conv1);
    int32_t* pooled = conv1 + framed_words(4, 16);
    int32_t* conv2 = pooled + framed_words(4, 8);
    int32_t* last = conv2 + framed_words(16, 8);
    int32_t* flat = last + framed_words(16, 4);
    auto* result = static_cast<uint8_t*>(work) + ML_VGG_DESCRIPTOR_RESULT_OFFSET;
    return finish(conv1, 16, false, w, {pooled, conv2, last, flat}, result);
}

}  // namespace

void* MLdescriptor_init() { return KSCAlloc(1, ML_DESCRIPTOR_WORK_BYTES); }

void MLdescriptor_uninit(void* area) { KSFree(area); }

void* ml_vgg_descriptor_init() { return KSCAlloc(1, ML_VGG_DESCRIPTOR_WORK_BYTES); }

int32_t ml_vgg_descriptor_typical_2input_5layers(const int32_t* input, int, int,
                                                 const int32_t* weights, void* work) {
    // Words: input 0..800, first layer 800..2400, then the pooled planes
    // over the input, the second layer over the first and the last pool over
    // the input again.
    auto* area = static_cast<int32_t*>(work);
    int32_t* conv1 = area + framed_words(2, 18);
    clear(conv1, framed_words(4, 18));
    const int32_t* w = weights;
    w += dl_rn_layer_convolution_typical_mxn(input, 18, 18, conv1, w, 2, 4, 1);
    const Trunk t{area, conv1, area, conv1};
    auto* result = static_cast<uint8_t*>(work) + ML_DESCRIPTOR_RESULT_OFFSET;
    return finish(conv1, 18, true, w, t, result);
}

int32_t ml_vgg_descriptor_typical_2channel(const int16_t* input, int, int, const int32_t* weights,
                                           void* work) {
    // The int16 input takes words 0..324.
    return trunk_16x16(work, 324, weights, [&](int32_t* conv1) {
        return dl_rn_layer_convolution_typical_16x16_s16(input, conv1, weights, 2, 4);
    });
}

void MLdescriptor_36(const uint8_t* patch, int side, const int32_t* weights, uint8_t* descriptor,
                     void* work) {
    constexpr int kSide = 18;
    if (side != kSide || patch == nullptr || weights == nullptr || descriptor == nullptr ||
        work == nullptr) {
        return;
    }
    std::memset(work, 0, ML_DESCRIPTOR_WORK_BYTES);
    auto* planes = static_cast<int32_t*>(work);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            planes[(y + 1) * (kSide + 2) + x + 1] = patch[y * kSide + x];
        }
    }
    add_laplacian(planes, kSide);
    ml_vgg_descriptor_typical_2input_5layers(planes, kSide, kSide, weights, work);
    pack_bits(static_cast<const uint8_t*>(work) + ML_DESCRIPTOR_RESULT_OFFSET, descriptor);
}

namespace {

// The two-channel front: the 16 x 16 plane from the patch (fill), its
// Laplacian, the network, the packed bits.
template <typename Fill>
void descriptor_16(const int32_t* weights, uint8_t* descriptor, void* work, Fill&& fill) {
    std::memset(work, 0, ML_VGG_DESCRIPTOR_WORK_BYTES);
    auto* planes = static_cast<int16_t*>(work);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            planes[(y + 1) * 18 + x + 1] = static_cast<int16_t>(fill(x, y));
        }
    }
    add_laplacian(planes, 16);
    ml_vgg_descriptor_typical_2channel(planes, 16, 16, weights, work);
    pack_bits(static_cast<const uint8_t*>(work) + ML_VGG_DESCRIPTOR_RESULT_OFFSET, descriptor);
}

bool usable(const uint8_t* patch, const int32_t* weights, const uint8_t* descriptor,
            const void* work) {
    return patch != nullptr && weights != nullptr && descriptor != nullptr && work != nullptr;
}

}  // namespace

void MLdescriptor_32(const uint8_t* patch, int side, const int32_t* weights, uint8_t* descriptor,
                     void* work) {
    if (side != 32 || !usable(patch, weights, descriptor, work)) {
        return;
    }
    descriptor_16(weights, descriptor, work, [patch](int x, int y) {
        const uint8_t* p = patch + 2 * y * 32 + 2 * x;
        return (p[0] + p[1] + p[32] + p[33] + 2) >> 2;
    });
}

void MLdescriptor_16(const uint8_t* patch, int side, const int32_t* weights, uint8_t* descriptor,
                     void* work) {
    if (side != 16 || !usable(patch, weights, descriptor, work)) {
        return;
    }
    descriptor_16(weights, descriptor, work, [patch](int x, int y) { return patch[y * 16 + x]; });
}

void IMLDescriptor_VU617_18x18(const uint8_t* patch, int side, const int32_t* weights,
                               uint8_t* descriptor, void* work) {
    MLdescriptor_36(patch, side, weights, descriptor, work);
}

int32_t ml_vgg_descriptor_typical_3channel(const int32_t* input, int, int, const int32_t* weights,
                                           void* work) {
    // The three framed input planes take words 0..972.
    return trunk_16x16(work, framed_words(3, 16), weights, [&](int32_t* conv1) {
        return dl_rn_layer_convolution_typical_16x16(input, conv1, weights, 3, 4);
    });
}
