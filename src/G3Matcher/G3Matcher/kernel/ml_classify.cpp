/*
 * Carries out the classifiers declared in ml_classify.h as fixed chains of dl_api layers. Each
 * layer call returns how many weight words it used, and the chain moves its weight cursor on by
 * that count, so the weight run must be laid out in call order. The workspace networks ping-pong
 * between areas A and B of one model workspace. The dense-plane networks carve a KSCAlloc area
 * into consecutive buffers and free it before returning. The public wrappers check sizes, log
 * through output_log and answer -1 or 0 when they cannot run.
 */
#include "ml_classify.h"

#include <cstring>

#include "DeepLearningLib.h"
#include "KernelSysLib.h"
#include "dl_api.h"
#include "dl_fixed.h"
#include "plat_log_linux.h"

namespace {

constexpr const char* kTag = "RIR-ALGOAPI";
// The one size the workspace networks are built for: (108 + 2) * (20 + 2) = 2420 words, which is
// ML_RN_INPUT_WORDS.
constexpr int kRnW = 108;
constexpr int kRnH = 20;

// Words for c planes with a one-element frame; for example 4 planes of 108 by 20 take 4 * 110 * 22
// = 9680.
size_t framed_words(int c, int w, int h) { return static_cast<size_t>(c) * (w + 2) * (h + 2); }
size_t dense_words(int c, int w, int h) { return static_cast<size_t>(c) * w * h; }
// Output side of a stride-2 layer: 27 becomes 14 and 5 becomes 3.
int ceil_half(int v) { return (v + 1) / 2; }

void clear(int32_t* p, size_t words) { std::memset(p, 0, words * sizeof(int32_t)); }

// a += b word by word with 32-bit wrap-around (the residual connections).
void add_into(int32_t* a, const int32_t* b, size_t words) {
    for (size_t i = 0; i < words; ++i) {
        a[i] = dlfix::add32(a[i], b[i]);
    }
}

void trace_size(const char* function, int W, int H, int w, int h) {
    // __LINE__ is the line of this helper, not the caller's; the caller is known only by the
    // function name passed in.
    output_log(G3_LOG_ERROR, kTag, "ml_classify.cpp", function, __LINE__,
               "input %dx%d, network built for %dx%d", W, H, w, h);
}

void trace_memory(const char* function, size_t words) {
    output_log(G3_LOG_ERROR, kTag, "ml_classify.cpp", function, __LINE__,
               "no memory for %zu words", words);
}

// A chain of framed layers: each writes into a cleared output area so that
// its frame reads zero.
struct FramedChain {
    // Weight cursor, moved on by every conv and dense call; reordering the calls misreads every
    // later layer.
    const int32_t* w;

    // src: c planes of W by H (framed); dst receives n planes of ceil(W/s) by
    // ceil(H/s) (framed).
    void conv(const int32_t* src, int W, int H, int c, int32_t* dst, int n, int stride) {
        // Only stride 2 shrinks the cleared size; any other stride clears an output the size of
        // the input.
        clear(dst, framed_words(n, stride == 2 ? ceil_half(W) : W, stride == 2 ? ceil_half(H) : H));
        w += dl_rn_layer_convolution_typical_mxn(src, W, H, dst, w, c, n, stride);
    }
    // A stride-1 layer of c channels whose output receives its input back.
    void residual(const int32_t* src, int W, int H, int c, int32_t* dst) {
        conv(src, W, H, c, dst, c, 1);
        // The sum covers the frames too, so they stay zero only while both inputs' frames are
        // zero.
        add_into(dst, src, framed_words(c, W, H));
    }
    void dense(const int32_t* in, int n_in, int32_t* out, int n_out) {
        w += dl_rn_full_connect(in, n_in, out, w, n_out);
    }
};

// The first stages shared by both palm networks: 1 -> 4 (108 by 20), 4 -> 8
// stride 2 (54 by 10) with a residual layer, 8 -> 16 stride 2 (27 by 5) with
// a residual layer, a ceil pool to 14 by 3 and the flattening to 672 values;
// then dense 672 -> 32, ReLU, dense 32 -> 2 into logits.
void palm_typical(int32_t* workspace, const int32_t* weights, int32_t logits[2]) {
    // A and B alternate as source and destination so no layer writes over its own input: 2420 + 2
    // * 19360 = 41140 = ML_RN_WORKSPACE_WORDS, and the largest output, 4 framed planes of 108 by
    // 20 (9680 words), fits one area.
    const int32_t* in = workspace;
    int32_t* A = workspace + ML_RN_INPUT_WORDS;
    int32_t* B = A + ML_RN_AREA_WORDS;
    FramedChain net{weights};
    net.conv(in, kRnW, kRnH, 1, A, 4, 1);
    net.conv(A, kRnW, kRnH, 4, B, 8, 2);
    net.residual(B, 54, 10, 8, A);
    net.conv(A, 54, 10, 8, B, 16, 2);
    net.residual(B, 27, 5, 16, A);
    // The pool writes framed 14 by 3 planes (16 * 16 * 5 = 1280 words), so their frame is cleared
    // first; 27 by 5 pooled with rounding up gives 14 by 3, and 16 * 14 * 3 = 672 values.
    clear(B, framed_words(16, 14, 3));
    dl_max_pool_typical(A, 27, 5, 16, B);
    flatten_typical_type2(B, 14, 3, A, 16);
    net.dense(A, 672, B, 32);
    dl_vector_relu(B, 32);
    // The return of the last dense call is not needed because no layer follows.
    net.dense(B, 32, logits, 2);
}

// Runs a residual network on a new workspace of the plane; false (nothing
// run) for another size or no memory.
template <typename Run>
bool on_workspace(const char* function, const int32_t* plane, int W, int H, Run&& run) {
    // The size is checked before any allocation; the callers preset their result to -1 and ignore
    // the returned flag, so a refusal shows only as that -1.
    if (W != kRnW || H != kRnH) {
        trace_size(function, W, H, kRnW, kRnH);
        return false;
    }
    int32_t* workspace = ml_rn_mdl_typical_init(plane, W, H);
    if (workspace == nullptr) {
        trace_memory(function, ML_RN_WORKSPACE_WORDS);
        return false;
    }
    run(workspace);
    ml_rn_mdl_typical_uninit(workspace);
    return true;
}

// ---- Residual family on dense planes ----

struct DenseRnShape {
    const char* name;
    // Number of input planes the first layer reads; w and h are the sizes the network is built
    // for.
    int c;  // input planes
    int w;
    int h;
};

// The names are only the log text for size and memory failures.
constexpr DenseRnShape k2C{"ml_rn_inference_typical_palm_general2C", 2, 108, 20};
constexpr DenseRnShape k1C{"ml_rn_inference_typical_palm_general1C", 1, 108, 20};
constexpr DenseRnShape kVU617{"ml_rn_inference_typical_palm_VU617", 1, 132, 32};

// C -> 4; 4 -> 8 stride 2 plus 8 -> 8 with the stride-2 output added; 8 ->
// 16 stride 2 plus 16 -> 16 likewise; floor pool, flatten, dense -> 32,
// ReLU, dense -> 2, softmax percentages. Returns output 0 - output 1; false
// when the working area cannot be had.
bool palm_dense(const DenseRnShape& s, const int32_t* planes, const int32_t* weights,
                int32_t out[2], int32_t* difference) {
    // For 108 by 20: w2 by h2 is 54 by 10 and w4 by h4 is 27 by 5, so n1 = 8640, n2 = 4320, n4 =
    // 2160 and total = 8640 + 8640 + 4320 + 2 = 21602 words.
    const int w2 = ceil_half(s.w), h2 = ceil_half(s.h);
    const int w4 = ceil_half(w2), h4 = ceil_half(h2);
    const size_t n1 = dense_words(4, s.w, s.h);
    const size_t n2 = dense_words(8, w2, h2);
    const size_t n4 = dense_words(16, w4, h4);
    const size_t total = n1 + 2 * n2 + 2 * n4 + 2;
    auto* area = static_cast<int32_t*>(KSCAlloc(total, sizeof(int32_t)));
    if (area == nullptr) {
        trace_memory(s.name, total);
        return false;
    }
    // Consecutive buffers: x1, then x2 and x3 of n2 words each, x4 and x5 of n4 words each, then
    // two logits.
    int32_t* x1 = area;
    int32_t* x2 = x1 + n1;
    int32_t* x3 = x2 + n2;
    int32_t* x4 = x3 + n2;
    int32_t* x5 = x4 + n4;
    int32_t* logits = x5 + n4;
    const int32_t* w = weights;
    w += dl_rn_forward_propagations(planes, s.w, s.h, x1, w, s.c, 4, 1);
    w += dl_rn_forward_propagations(x1, s.w, s.h, x2, w, 4, 8, 2);
    w += dl_rn_forward_propagations(x2, w2, h2, x3, w, 8, 8, 1);
    // x3 receives x2 back, the residual step; x4 and x5 below are handled the same way.
    add_into(x3, x2, n2);
    w += dl_rn_forward_propagations(x3, w2, h2, x4, w, 8, 16, 2);
    w += dl_rn_forward_propagations(x4, w4, h4, x5, w, 16, 16, 1);
    add_into(x5, x4, n4);
    // x1 is no longer needed and takes the pooled planes. The flattened length uses floor halving:
    // 27 by 5 becomes 13 by 2, giving 16 * 13 * 2 = 416 inputs; for VU617, 33 by 8 becomes 16 by
    // 4, giving 1024.
    _dl_max_pools_flexible(x5, w4, h4, x1, 16, 0);
    const int flat = 16 * (w4 / 2) * (h4 / 2);
    flatten(x1, w4 / 2, h4 / 2, x2, 16);
    // x3 is reused for the 32 hidden values once the residual sum has been flattened.
    w += dl_rn_full_connect(x2, flat, x3, w, 32);
    dl_vector_relu(x3, 32);
    dl_rn_full_connect(x3, 32, logits, w, 2);
    dl_softmax_percent(logits, 2, out);
    *difference = dlfix::sub32(logits[0], logits[1]);
    // The logits and their difference are already copied out, so freeing the area here is the last
    // use of it.
    KSFree(area);
    return true;
}

// The softmax difference is computed and discarded; only out[1] against the threshold decides the
// class.
int palm_dense_decision(const DenseRnShape& s, const int32_t* planes, int W, int H,
                        const int32_t* weights, int32_t out[2], int threshold) {
    if (W != s.w || H != s.h) {
        trace_size(s.name, W, H, s.w, s.h);
        return -1;
    }
    int32_t difference = 0;
    if (!palm_dense(s, planes, weights, out, &difference)) {
        return -1;
    }
    return out[1] < threshold ? 1 : 0;
}

int32_t palm_dense_difference(const DenseRnShape& s, const int32_t* planes,
                              const int32_t* weights, int32_t out[2]) {
    int32_t difference = 0;
    // No size check here; a failed allocation answers 0, which cannot be told apart from a true
    // difference of 0.
    return palm_dense(s, planes, weights, out, &difference) ? difference : 0;
}

// ---- Water ----

// 2 -> 4 stride 2, 4 -> 8 stride 2, flatten, dense -> 16, ReLU, dense -> 2.
int water(const char* name, const int32_t* planes, int W, int H, int w0, int h0,
          const int32_t* weights, int32_t out[2]) {
    if (W != w0 || H != h0) {
        trace_size(name, W, H, w0, h0);
        return -1;
    }
    // For 108 by 20: 54 by 10 then 27 by 5, so n1 = 2160, n2 = 1080 and total = 2160 + 2160 + 16 +
    // 2 = 4338 words.
    const int w2 = ceil_half(W), h2 = ceil_half(H);
    const int w4 = ceil_half(w2), h4 = ceil_half(h2);
    const size_t n1 = dense_words(4, w2, h2);
    const size_t n2 = dense_words(8, w4, h4);
    const size_t total = n1 + 2 * n2 + 16 + 2;
    auto* area = static_cast<int32_t*>(KSCAlloc(total, sizeof(int32_t)));
    if (area == nullptr) {
        trace_memory(name, total);
        return -1;
    }
    int32_t* x1 = area;
    int32_t* x2 = x1 + n1;
    int32_t* flat = x2 + n2;
    int32_t* hidden = flat + n2;
    int32_t* logits = hidden + 16;
    const int32_t* w = weights;
    w += dl_rn_forward_propagations(planes, W, H, x1, w, 2, 4, 2);
    w += dl_rn_forward_propagations(x1, w2, h2, x2, w, 4, 8, 2);
    flatten(x2, w4, h4, flat, 8);
    // The flattened vector holds exactly n2 = 8 * w4 * h4 values, so n2 is the dense layer's input
    // length.
    w += dl_rn_full_connect(flat, static_cast<int>(n2), hidden, w, 16);
    dl_vector_relu(hidden, 16);
    dl_rn_full_connect(hidden, 16, logits, w, 2);
    dl_softmax_percent(logits, 2, out);
    // Both logits are judged against this floor. For example, o0 = o1 = -70000: o1 is not above
    // max(o0, -65535) and o0 is not above -65535, so -1 is returned even though the percentages
    // have already been written.
    constexpr int32_t kFloor = -65535;
    // The logits are copied because the area holding them is freed before the decision.
    const int32_t o0 = logits[0];
    const int32_t o1 = logits[1];
    KSFree(area);
    if (o1 > (o0 > kFloor ? o0 : kFloor)) {
        return 1;
    }
    return o0 > kFloor ? 0 : -1;
}

// ---- 16 by 16 block nets ----

// conv 1 -> c1 on the framed block, ceil pool to 8 by 8, optionally conv
// c1 -> 8, flatten (512), dense -> 4, softmax percentages.
int32_t qty16(const int32_t* framedBlock, int32_t* work, const int32_t* weights, int c1,
              bool second, int32_t out[4]) {
    // Layout: c1 framed 16 by 16 planes, c1 framed 8 by 8 pooled planes, then (only with the
    // second conv) 8 framed 8 by 8 planes, then 512 flattened values and 4 logits. c1 = 8 without
    // the second conv needs 2592 + 800 + 512 + 4 = 3908 words, which is ML_QTY16_WORK_WORDS.
    int32_t* conv1 = work;
    int32_t* pooled = conv1 + framed_words(c1, 16, 16);
    int32_t* conv2 = pooled + framed_words(c1, 8, 8);
    FramedChain net{weights};
    net.conv(framedBlock, 16, 16, 1, conv1, c1, 1);
    clear(pooled, framed_words(c1, 8, 8));
    dl_max_pool_typical(conv1, 16, 16, c1, pooled);
    const int32_t* last = pooled;
    int channels = c1;
    if (second) {
        net.conv(pooled, 8, 8, c1, conv2, 8, 1);
        last = conv2;
        channels = 8;
    }
    // Without the second conv the flattened vector starts where conv2 would have been.
    int32_t* flat = conv2 + (second ? framed_words(8, 8, 8) : 0);
    // The flattened length is 512 in both uses: 8 * 8 * 8 with c1 = 8 alone, or after the second
    // conv's 8 channels when c1 = 4.
    flatten_typical(last, 8, 8, flat, channels);
    int32_t* logits = flat + 512;
    net.dense(flat, 512, logits, 4);
    dl_softmax_percent(logits, 4, out);
    return out[3];
}

// Placeholder scales of the integer fake-finger net, one per output channel
// of its four convolutions (4, 8, 12, 16). The trained scales are model data
// that this build does not carry; 1/64 lies in their documented range and
// is exact in single precision.
constexpr float kInt8Scale = 1.0f / 64.0f;
// Forty scales; the convolutions below take them at offsets 0, 4, 12 and 24.
constexpr int kInt8Channels = 4 + 8 + 12 + 16;
struct Int8Scales {
    float s[kInt8Channels];
};
// Built at compile time, so the table costs no start-up work.
constexpr Int8Scales make_int8_scales() {
    Int8Scales t{};
    for (float& v : t.s) {
        v = kInt8Scale;
    }
    return t;
}
constexpr Int8Scales kRa516Scales = make_int8_scales();

}  // namespace

// ---- Residual workspace ----

int32_t* ml_rn_mdl_typical_init(const int32_t* plane, int W, int H) {
    // Any size whose framed plane fits the 2420-word input slot is accepted here; only
    // on_workspace restricts it to 108 by 20.
    if (plane == nullptr || W < 1 || H < 1 || framed_words(1, W, H) > ML_RN_INPUT_WORDS) {
        return nullptr;
    }
    auto* workspace = static_cast<int32_t*>(KSCAlloc(ML_RN_WORKSPACE_WORDS, sizeof(int32_t)));
    if (workspace != nullptr) {
        // Only interiors are written, so the frame and the areas rely on the zeroed allocation.
        ml_rn_create_multiple_padding(plane, workspace, 1, W, H);
    }
    return workspace;
}

void ml_rn_mdl_typical_uninit(int32_t* workspace) { KSFree(workspace); }

void ml_rn_create_multiple_padding(const int32_t* src, int32_t* dst, int C, int W, int H) {
    dl_create_multiple_padding(src, dst, C, W, H, 1);
}

// Every layer has stride 2: 108 by 20, then 54 by 10, 27 by 5, 14 by 3 and 7 by 2; 32 * 7 * 2 =
// 448 flattened values.
int ml_rn_inference_typical_six_classes_616(int32_t* workspace, int, int, const int32_t* weights) {
    const int32_t* in = workspace;
    int32_t* A = workspace + ML_RN_INPUT_WORDS;
    int32_t* B = A + ML_RN_AREA_WORDS;
    FramedChain net{weights};
    net.conv(in, kRnW, kRnH, 1, A, 4, 2);   // 54 by 10
    net.conv(A, 54, 10, 4, B, 8, 2);        // 27 by 5
    net.residual(B, 27, 5, 8, A);
    net.conv(A, 27, 5, 8, B, 16, 2);        // 14 by 3
    net.residual(B, 14, 3, 16, A);
    net.conv(A, 14, 3, 16, B, 32, 2);       // 7 by 2
    // Exactly the flattened length is cleared, in area A, which the flattening overwrites.
    clear(A, 448);
    flatten_typical_type2(B, 7, 2, A, 32);
    net.dense(A, 448, B, 128);
    dl_vector_relu(B, 128);
    int32_t out[6];
    net.dense(B, 128, out, 6);
    int best = -1;
    for (int k = 0; k < 6; ++k) {
        // Strict comparison keeps the lower index on a tie; outputs at or below 0 never win.
        if (out[k] > 0 && (best < 0 || out[k] > out[best])) {
            best = k;
        }
    }
    return best;
}

int32_t ml_rn_inference_typical_palm_616(int32_t* workspace, int, int, const int32_t* weights) {
    int32_t logits[2];
    palm_typical(workspace, weights, logits);
    // The difference wraps in 32 bits instead of overflowing.
    return dlfix::sub32(logits[0], logits[1]);
}

int32_t ml_rn_inference_typical_palm_general(int32_t* workspace, int, int, const int32_t* weights,
                                             int32_t out[2]) {
    int32_t logits[2];
    palm_typical(workspace, weights, logits);
    dl_softmax_percent(logits, 2, out);
    return dlfix::sub32(logits[0], logits[1]);
}

int ml_image_type_six_classes_616(const int32_t* plane, int W, int H, const int32_t* weights) {
    int result = -1;
    on_workspace(__func__, plane, W, H, [&](int32_t* ws) {
        result = ml_rn_inference_typical_six_classes_616(ws, W, H, weights);
    });
    return result;
}

int ml_palm_touch_616(const int32_t* plane, int W, int H, const int32_t* weights) {
    int result = -1;
    on_workspace(__func__, plane, W, H, [&](int32_t* ws) {
        // A difference of exactly 0 counts as 1.
        result = ml_rn_inference_typical_palm_616(ws, W, H, weights) >= 0 ? 1 : 0;
    });
    return result;
}

int ml_palm_touch_general(const int32_t* plane, int W, int H, const int32_t* weights,
                          int32_t out[2], int threshold) {
    int result = -1;
    on_workspace(__func__, plane, W, H, [&](int32_t* ws) {
        // The returned difference is discarded; the percentages written into out decide.
        ml_rn_inference_typical_palm_general(ws, W, H, weights, out);
        result = out[1] < threshold ? 1 : 0;
    });
    return result;
}

// ---- Residual family on dense planes ----

int32_t ml_rn_inference_typical_palm_general2C(const int32_t* planes, int, int,
                                               const int32_t* weights, int32_t out[2]) {
    return palm_dense_difference(k2C, planes, weights, out);
}

int32_t ml_rn_inference_typical_palm_general1C(const int32_t* planes, int, int,
                                               const int32_t* weights, int32_t out[2]) {
    return palm_dense_difference(k1C, planes, weights, out);
}

int32_t ml_rn_inference_typical_palm_VU617(const int32_t* planes, int, int,
                                           const int32_t* weights, int32_t out[2]) {
    return palm_dense_difference(kVU617, planes, weights, out);
}

int ml_palm_touch_general2C(const int32_t* planes, int W, int H, const int32_t* weights,
                            int32_t out[2], int threshold) {
    return palm_dense_decision(k2C, planes, W, H, weights, out, threshold);
}

int ml_palm_touch_general1C(const int32_t* planes, int W, int H, const int32_t* weights,
                            int32_t out[2], int threshold) {
    return palm_dense_decision(k1C, planes, W, H, weights, out, threshold);
}

int ml_palm_touch_VU617(const int32_t* planes, int W, int H, const int32_t* weights,
                        int32_t out[2], int threshold) {
    return palm_dense_decision(kVU617, planes, W, H, weights, out, threshold);
}

// ---- Water ----

int ml_inference_water_detect(const int32_t* planes, int W, int H, const int32_t* weights,
                              int32_t out[2]) {
    return water(__func__, planes, W, H, 108, 20, weights, out);
}

int ml_inference_water_detect_617(const int32_t* planes, int W, int H, const int32_t* weights,
                                  int32_t out[2]) {
    return water(__func__, planes, W, H, 132, 32, weights, out);
}

// ---- Block classifiers ----

int ml_vgg_inference_qty_32(const int32_t* framedBlock, int W, int H, int32_t* work,
                            const int32_t* weights) {
    if (W != 32 || H != 32) {
        trace_size(__func__, W, H, 32, 32);
        return -1;
    }
    // Layout: 4 framed 34 by 34 planes (4624 words), 4 framed 18 by 18 pooled planes (1296 words),
    // 1024 flattened values, then heads A (2) and B (3), matching ML_QTY32_WORK_WORDS.
    int32_t* conv = work;
    int32_t* pooled = conv + framed_words(4, 32, 32);
    int32_t* flat = pooled + framed_words(4, 16, 16);
    int32_t* headA = flat + 1024;
    int32_t* headB = headA + 2;
    FramedChain net{weights};
    net.conv(framedBlock, 32, 32, 1, conv, 4, 1);
    clear(pooled, framed_words(4, 16, 16));
    dl_max_pool_typical(conv, 32, 32, 4, pooled);
    flatten_typical(pooled, 16, 16, flat, 4);
    net.dense(flat, 1024, headA, 2);
    // Head B reads the same flattened vector; its weights follow head A's in the run.
    net.dense(flat, 1024, headB, 3);
    if (headA[0] > headA[1]) {
        return 0;
    }
    int best = 0;
    // Strict comparison: on a tie the earlier output of head B is kept.
    for (int k = 1; k < 3; ++k) {
        if (headB[k] > headB[best]) {
            best = k;
        }
    }
    return best + 1;
}

int32_t ml_vgg_inference_qty_RU528_DU616_16(const int32_t* framedBlock, int, int, int32_t* work,
                                            const int32_t* weights, int32_t out[4]) {
    return qty16(framedBlock, work, weights, 4, true, out);
}

int32_t ml_vgg_inference_qty_DU616_16(const int32_t* framedBlock, int W, int H, int32_t* work,
                                      const int32_t* weights, int32_t out[4]) {
    // Same network and weights as the RU528_DU616 form.
    return ml_vgg_inference_qty_RU528_DU616_16(framedBlock, W, H, work, weights, out);
}

int32_t ml_vgg_inference_qty_RU528_16(const int32_t* framedBlock, int, int, int32_t* work,
                                      const int32_t* weights, int32_t out[4]) {
    // Eight first-layer channels and no second convolution.
    return qty16(framedBlock, work, weights, 8, false, out);
}

int ml_rn_is_finger_block(int32_t* block, int margin, const int32_t* weights) {
    for (int i = 0; i < 32 * 32; ++i) {
        // In place, so the caller's block is changed: 0 becomes -255 and 255 becomes 255.
        block[i] = dlfix::sub32(dlfix::mul32(block[i], 2), 255);
    }
    // Stack buffers sized for the built-in sizes: stride 2 to 16 by 16, pool to 8 by 8, stride 2
    // to 4 by 4, stride 2 to 2 by 2, stride 2 to 1 by 1 with 32 channels feeding the dense layer.
    int32_t l1[4 * 16 * 16];
    int32_t pooled[4 * 8 * 8];
    int32_t l2[8 * 4 * 4];
    int32_t l3[8 * 4 * 4];
    int32_t l4[16 * 2 * 2];
    int32_t l5[16 * 2 * 2];
    int32_t l6[32];
    int32_t hidden[128];
    int32_t logits[2];
    const int32_t* w = weights;
    w += dl_rn_forward_propagations(block, 32, 32, l1, w, 1, 4, 2);
    _dl_max_pools_flexible(l1, 16, 16, pooled, 4, 0);
    w += dl_rn_forward_propagations(pooled, 8, 8, l2, w, 4, 8, 2);
    w += dl_rn_forward_propagations(l2, 4, 4, l3, w, 8, 8, 1);
    add_into(l3, l2, sizeof(l3) / sizeof(l3[0]));
    w += dl_rn_forward_propagations(l3, 4, 4, l4, w, 8, 16, 2);
    w += dl_rn_forward_propagations(l4, 2, 2, l5, w, 16, 16, 1);
    add_into(l5, l4, sizeof(l5) / sizeof(l5[0]));
    w += dl_rn_forward_propagations(l5, 2, 2, l6, w, 16, 32, 2);
    w += dl_rn_full_connect(l6, 32, hidden, w, 128);
    dl_vector_relu(hidden, 128);
    dl_rn_full_connect(hidden, 128, logits, w, 2);
    // In 64 bits: a large margin must not wrap the sum.
    return static_cast<int64_t>(logits[0]) < static_cast<int64_t>(margin) + logits[1] ? 1 : 0;
}

// ---- Fake finger, integer form ----

int32_t ml_inference_predict_RA516_int8(const int32_t* in, int W, int H, const int32_t* weights) {
    constexpr int kW = 64;
    constexpr int kH = 56;
    if (W != kW || H != kH) {
        trace_size(__func__, W, H, kW, kH);
        return 0;
    }
    // n1 = 14336 and n2 = 28672, so total = 14336 + 28672 + 34 = 43042 words.
    const size_t n1 = dense_words(4, kW, kH);
    const size_t n2 = dense_words(8, kW, kH);
    const size_t total = n1 + n2 + 32 + 2;
    auto* area = static_cast<int32_t*>(KSCAlloc(total, sizeof(int32_t)));
    if (area == nullptr) {
        trace_memory(__func__, total);
        return 0;
    }
    // a later holds 8 pooled 32 by 28 planes (7168 words), then 16 such planes (14336 = n1); b
    // later holds 12 planes of 32 by 28 (10752 words), then the pooled 16 by 14 planes.
    int32_t* a = area;       // 4 and 16 channels
    int32_t* b = area + n1;  // 8 and 12 channels, then the flattened vector
    int32_t* hidden = b + n2;
    int32_t* logits = hidden + 32;
    const float* scales = kRa516Scales.s;
    const int32_t* w = weights;
    w += dl_rn_forward_propagations_uint8(in, kW, kH, a, w, 1, 4, 1, scales);
    w += dl_rn_forward_propagations_uint8(a, kW, kH, b, w, 4, 8, 1, scales + 4);
    _dl_max_pools_flexible(b, kW, kH, a, 8, 0);  // 32 by 28
    w += dl_rn_forward_propagations_uint8(a, 32, 28, b, w, 8, 12, 1, scales + 12);
    w += dl_rn_forward_propagations_uint8(b, 32, 28, a, w, 12, 16, 1, scales + 24);
    _dl_max_pools_flexible(a, 32, 28, b, 16, 0);  // 16 by 14
    // 16 * 16 * 14 = 3584, the first dense layer's input length.
    flatten(b, 16, 14, a, 16);
    w += dl_rn_full_connect_int8(a, 3584, hidden, w, 32, 0);
    for (int i = 0; i < 32; ++i) {
        // ReLU fused with a right shift by 11 before the second dense layer.
        hidden[i] = hidden[i] < 0 ? 0 : hidden[i] >> 11;
    }
    dl_rn_full_connect_int8(hidden, 32, logits, w, 2, 0);
    // Both refusals above answer 0, the same as equal logits.
    const int32_t result = dlfix::sub32(logits[1], logits[0]);
    KSFree(area);
    return result;
}
