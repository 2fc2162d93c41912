/*
 * Runs fixed-point networks described as data tables. For a predictor, kNets gives the layers;
 * run_predictor walks them once to size two working halves, then runs each layer in turn, moving
 * the weight pointer past the words each call reports and reducing the final outputs as the
 * entry's Result says. The public predictors each name one entry. The older 16-by-16 trunk runs on
 * stack buffers. The border generators read a block of input rows, use the caller's scratch as two
 * alternating regions and write generated rows straight below the input rows in the same block.
 * The same-size filters chain three 5 by 5 layers.
 */
#include "ml_model.h"

#include <cstddef>

#include "DeepLearningLib.h"
#include "KernelSysLib.h"
#include "dl_api.h"
#include "dl_fixed.h"
#include "plat_log_linux.h"

namespace {

// Log tag passed to every output_log call in this file.
constexpr const char* kTag = "RIR-ALGOAPI";

// ---- Predictor networks as data ----

enum class Op : uint8_t { End, Conv, PoolFloor, PoolCeil, Flatten, Dense, Relu };

struct Layer {
    Op op;
    int n;  // output channels of a convolution, outputs of a dense layer
};

// Difference: output 1 - output 0; Reversed: output 0 - output 1; Class3:
// 2 when output 2 exceeds both others, else 1 when output 1 exceeds output 0,
// else 0.
enum class Result : uint8_t { Difference, Reversed, First, FirstUpTo768, Class3 };

// Int16 input is read only by the first convolution; every later layer works on int32 planes.
enum class Input : uint8_t { Int32, Int16 };

// The longest list in kNets has 10 layers, so every list ends at an End slot.
constexpr int kMaxLayers = 12;

struct PredictorNet {
    const char* name;
    int c;  // input channels; 0: the caller's C
    int w;  // built-in input size; 0: the caller's W and H
    int h;
    Layer layers[kMaxLayers];
    Result result;
};

constexpr Layer C(int n) { return {Op::Conv, n}; }
constexpr Layer D(int n) { return {Op::Dense, n}; }
constexpr Layer PF{Op::PoolFloor, 0};
constexpr Layer PC{Op::PoolCeil, 0};
constexpr Layer FL{Op::Flatten, 0};
constexpr Layer RL{Op::Relu, 0};

// Indexes kNets, so the enumerators must stay in the same order as the table entries; kNetCount
// sizes the table.
enum Net : uint8_t {
    RU528_50x10_5ch, RU528_50x10, RU528_450, RU528_50x9p, RU528_50x9, RU528_56x8, RU528_50p,
    RU528_27x6, DO523_55x10, DO523_48x11, ZI525_score, ZI525_17x17, RE521_19x19, DU616,
    VU617, DI522_18p, DI522_14p, RA713_51p, RA713_46p, RA713_36p, RA713_35p, RA713_learning,
    RA713_31p_QTY, RA713_48p, G6_31p, G6_31p_dist128, ZU702, RA516_Embedded, VGG6, VGG6_linear,
    VDM_RU528, VDM_57x46, VDM_CROP_116, RA516_int16, RA516_int16_2, QTY_16, kNetCount
};

// Two blocks of two convolutions and a floor pool, then dense to a hidden
// width, ReLU, dense to two outputs: the common form of the predictors.
#define VT_TWO_BLOCKS(a, b, c, d, hidden) \
    { C(a), C(b), PF, C(c), C(d), PF, FL, D(hidden), RL, D(2) }

// Each entry gives channels, built-in width and height, layers and result. For the nets whose
// channel count is 0 (DO523_48x11, DU616, VU617) the caller's C is used; VGG6, VGG6_linear and
// QTY_16 take any W and H.
constexpr PredictorNet kNets[kNetCount] = {
    {"ml_inference_predict_RU528_50x10_5ch", 5, 50, 10, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_inference_predict_RU528_50x10", 3, 50, 10, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_inference_predict_RU528_450", 3, 50, 9, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_vgg_predict_RU528_50x9p", 3, 50, 9, VT_TWO_BLOCKS(8, 8, 16, 16, 32), Result::Difference},
    {"ml_vgg_predict_RU528_50x9", 3, 50, 9, {C(4), C(8), PF, FL, D(16), RL, D(2)}, Result::Difference},
    {"ml_vgg_predict_RU528_56x8", 3, 56, 8, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_vgg_predict_RU528_50p", 3, 50, 50, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_vgg_predict_RU528", 3, 27, 6, {C(2), C(4), C(6), FL, D(16), RL, D(2)}, Result::Difference},
    {"ml_inference_predict_DO523_55x10", 3, 55, 10, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_inference_predict_DO523_48x11", 0, 48, 11, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_vgg_predict_ZI525_score", 3, 50, 13, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_vgg_predict_ZI525_17x17", 3, 17, 17, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_inference_predict_RE521_19x19", 3, 19, 19, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_inference_predict_DU616", 0, 45, 8, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_inference_predict_VU617", 0, 42, 9, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_vgg_predict_DI522_18p", 3, 18, 18, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_vgg_predict_DI522_14p", 3, 14, 14, {C(8), C(16), PF, FL, D(32), RL, D(2)}, Result::Difference},
    {"ml_vgg_predict_RA713_51p", 3, 51, 51, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_vgg_predict_RA713_46p", 3, 46, 46, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_vgg_predict_RA713_36p", 3, 36, 36, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_vgg_predict_RA713_35p", 3, 35, 35, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_vgg_predict_RA713_learning", 2, 51, 51, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_vgg_predict_RA713_31p_QTY", 4, 31, 31, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_vgg_predict_RA713", 3, 48, 48, {C(2), C(4), PC, C(8), C(8), PC, FL, D(16), RL, D(2)}, Result::Difference},
    {"ml_vgg_predict_G6_31p", 3, 31, 31, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_vgg_predict_G6_31p_dist128", 3, 31, 31, VT_TWO_BLOCKS(8, 8, 8, 8, 32), Result::Difference},
    {"ml_vgg_predict_ZU702", 2, 36, 48, {C(8), C(12), PC, C(16), C(16), PC, FL, D(64), RL, D(1)}, Result::First},
    {"ml_vgg_predict_RA516_Embedded", 3, 20, 16, {C(2), PF, C(4), PF, FL, D(8), RL, D(2)}, Result::Difference},
    {"ml_vgg6", 3, 0, 0, VT_TWO_BLOCKS(4, 4, 8, 8, 32), Result::Difference},
    {"ml_vgg6_linear", 2, 0, 0, {C(8), C(8), PF, C(8), C(8), PF, FL, D(8), RL, D(1)}, Result::FirstUpTo768},
    {"ml_inference_predict_VDM_RU528", 1, 120, 25, {C(4), PF, C(8), PF, FL, D(1)}, Result::First},
    // Image classifiers on dense planes.
    {"ml_predict_VDM", 1, 57, 46, {C(4), PF, FL, D(1)}, Result::First},
    {"ml_vgg_predict_528_VDM_crop_116", 1, 116, 20, {C(4), PF, C(8), PF, FL, D(1)}, Result::First},
    {"ml_inference_predict_RA516_int16", 1, 64, 56, {C(4), C(8), PF, C(12), C(16), PF, FL, D(32), RL, D(2)}, Result::Difference},
    {"ml_inference_predict_RA516_int16_2", 1, 56, 56, {C(4), PF, C(8), PF, C(16), PF, C(32), PF, FL, D(2)}, Result::Reversed},
    {"ml_vgg_inference_qty_16", 1, 0, 0, {C(4), PF, C(8), PF, FL, D(32), RL, D(3)}, Result::Class3},
};

#undef VT_TWO_BLOCKS

// Shape of the tensor between two layers: C planes of W by H, or a vector of
// C values (W = H = 1).
struct Shape {
    int c;
    int w;
    int h;
    size_t words() const { return static_cast<size_t>(c) * w * h; }
};

// Convolutions keep the plane size, so only pools shrink it: a 9-wide plane becomes 4 after
// PoolFloor and 5 after PoolCeil. Flatten turns the planes into a vector of c * w * h values; Relu
// and End leave the shape unchanged.
Shape after(const Layer& layer, const Shape& s) {
    switch (layer.op) {
        case Op::Conv: return {layer.n, s.w, s.h};
        case Op::PoolFloor: return {s.c, s.w / 2, s.h / 2};
        case Op::PoolCeil: return {s.c, (s.w + 1) / 2, (s.h + 1) / 2};
        case Op::Flatten: return {static_cast<int>(s.words()), 1, 1};
        case Op::Dense: return {layer.n, 1, 1};
        case Op::Relu:
        case Op::End: break;
    }
    return s;
}

// Runs one predictor. The two working areas A and B share one zeroed block,
// each half large enough for the largest layer output; layers alternate
// between them, the first convolution reading the caller's planes.
int32_t run_predictor(Net id, const void* in, Input kind, int W, int H, int C,
                      const int32_t* weights) {
    const PredictorNet& net = kNets[id];
    // Nets with a built-in size accept only that size: a call of 50 by 9 to RU528_50x10 logs an
    // error and returns 0.
    if (net.w != 0 && (W != net.w || H != net.h)) {
        output_log(G3_LOG_ERROR, kTag, "ml_model.cpp", net.name, __LINE__,
                   "input %dx%d, network built for %dx%d", W, H, net.w, net.h);
        return 0;
    }
    const Shape input{net.c != 0 ? net.c : C, W, H};
    if (input.c < 1 || input.w < 1 || input.h < 1) {
        output_log(G3_LOG_ERROR, kTag, "ml_model.cpp", net.name, __LINE__,
                   "empty input %dx%dx%d", input.c, input.w, input.h);
        return 0;
    }
    // Half is the largest layer output, the input excluded; for RU528_50x10 (3 x 50 x 10) the
    // outputs are 2000, 2000, 500, 1000, 1000, 192, 192, 32 and 2 words, so half is 2000 and the
    // area 4000 words. Starting at 1 keeps the request above zero.
    size_t half = 1;
    Shape s = input;
    for (const Layer& layer : net.layers) {
        if (layer.op == Op::End) {
            break;
        }
        s = after(layer, s);
        if (s.words() > half) {
            half = s.words();
        }
    }
    auto* area = static_cast<int32_t*>(KSCAlloc(2 * half, sizeof(int32_t)));
    if (area == nullptr) {
        output_log(G3_LOG_ERROR, kTag, "ml_model.cpp", net.name, __LINE__,
                   "no memory for %zu words", 2 * half);
        return 0;
    }
    int32_t* cur = nullptr;  // null while the data is still the caller's input
    const int32_t* w = weights;
    s = input;
    for (const Layer& layer : net.layers) {
        if (layer.op == Op::End) {
            break;
        }
        // ReLU runs in place on s.c values, which is the whole tensor only when a dense layer came
        // before it; every RL in kNets follows a D.
        if (layer.op == Op::Relu) {
            dl_vector_relu(cur, s.c);
            continue;
        }
        const Shape o = after(layer, s);
        // The layer writes to the half that does not hold its input; the first layer, whose input
        // is the caller's, writes to the first half.
        int32_t* dst = cur == area ? area + half : area;
        switch (layer.op) {
            case Op::Conv:
                if (cur == nullptr && kind == Input::Int16) {
                    w += dl_rn_forward_propagations_stride1_s16(static_cast<const int16_t*>(in),
                                                                s.w, s.h, dst, w, s.c, o.c);
                } else {
                    const int32_t* src = cur != nullptr ? cur : static_cast<const int32_t*>(in);
                    // The 16-bit form of a network keeps to the stride-1 layer family.
                    w += kind == Input::Int16
                             ? dl_rn_forward_propagations_stride1(src, s.w, s.h, dst, w, s.c, o.c)
                             : dl_rn_forward_propagations(src, s.w, s.h, dst, w, s.c, o.c, 1);
                }
                break;
            case Op::PoolFloor:
            case Op::PoolCeil:
                // The last argument selects the rounding of odd sizes and must agree with after(),
                // which sized the output.
                _dl_max_pools_flexible(cur, s.w, s.h, dst, s.c, layer.op == Op::PoolCeil ? 1 : 0);
                break;
            case Op::Flatten: flatten(cur, s.w, s.h, dst, s.c); break;
            // A dense layer reads s.c inputs: after Flatten that is every value of the flattened
            // planes.
            case Op::Dense: w += dl_rn_full_connect(cur, s.c, dst, w, o.c); break;
            case Op::Relu:
            case Op::End: break;
        }
        cur = dst;
        s = o;
    }
    int32_t answer = 0;
    switch (net.result) {
        case Result::Difference: answer = dlfix::sub32(cur[1], cur[0]); break;
        case Result::Reversed: answer = dlfix::sub32(cur[0], cur[1]); break;
        // Ties fall to the lower class: outputs (5, 5, 5) give 0, and (1, 4, 4) give 1, since
        // output 2 must exceed both others.
        case Result::Class3: answer = cur[2] > cur[0] && cur[2] > cur[1] ? 2 : (cur[1] > cur[0] ? 1 : 0); break;
        case Result::First: answer = cur[0]; break;
        case Result::FirstUpTo768: answer = cur[0] < 0 ? 0 : (cur[0] > 768 ? 768 : cur[0]); break;
    }
    KSFree(area);
    return answer;
}

// C matters only for the nets whose table channel count is 0; the others use their own count and
// ignore it.
int32_t predict(Net id, const int32_t* in, int W, int H, const int32_t* weights, int C = 0) {
    return run_predictor(id, in, Input::Int32, W, H, C, weights);
}

}  // namespace

int32_t ml_inference_predict_RU528_50x10_5ch(const int32_t* in, int W, int H,
                                             const int32_t* weights) {
    return predict(RU528_50x10_5ch, in, W, H, weights);
}
int32_t ml_inference_predict_RU528_50x10(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RU528_50x10, in, W, H, weights);
}
int32_t ml_inference_predict_RU528_450(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RU528_450, in, W, H, weights);
}
// Same net and weights layout as ml_inference_predict_RU528_450.
int32_t ml_vgg_predict_RU528_450(const int32_t* in, int W, int H, const int32_t* weights) {
    return ml_inference_predict_RU528_450(in, W, H, weights);
}
int32_t ml_vgg_predict_RU528_50x9p(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RU528_50x9p, in, W, H, weights);
}
int32_t ml_vgg_predict_RU528_50x9(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RU528_50x9, in, W, H, weights);
}
int32_t ml_vgg_predict_RU528_56x8(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RU528_56x8, in, W, H, weights);
}
int32_t ml_vgg_predict_RU528_50p(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RU528_50p, in, W, H, weights);
}
int32_t ml_vgg_predict_RU528(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RU528_27x6, in, W, H, weights);
}
int32_t ml_inference_predict_DO523_55x10(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(DO523_55x10, in, W, H, weights);
}
int32_t ml_inference_predict_DO523_48x11(const int32_t* in, int W, int H, int C,
                                         const int32_t* weights) {
    return predict(DO523_48x11, in, W, H, weights, C);
}
int32_t ml_vgg_predict_ZI525_score(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(ZI525_score, in, W, H, weights);
}
int32_t ml_vgg_predict_ZI525_17x17(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(ZI525_17x17, in, W, H, weights);
}
int32_t ml_inference_predict_RE521_19x19(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RE521_19x19, in, W, H, weights);
}
int32_t ml_inference_predict_DU616(const int32_t* in, int W, int H, int C,
                                   const int32_t* weights) {
    return predict(DU616, in, W, H, weights, C);
}
// Same DU616 table entry, with 16-bit input planes.
int32_t ml_inference_predict_DU616_neon_s16(const int16_t* in, int W, int H, int C,
                                            const int32_t* weights) {
    return run_predictor(DU616, in, Input::Int16, W, H, C, weights);
}
int32_t ml_inference_predict_VU617(const int32_t* in, int W, int H, int C,
                                   const int32_t* weights) {
    return predict(VU617, in, W, H, weights, C);
}
int32_t ml_vgg_predict_DI522_18p(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(DI522_18p, in, W, H, weights);
}
int32_t ml_vgg_predict_DI522_14p(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(DI522_14p, in, W, H, weights);
}
int32_t ml_vgg_predict_RA713_51p(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RA713_51p, in, W, H, weights);
}
int32_t ml_vgg_predict_RA713_46p(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RA713_46p, in, W, H, weights);
}
int32_t ml_vgg_predict_RA713_36p(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RA713_36p, in, W, H, weights);
}
int32_t ml_vgg_predict_RA713_35p(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RA713_35p, in, W, H, weights);
}
int32_t ml_vgg_predict_RA713_learning(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RA713_learning, in, W, H, weights);
}
int32_t ml_vgg_predict_RA713_31p_QTY(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RA713_31p_QTY, in, W, H, weights);
}
int32_t ml_vgg_predict_RA713(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RA713_48p, in, W, H, weights);
}
int32_t ml_vgg_predict_G6_31p(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(G6_31p, in, W, H, weights);
}
int32_t ml_vgg_predict_G6_31p_dist128(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(G6_31p_dist128, in, W, H, weights);
}
int32_t ml_vgg_predict_ZU702(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(ZU702, in, W, H, weights);
}
int32_t ml_vgg_predict_RA516_Embedded(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RA516_Embedded, in, W, H, weights);
}
int32_t ml_vgg6(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(VGG6, in, W, H, weights);
}
int32_t ml_vgg6_linear(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(VGG6_linear, in, W, H, weights);
}

// ---- Image classifiers ----

int32_t ml_inference_predict_VDM_RU528(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(VDM_RU528, in, W, H, weights);
}

int32_t ml_predict_VDM(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(VDM_57x46, in, W, H, weights);
}

int32_t ml_vgg_predict_528_VDM_crop_116(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(VDM_CROP_116, in, W, H, weights);
}

int32_t ml_inference_predict_RA516_int16(const int32_t* in, int W, int H, const int32_t* weights) {
    return predict(RA516_int16, in, W, H, weights);
}

int32_t ml_inference_predict_RA516_int16_2(const int32_t* in, int W, int H,
                                           const int32_t* weights) {
    return predict(RA516_int16_2, in, W, H, weights);
}

// QTY_16 has no built-in size, so the block's W and H drive the sizing; the result is the class 0,
// 1 or 2.
int ml_vgg_inference_qty_16(const int32_t* block, int W, int H, const int32_t* weights) {
    return predict(QTY_16, block, W, H, weights);
}

namespace {

// The older family's trunk on a 16 by 16 block: valid convolutions shrink it
// 16 -> 14 -> 12, pool to 6, then 6 -> 4 -> 2 and pool to a single position
// of four channels. Returns where the dense layer's weights start.
const int32_t* old_family_trunk(const int32_t* block, const int32_t* weights, int32_t features[4]) {
    // a also holds the 2 x 6 x 6 pool output and the 4 x 2 x 2 output of the last convolution; b
    // also holds the 4 x 4 x 4 output of the third.
    int32_t a[2 * 14 * 14];
    int32_t b[2 * 12 * 12];
    const int32_t* w = weights;
    w += dl_forward_propagations(block, 16, a, w, 1, 2);
    w += dl_forward_propagations(a, 14, b, w, 2, 2);
    dl_max_pools(b, 12, a, 2);
    w += dl_forward_propagations(a, 6, b, w, 2, 4);
    w += dl_forward_propagations(b, 4, a, w, 4, 4);
    // A 2 by 2 pool of the final 2 by 2 planes leaves one value per channel, the four features.
    dl_max_pools(a, 2, features, 4);
    return w;
}

}  // namespace

int mlvgg_inference(const int32_t* block, int32_t* out, const int32_t* weights) {
    int32_t features[4];
    const int32_t* w = old_family_trunk(block, weights, features);
    // Dense 4 -> 2: eight weights, then the two biases at w + 8. The class is 1 only when output 0
    // is strictly larger.
    dl_full_connect(features, 4, out, w, 2, w + 4 * 2);
    return out[1] < out[0] ? 1 : 0;
}

int ml_vgg_inference_qty(const int32_t* block, int32_t* out, const int32_t* weights) {
    int32_t features[4];
    const int32_t* w = old_family_trunk(block, weights, features);
    // Dense 4 -> 3 with the biases at w + 12; the three outputs in out are the result and the
    // return value is always 0.
    dl_full_connect(features, 4, out, w, 3, w + 4 * 3);
    return 0;
}

// ---- Border-row generators ----

namespace {

// Same: framed planes in, dense planes of the interior out. ValidDense and
// ValidFramed: plain planes in (the outer ring is input), the interior's
// values out as dense planes or inside framed planes of the input's size.
enum class Conv : uint8_t { End, Same, ValidDense, ValidFramed };

struct GenLayer {
    Conv kind;
    int n;
};

struct GeneratorNet {
    const char* name;
    int rows;     // R input rows
    int outRows;  // G generated rows
    // Output columns lie between the margins; the columns of the generated rows outside them are
    // not written.
    int margin;   // output columns margin .. W - 1 - margin
    GenLayer layers[8];
};

constexpr GenLayer S(int n) { return {Conv::Same, n}; }
constexpr GenLayer VD(int n) { return {Conv::ValidDense, n}; }
constexpr GenLayer VF(int n) { return {Conv::ValidFramed, n}; }

// Indexes kGenerators, so the order must match its entries.
enum Gen : uint8_t { EDGE_7to3, EDGE_11to5, EDGE_11to5_v1, EDGE_5to1, kGenCount };

// Tracing 7to3 on W columns: framed 1 x (W+2) x 9, then 4 x W x 7, 8 x W x 7 (framed), 12 x (W-2)
// x 5, 16 x (W-2) x 5, and 1 x (W-4) x 3, which is outW = W - 2 * margin by 3 generated rows. The
// other entries end the same way: W - 6 by 5 rows for margin 3, W - 4 by 1 row for the five-to-one
// net.
constexpr GeneratorNet kGenerators[kGenCount] = {
    {"ml_vgg_generate_edge_7to3", 7, 3, 2, {S(4), VF(8), S(12), VF(16), S(1)}},
    {"ml_vgg_generate_edge_11to5", 11, 5, 3, {S(4), VF(8), S(12), VF(16), S(12), VF(8), S(1)}},
    {"ml_vgg_generate_edge_11to5_v1", 11, 5, 3, {S(4), VD(8), VD(12), VF(16), S(1)}},
    // The first layer of the five-to-one net is the standard zero-border
    // convolution, which is a same layer on a framed copy of the rows.
    {"ml_vgg_generate_edge", 5, 1, 2, {S(16), VD(32), VD(1)}},
};

// Planes stored between two layers: c planes of wp by hp.
struct Planes {
    int c;
    int wp;
    int hp;
    size_t words() const { return static_cast<size_t>(c) * wp * hp; }
};

// ValidFramed keeps the stored size, since it writes the interior inside a frame of the input's
// size; Same and the dense valid layers store planes 2 smaller each way.
Planes after(const GenLayer& layer, const Planes& p) {
    if (layer.kind == Conv::ValidFramed) {
        return {layer.n, p.wp, p.hp};
    }
    return {layer.n, p.wp - 2, p.hp - 2};
}

// The scratch holds two regions used in turn: region 0 the framed input and
// the outputs of layers 2, 4 ..., region 1 those of layers 1, 3 ....
void region_sizes(const GeneratorNet& net, int W, size_t sizes[2]) {
    // The framed input is one plane of W + 2 by rows + 2; the caller's scratch must hold sizes[0]
    // + sizes[1] words.
    Planes p{1, W + 2, net.rows + 2};
    sizes[0] = p.words();
    sizes[1] = 0;
    int k = 1;
    for (const GenLayer& layer : net.layers) {
        if (layer.kind == Conv::End) {
            break;
        }
        p = after(layer, p);
        size_t& region = sizes[k % 2];
        if (p.words() > region) {
            region = p.words();
        }
        ++k;
    }
}

void run_generator(Gen id, int32_t* block, int W, const int32_t* weights, int32_t* scratch) {
    const GeneratorNet& net = kGenerators[id];
    // Margin 2 needs W of at least 5 and margin 3 W of at least 7 to leave an output column.
    const int outW = W - 2 * net.margin;
    if (outW < 1) {
        output_log(G3_LOG_ERROR, kTag, "ml_model.cpp", net.name, __LINE__,
                   "block of %d columns leaves no output column", W);
        return;
    }
    size_t sizes[2];
    region_sizes(net, W, sizes);
    int32_t* region[2] = {scratch, scratch + sizes[0]};

    // Framed copy of the input rows.
    Planes p{1, W + 2, net.rows + 2};
    int32_t* cur = region[0];
    // Zeroing the whole framed plane first makes the frame read as zero padding; the input rows
    // are then copied into its interior.
    for (size_t k = 0; k < p.words(); ++k) {
        cur[k] = 0;
    }
    dl_create_multiple_padding(block, cur, 1, W, net.rows, 1);

    const int32_t* w = weights;
    int k = 1;
    for (const GenLayer& layer : net.layers) {
        if (layer.kind == Conv::End) {
            break;
        }
        const Planes o = after(layer, p);
        int32_t* dst = region[k % 2];
        int32_t offsets[9];
        // The offsets depend on the stored width, which shrinks between layers, so they are
        // rebuilt for every layer.
        dl_plain_offsets(offsets, p.wp);
        if (layer.kind == Conv::Same) {
            w += dl_rn_layer_convolution_same_padding(cur, dst, w, p.c, o.c, p.wp, p.hp, offsets);
        } else {
            const bool framed = layer.kind == Conv::ValidFramed;
            if (framed) {
                // Only the interior is written: the frame must read as zero.
                for (size_t i = 0; i < o.words(); ++i) {
                    dst[i] = 0;
                }
            }
            w += dl_rn_layer_convolution_valid_padding(cur, dst, w, p.c, o.c, p.wp, p.hp, offsets,
                                                       framed ? 1 : 0);
        }
        cur = dst;
        p = o;
        ++k;
    }
    // The last layer leaves one dense plane of outW by G.
    for (int r = 0; r < net.outRows; ++r) {
        // The generated rows go straight below the rows that were read, so the block must hold
        // rows + outRows rows of W.
        int32_t* row = block + static_cast<size_t>(net.rows + r) * W + net.margin;
        const int32_t* v = cur + static_cast<size_t>(r) * outW;
        for (int x = 0; x < outW; ++x) {
            // Values are held to at most 255; only the upper bound is applied here.
            row[x] = v[x] > 255 ? 255 : v[x];
        }
    }
}

}  // namespace

void ml_vgg_generate_edge_7to3(int32_t* block, int W, int, const int32_t* weights,
                               int32_t* scratch) {
    run_generator(EDGE_7to3, block, W, weights, scratch);
}

void ml_vgg_generate_edge_11to5(int32_t* block, int W, int, const int32_t* weights,
                                int32_t* scratch) {
    run_generator(EDGE_11to5, block, W, weights, scratch);
}

void ml_vgg_generate_edge_11to5_v1(int32_t* block, int W, int, const int32_t* weights,
                                   int32_t* scratch) {
    run_generator(EDGE_11to5_v1, block, W, weights, scratch);
}

void ml_vgg_generate_edge(int32_t* block, int W, int, const int32_t* weights, int32_t* scratch) {
    run_generator(EDGE_5to1, block, W, weights, scratch);
}

void ml_vgg_generate_edge_2(int32_t* block, int W, int H, const int32_t* weights) {
    // A fixed net: 124 columns by 5 rows in, one row of 120 out.
    constexpr int kW = 124;
    constexpr int kRows = 5;
    if (W != kW || H != kRows) {
        output_log(G3_LOG_ERROR, kTag, "ml_model.cpp", "ml_vgg_generate_edge_2", __LINE__,
                   "block %dx%d, network built for %dx%d", W, H, kW, kRows);
        return;
    }
    // Working planes: 16 of 124 x 5, 33 of 122 x 3, 65 of 120 x 1, and the
    // two input skips.
    constexpr size_t kL1 = 16 * kW * kRows;
    constexpr size_t kL2 = 33 * (kW - 2) * 3;
    constexpr size_t kL3 = 65 * (kW - 4);
    constexpr size_t kSkip1 = (kW - 2) * 3;
    constexpr size_t kSkip2 = kW - 4;
    auto* area = static_cast<int32_t*>(KSCAlloc(kL1 + kL2 + kL3 + kSkip1 + kSkip2, sizeof(int32_t)));
    if (area == nullptr) {
        output_log(G3_LOG_ERROR, kTag, "ml_model.cpp", "ml_vgg_generate_edge_2", __LINE__,
                   "no memory for the working planes");
        return;
    }
    int32_t* l1 = area;
    int32_t* l2 = l1 + kL1;
    int32_t* l3 = l2 + kL2;
    int32_t* skip1 = l3 + kL3;
    int32_t* skip2 = skip1 + kSkip1;
    const int32_t* w = weights;
    // Same-size first layer (16 x 124 x 5), then a valid layer down to 32 x 122 x 3.
    w += dl_rn_forward_propagations(block, kW, kRows, l1, w, 1, 16, 1);
    w += dl_rn_forward_propagations_flexible_padding(l1, kW, kRows, l2, w, 16, 32, 1, 0);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < kW - 2; ++x) {
            // The skip is the input under the centre of each 3 by 3 window of the valid layer:
            // rows 2..4, columns 1..122, matching the layer's 122 by 3 output.
            skip1[y * (kW - 2) + x] = block[(2 + y) * kW + 1 + x];
        }
    }
    merge_layer(l2, skip1, kW - 2, 3, 32, 1);
    w += dl_rn_forward_propagations_flexible_padding(l2, kW - 2, 3, l3, w, 33, 64, 1, 0);
    for (int x = 0; x < kW - 4; ++x) {
        // Second skip: row 4, columns 2..121, aligned with the 120 by 1 output of the third layer.
        skip2[x] = block[4 * kW + 2 + x];
    }
    merge_layer(l3, skip2, kW - 4, 1, 64, 1);
    // A 1 x 1 convolution over the 65 channels: 65 weights, then the bias.
    int32_t* out = block + 5 * kW + 2;
    for (int x = 0; x < kW - 4; ++x) {
        // Accumulating as unsigned keeps any overflow a defined wrap-around, turned back into
        // int32 by wrap32.
        uint32_t acc = dlfix::u32(dlfix::bias_term(w[65]));
        for (int c = 0; c < 65; ++c) {
            acc += dlfix::u32(l3[c * (kW - 4) + x]) * dlfix::u32(w[c]);
        }
        const int32_t v = dlfix::relu_round16(dlfix::wrap32(acc));
        out[x] = v > 255 ? 255 : v;
    }
    KSFree(area);
}

// ---- Same-size image filters ----

void ml_predict_SuperResolution(const int32_t* in, int32_t* out, int W, int H,
                                const int32_t* weights) {
    if (W < 1 || H < 1) {
        return;
    }
    const size_t plane = static_cast<size_t>(W) * H;
    // Twelve planes: 4 for the first layer's output and 8 for the second's.
    auto* area = static_cast<int32_t*>(KSCAlloc(12 * plane, sizeof(int32_t)));
    if (area == nullptr) {
        output_log(G3_LOG_ERROR, kTag, "ml_model.cpp", "ml_predict_SuperResolution", __LINE__,
                   "no memory for the working planes; image passed through");
        // Without working memory the input is copied to out unchanged, so out always receives a
        // full image.
        for (size_t k = 0; k < plane; ++k) {
            out[k] = in[k];
        }
        return;
    }
    int32_t* a = area;              // 4 planes
    int32_t* b = area + 4 * plane;  // 8 planes
    const int32_t* w = weights;
    w += dl_rn_forward_propagations_kernal_5(in, W, H, a, w, 1, 4, 1);
    w += dl_rn_forward_propagations_kernal_5(a, W, H, b, w, 4, 8, 1);
    // The last layer writes straight into out: one plane of W by H, the same size as the input.
    dl_rn_forward_propagations_kernal_5(b, W, H, out, w, 8, 1, 1);
    KSFree(area);
}

void ml_generate_WettoNormal(const int32_t* in, int32_t* out, int W, int H,
                             const int32_t* weights) {
    // Same 1 -> 4 -> 8 -> 1 chain of 5 by 5 layers; only the caller's weights differ.
    ml_predict_SuperResolution(in, out, W, H, weights);
}
