/*
 * Describes each detection network as a table of layer steps and interprets those tables at run
 * time. Compile-time walks over a table give the weight words it consumes, the largest tensor
 * passed between two steps and its output count. Static assertions pin each weight count to the
 * size its weight table must have. run checks the input size and takes a work area of two equal
 * halves. Each step writes its output into the half it is not reading, and the weight pointer
 * advances as each layer consumes its weights. The public functions then read the resulting logits
 * as a class, a decision or percentages.
 */
#include "ml_detect_nets.h"

#include <cstddef>

#include "DeepLearningLib.h"
#include "KernelSysLib.h"
#include "dl_api.h"
#include "dl_fixed.h"
#include "plat_log_linux.h"

namespace {

constexpr const char* kTag = "RIR-ALGOAPI";
constexpr const char* kFile = "ml_detect_nets.cpp";

// ---- The classifiers as data ----
//
// Planes are dense throughout: a convolution over a zero border gives what
// the framed layer family gives, and dense planes one after another are the
// channel-by-channel vector the framed networks flatten to, so a network
// without a Flatten step feeds its planes to the dense layer as they are.

enum class Op : uint8_t { End, Conv, Residual, PoolFloor, PoolCeil, Flatten, Dense, Relu };

// One step of a table. n and stride matter only to Conv, Residual and Dense; pools always halve
// the planes, and Flatten, Relu and End take their sizes from the incoming tensor.
struct Layer {
    Op op;
    int n;       // output channels of a convolution, outputs of a dense layer
    int stride;  // of a convolution
};

constexpr Layer CV(int n, int stride) { return {Op::Conv, n, stride}; }
// A stride-1 convolution whose output gets its input added: the shortcut
// around it.
constexpr Layer RS(int n) { return {Op::Residual, n, 1}; }
constexpr Layer D(int n) { return {Op::Dense, n, 1}; }
constexpr Layer PF{Op::PoolFloor, 0, 1};
constexpr Layer PC{Op::PoolCeil, 0, 1};
constexpr Layer FL{Op::Flatten, 0, 1};
constexpr Layer RL{Op::Relu, 0, 1};

constexpr int kMaxLayers = 12;

struct DetectNet {
    const char* name;
    int c;  // input planes
    int w;  // built-in input size
    int h;
    // Entries after the last listed step are value-initialized. Because Op::End is 0 they read as
    // End, which stops run and leaves the shape unchanged in the compile-time walks.
    Layer layers[kMaxLayers];
};

// These values index kNets, so their order must match the order of the table.
enum Net : uint8_t {
    SixClasses616, Palm616, Palm1C, PalmVU617, Water, Water617, RnFingerBlock, QtyRU528DU616,
    kNetCount
};

#define VT_PALM_DENSE {CV(4, 1), CV(8, 2), RS(8), CV(16, 2), RS(16), PF, FL, D(32), RL, D(2)}
#define VT_WATER {CV(4, 2), CV(8, 2), FL, D(16), RL, D(2)}

// Each Residual follows a convolution with the same channel count, as the shortcut's word-by-word
// add needs input and output of one size.
constexpr DetectNet kNets[kNetCount] = {
    {"ml_image_type_six_classes_616", 1, 108, 20,
     {CV(4, 2), CV(8, 2), RS(8), CV(16, 2), RS(16), CV(32, 2), D(128), RL, D(6)}},
    {"ml_palm_touch_616", 1, 108, 20,
     {CV(4, 1), CV(8, 2), RS(8), CV(16, 2), RS(16), PC, D(32), RL, D(2)}},
    {"ml_palm_touch_general1C", 1, 108, 20, VT_PALM_DENSE},
    {"ml_palm_touch_VU617", 1, 132, 32, VT_PALM_DENSE},
    {"ml_inference_water_detect", 2, 108, 20, VT_WATER},
    {"ml_inference_water_detect_617", 2, 132, 32, VT_WATER},
    {"ml_rn_is_finger_block", 1, 32, 32,
     {CV(4, 2), PC, CV(8, 2), RS(8), CV(16, 2), RS(16), CV(32, 2), D(128), RL, D(2)}},
    {"ml_vgg_inference_qty_RU528_DU616_16", 1, 16, 16, {CV(4, 1), PC, CV(8, 1), FL, D(4)}},
};

#undef VT_PALM_DENSE
#undef VT_WATER

// Shape of the tensor between two layers: C planes of W by H, or a vector
// of C values (W = H = 1).
struct Shape {
    int c;
    int w;
    int h;
    constexpr size_t words() const { return static_cast<size_t>(c) * w * h; }
};

constexpr Shape after(const Layer& layer, const Shape& s) {
    switch (layer.op) {
        case Op::Conv:
        case Op::Residual:
            // A convolution's output size rounds up: 108 x 20 at stride 2 gives 54 x 10, and 27 x
            // 5 gives 14 x 3.
            return {layer.n, (s.w + layer.stride - 1) / layer.stride, (s.h + layer.stride - 1) / layer.stride};
        // On 7 x 3 planes, the floor pool gives 3 x 1 and the ceiling pool gives 4 x 2.
        case Op::PoolFloor: return {s.c, s.w / 2, s.h / 2};
        case Op::PoolCeil: return {s.c, (s.w + 1) / 2, (s.h + 1) / 2};
        case Op::Flatten: return {static_cast<int>(s.words()), 1, 1};
        case Op::Dense: return {layer.n, 1, 1};
        case Op::Relu:
        case Op::End: break;
    }
    return s;
}

// Weight words a network consumes, and the size of each of its two working
// halves (the largest layer output).
constexpr size_t weightWords(const DetectNet& net) {
    // Each convolution takes 3 x 3 weights per input plane plus one bias per output plane, and
    // each dense output takes one weight per input plus a bias. For Water this is 4 x 19 + 8 x 37
    // + 16 x 1081 + 2 x 17 = 76 + 296 + 17296 + 34 = 17702.
    size_t words = 0;
    Shape s{net.c, net.w, net.h};
    for (const Layer& layer : net.layers) {
        if (layer.op == Op::Conv || layer.op == Op::Residual) {
            words += static_cast<size_t>(layer.n) * (static_cast<size_t>(s.c) * 9 + 1);
        } else if (layer.op == Op::Dense) {
            words += static_cast<size_t>(layer.n) * (s.words() + 1);
        }
        s = after(layer, s);
    }
    return words;
}

constexpr size_t halfWords(const DetectNet& net) {
    // Only layer outputs are counted, not the input, which stays in the caller's memory. For Water
    // the first convolution's 4 x 54 x 10 = 2160 words is the largest output, so run needs 4320
    // words.
    size_t half = 1;
    Shape s{net.c, net.w, net.h};
    for (const Layer& layer : net.layers) {
        s = after(layer, s);
        half = s.words() > half ? s.words() : half;
    }
    return half;
}

constexpr size_t outputs(const DetectNet& net) {
    Shape s{net.c, net.w, net.h};
    for (const Layer& layer : net.layers) {
        s = after(layer, s);
    }
    return s.words();
}

// Any table edit that changes a weight count stops compilation here until the expected count is
// changed along with the weight table.
static_assert(weightWords(kNets[SixClasses616]) == 67294, "six-class run");
static_assert(weightWords(kNets[Palm616]) == 26010, "palm 616 run");
static_assert(weightWords(kNets[Palm1C]) == 17818, "palm 1C run");
static_assert(weightWords(kNets[PalmVU617]) == 37274, "palm VU617 run");
static_assert(weightWords(kNets[Water]) == 17702, "water run");
static_assert(weightWords(kNets[Water617]) == 34214, "water 617 run");
static_assert(weightWords(kNets[RnFingerBlock]) == 13530, "finger-block run");
static_assert(weightWords(kNets[QtyRU528DU616]) == 2388, "block-quality run");
static_assert(outputs(kNets[SixClasses616]) == 6 && outputs(kNets[QtyRU528DU616]) == 4, "heads");

// The number of logit slots run copies out; 6 covers the widest head, the six-class net's.
constexpr size_t kMaxOutputs = 6;

// Runs one network on the planes `in` into its output logits. area holds
// 2 * halfWords(net) words, or is null to be allocated here. False, with a
// trace, for another input size or when memory is short.
bool run(Net id, const int32_t* in, int W, int H, const int32_t* weights, int32_t* logits,
         int32_t* area = nullptr) {
    const DetectNet& net = kNets[id];
    // The size is checked before any memory is taken. ml_rn_is_finger_block and the quality
    // network always pass the built-in size, so the check always succeeds for them.
    if (W != net.w || H != net.h) {
        output_log(G3_LOG_ERROR, kTag, kFile, net.name, __LINE__, "input %dx%d, network built for %dx%d",
                   W, H, net.w, net.h);
        return false;
    }
    const size_t half = halfWords(net);
    int32_t* own = nullptr;
    // A caller-given area must hold 2 x halfWords(net) words. own stays null for a caller's area,
    // and the closing KSFree then receives that null.
    if (area == nullptr) {
        own = static_cast<int32_t*>(KSCAlloc(2 * half, sizeof(int32_t)));
        if (own == nullptr) {
            output_log(G3_LOG_ERROR, kTag, kFile, net.name, __LINE__, "no memory for %zu words", 2 * half);
            return false;
        }
        area = own;
    }
    const int32_t* cur = in;
    const int32_t* w = weights;
    Shape s{net.c, net.w, net.h};
    for (const Layer& layer : net.layers) {
        if (layer.op == Op::End) {
            break;
        }
        if (layer.op == Op::Relu) {
            // Relu works in place on the current tensor. After the leading convolution, that
            // tensor lies in the work area, so the caller's planes are not changed.
            dl_vector_relu(const_cast<int32_t*>(cur), static_cast<int>(s.words()));
            continue;
        }
        const Shape o = after(layer, s);
        // The first step writes the lower half, because the input is not the area; each later step
        // writes the half it is not reading. For the quality net: convolution to the lower half,
        // pool to the upper, convolution to the lower, flatten to the upper, dense to the lower.
        int32_t* dst = cur == area ? area + half : area;
        switch (layer.op) {
            case Op::Conv:
                // The call's return value advances w past this layer's weights; weightWords
                // mirrors these counts.
                w += dl_rn_forward_propagations(cur, s.w, s.h, dst, w, s.c, o.c, layer.stride);
                break;
            case Op::Residual:
                w += dl_rn_forward_propagations(cur, s.w, s.h, dst, w, s.c, o.c, 1);
                // The shortcut adds the step's input to its output word by word. With stride 1 and
                // equal channel counts, both hold o.words() words.
                for (size_t k = 0; k < o.words(); ++k) {
                    dst[k] = dlfix::add32(dst[k], cur[k]);
                }
                break;
            case Op::PoolFloor:
            case Op::PoolCeil:
                // Pooling overwrites its input; the caller's planes are
                // never pooled (every network starts with a convolution).
                _dl_max_pools_flexible(const_cast<int32_t*>(cur), s.w, s.h, dst, s.c,
                                       layer.op == Op::PoolCeil ? 1 : 0);
                break;
            case Op::Flatten: flatten(cur, s.w, s.h, dst, s.c); break;
            case Op::Dense:
                w += dl_rn_full_connect(cur, static_cast<int>(s.words()), dst, w, o.c);
                break;
            case Op::Relu:
            case Op::End: break;
        }
        cur = dst;
        s = o;
    }
    // At most 6 logits are copied. For heads of 2 or 4 outputs, the callers' zero-initialized
    // slots past the head stay 0.
    for (size_t k = 0; k < s.words() && k < kMaxOutputs; ++k) {
        logits[k] = cur[k];
    }
    KSFree(own);
    return true;
}

int palmGeneral(Net id, const int32_t* plane, int W, int H, const int32_t* weights, int32_t out[2],
                int threshold) {
    int32_t logits[kMaxOutputs] = {};
    if (!run(id, plane, W, H, weights, logits)) {
        return -1;
    }
    // The two logits become percentages in out, and the result is 1 when the second is below the
    // threshold. For example, out {80, 20} with threshold 50 gives 1, and {30, 70} gives 0.
    dl_softmax_percent(logits, 2, out);
    return out[1] < threshold ? 1 : 0;
}

int water(Net id, const int32_t* planes, int W, int H, const int32_t* weights, int32_t out[2]) {
    int32_t logits[kMaxOutputs] = {};
    if (!run(id, planes, W, H, weights, logits)) {
        return -1;
    }
    dl_softmax_percent(logits, 2, out);
    // out is filled even when -1 is returned. A class is reported only when its logit is above the
    // floor: {-70000, -70000} gives -1, {10, 20} gives 1, and {20, 20} gives 0 because ties go to
    // class 0.
    constexpr int32_t kFloor = -65535;
    if (logits[1] > logits[0] && logits[1] > kFloor) {
        return 1;
    }
    return logits[0] > kFloor ? 0 : -1;
}

}  // namespace

// With a caller's area, the quality network needs 256 words for its dense input plane plus 2 x
// 1024 words for run's halves (the first convolution's 4 x 16 x 16), which makes 2304 in all.
const int ml_qty_RU528_DU616_area_words =
    static_cast<int>(16 * 16 + 2 * halfWords(kNets[QtyRU528DU616]));

int ml_image_type_six_classes_616(const int32_t* plane, int W, int H, const int32_t* weights) {
    int32_t logits[kMaxOutputs] = {};
    if (!run(SixClasses616, plane, W, H, weights, logits)) {
        return -1;
    }
    // The comparisons are strict, so only a positive logit can win and ties keep the lower class.
    // Logits {0, -3, 5, 5, 2, 1} give 2; all non-positive logits give -1, as does a failed run.
    int best = -1;
    for (int k = 0; k < 6; ++k) {
        if (logits[k] > 0 && (best < 0 || logits[k] > logits[best])) {
            best = k;
        }
    }
    return best;
}

int ml_palm_touch_616(const int32_t* plane, int W, int H, const int32_t* weights) {
    int32_t logits[kMaxOutputs] = {};
    if (!run(Palm616, plane, W, H, weights, logits)) {
        return -1;
    }
    // Returns 1 when the first logit is at least the second, and 0 otherwise.
    return dlfix::sub32(logits[0], logits[1]) >= 0 ? 1 : 0;
}

int ml_palm_touch_general1C(const int32_t* plane, int W, int H, const int32_t* weights,
                            int32_t out[2], int threshold) {
    return palmGeneral(Palm1C, plane, W, H, weights, out, threshold);
}

int ml_palm_touch_VU617(const int32_t* plane, int W, int H, const int32_t* weights, int32_t out[2],
                        int threshold) {
    return palmGeneral(PalmVU617, plane, W, H, weights, out, threshold);
}

int ml_inference_water_detect(const int32_t* planes, int W, int H, const int32_t* weights,
                              int32_t out[2]) {
    return water(Water, planes, W, H, weights, out);
}

int ml_inference_water_detect_617(const int32_t* planes, int W, int H, const int32_t* weights,
                                  int32_t out[2]) {
    return water(Water617, planes, W, H, weights, out);
}

// Returns 1 when logits[0] < margin + logits[1]. Logits {100, 50} give 1 with margin 60 and 0 with
// margin 40. A failed run reads as 0, not -1.
int ml_rn_is_finger_block(int32_t* block, int margin, const int32_t* weights) {
    // The block is rescaled in place to 2p - 255 before the run, so 200 becomes 145. A second call
    // on the same block rescales it again.
    for (int k = 0; k < 32 * 32; ++k) {
        block[k] = dlfix::sub32(dlfix::mul32(block[k], 2), 255);
    }
    int32_t logits[kMaxOutputs] = {};
    if (!run(RnFingerBlock, block, 32, 32, weights, logits)) {
        return 0;
    }
    // Compared in 64 bits: a large margin must not wrap the sum.
    return static_cast<int64_t>(logits[0]) < static_cast<int64_t>(margin) + logits[1] ? 1 : 0;
}

int ml_vgg_inference_qty_RU528_DU616_16(const int32_t* framed, int W, int H, int32_t* area,
                                        const int32_t* weights, int32_t out[4]) {
    if (W != 16 || H != 16) {
        output_log(G3_LOG_ERROR, kTag, kFile, __func__, __LINE__, "input %dx%d, network built for 16x16",
                   W, H);
        return -1;
    }
    int32_t* own = nullptr;
    if (area == nullptr) {
        own = static_cast<int32_t*>(KSCAlloc(static_cast<size_t>(ml_qty_RU528_DU616_area_words),
                                             sizeof(int32_t)));
        if (own == nullptr) {
            return -1;
        }
        area = own;
    }
    int32_t* plane = area;
    // dl_shrink_multiple_padding writes the network's 16 x 16 input into the first 256 area words.
    // run receives the area behind them, so its halves never overwrite this input.
    dl_shrink_multiple_padding(framed, plane, 1, 16, 16, 1);
    int32_t logits[kMaxOutputs] = {};
    const bool done = run(QtyRU528DU616, plane, 16, 16, weights, logits, area + 16 * 16);
    // The area is freed before the softmax, because the logits have already been copied to the
    // stack.
    KSFree(own);
    if (!done) {
        return -1;
    }
    dl_softmax_percent(logits, 4, out);
    // Returns the fourth percentage, which also stays in out[3]; every failure above returns -1
    // instead.
    return out[3];
}

int ml_vgg_inference_qty_DU616_16(const int32_t* framed, int W, int H, int32_t* area,
                                  const int32_t* weights, int32_t out[4]) {
    // The same network, with the same weights and area rules, under a second name.
    return ml_vgg_inference_qty_RU528_DU616_16(framed, W, H, area, weights, out);
}
