/*
 * Runs the convolution layers of an integer network: each output channel starts from its bias,
 * adds each input channel's kernel sum in wrapping 32-bit arithmetic, then passes through an
 * activation. A Window tells how taps read an input plane, with anything outside its readable area
 * counting as zero; an OutGrid tells where results land, in dense planes or in the interiors of
 * framed planes. window_sum, accumulate_window, window_channel and window_layer build on one
 * another in that order. Weight runs hold n_out kernels of n_in * taps words, then n_out biases.
 * Padding helpers move planes between dense and framed layouts.
 */
#include "dl_api.h"

#include <cmath>
#include <cstring>

#include "KernelSysLib.h"
#include "dl_fixed.h"

using dlfix::add32;
using dlfix::u32;
using dlfix::wrap32;

namespace {

// Gives the number of output positions along one axis, and 0 for an empty axis; for example a = 7,
// b = 2 gives (7 + 1) / 2 = 4. b is at least 1 here, because callers pass strides through
// sane_stride first.
int ceil_div(int a, int b) { return a <= 0 ? 0 : (a + b - 1) / b; }

// Strides below 1 have no meaning; treat them as 1 rather than divide by zero.
int sane_stride(int stride) { return stride < 1 ? 1 : stride; }

// ReluRound and LinearRound go through the dlfix helpers; ReluPlain only clamps negatives to 0 and
// is used by the uint8 family, whose channel sums are already scaled.
enum class Act { ReluRound, LinearRound, ReluPlain };

int32_t activate(Act act, int32_t acc) {
    switch (act) {
        case Act::ReluRound: return dlfix::relu_round16(acc);
        case Act::LinearRound: return dlfix::round16(acc);
        case Act::ReluPlain: return acc < 0 ? 0 : acc;
    }
    // Reached only for a value outside the three enumerators; the accumulator then passes through
    // unchanged.
    return acc;
}

// Where a layer writes one output plane: w by h elements at offset, rows pitch apart.
struct OutGrid {
    int w = 0;
    int h = 0;
    int pitch = 0;
    // Words from the plane start to the first written element; 0 for dense planes.
    size_t offset = 0;
    size_t planeWords = 0;  // distance between output planes
};

// Negative sizes clamp to 0, so an empty grid writes nothing. The pitch equals the width, and
// planes follow one another with no gap between them.
OutGrid dense_grid(int w, int h) {
    OutGrid g;
    g.w = w < 0 ? 0 : w;
    g.h = h < 0 ? 0 : h;
    g.pitch = g.w;
    g.planeWords = static_cast<size_t>(g.w) * static_cast<size_t>(g.h);
    return g;
}

// The interior of framed planes of (w + 2) by (h + 2).
OutGrid framed_grid(int w, int h) {
    OutGrid g;
    g.w = w < 0 ? 0 : w;
    g.h = h < 0 ? 0 : h;
    // Example: w = 4, h = 3 gives pitch 6, offset 7 (row 1, column 1) and planeWords 6 * 5 = 30.
    // The frame elements themselves are never written.
    g.pitch = g.w + 2;
    g.offset = static_cast<size_t>(g.pitch) + 1;
    g.planeWords = static_cast<size_t>(g.w + 2) * static_cast<size_t>(g.h + 2);
    return g;
}

// Walks the grid row by row and hands f each element by reference along with its grid coordinates,
// so one walk serves initialising, accumulating and activating.
template <typename F>
void for_each_out(int32_t* plane, const OutGrid& g, F&& f) {
    for (int y = 0; y < g.h; ++y) {
        int32_t* row = plane + g.offset + static_cast<size_t>(y) * g.pitch;
        for (int x = 0; x < g.w; ++x) {
            f(row[x], x, y);
        }
    }
}

// How a kernel reads one input plane: the readable area (inW by inH at
// pitch; everything outside reads as zero), the input position of tap (0, 0)
// for output (0, 0), the stride and the kernel shape.
struct Window {
    int inW = 0;
    int inH = 0;
    int pitch = 0;
    // x0 and y0 are negative when the plane has a virtual border, so the first taps of the first
    // output fall before the data.
    int x0 = 0;
    int y0 = 0;
    int stride = 1;
    int kw = 3;
    int kh = 3;
    // Spacing between taps: with 2, a three-tap row spans five input positions.
    int dil = 1;
    // Weight words per kernel for one input channel.
    int taps() const { return kw * kh; }
};

// Window with a virtual zero border of b elements around a dense plane.
Window bordered(int W, int H, int b, int stride, int k) {
    // b is how far tap (0, 0) of output (0, 0) lies before the data. With b = 1 and k = 3, output
    // (x, y) is centred on input (x * stride, y * stride), which gives the same-size output of the
    // standard layers.
    Window win;
    win.inW = W;
    win.inH = H;
    win.pitch = W;
    win.x0 = -b;
    win.y0 = -b;
    win.stride = stride;
    win.kw = k;
    win.kh = k;
    return win;
}

// Window over a plane that carries its own border (the whole plane is read).
Window unbordered(int Wp, int Hp, int stride, int k) { return bordered(Wp, Hp, 0, stride, k); }

// Sum over the taps of one window, 32-bit wrapping.
template <typename In>
uint32_t window_sum(const In* in, const Window& win, const int32_t* w, int ox, int oy) {
    // The unsigned sum wraps modulo 2^32 where signed overflow would be undefined; callers turn it
    // back into a signed value through wrap32.
    uint32_t sum = 0;
    // Input position of tap (0, 0). For example stride 2, x0 = -1 and ox = 3 give bx = 5, so the
    // taps read columns 5, 6 and 7.
    const int bx = ox * win.stride + win.x0;
    const int by = oy * win.stride + win.y0;
    for (int ky = 0; ky < win.kh; ++ky) {
        const int iy = by + ky * win.dil;
        // Skipping rows and columns outside inW by inH is the same as reading zeros there, so no
        // memory is needed for the border.
        if (iy < 0 || iy >= win.inH) {
            continue;
        }
        const In* row = in + static_cast<size_t>(iy) * win.pitch;
        for (int kx = 0; kx < win.kw; ++kx) {
            const int ix = bx + kx * win.dil;
            if (ix < 0 || ix >= win.inW) {
                continue;
            }
            // Weights are indexed ky * kw + kx, so a one-row or one-column kernel reads kw * kh
            // consecutive words. An int16 input is widened to 32 bits before the multiply.
            sum += u32(static_cast<int32_t>(row[ix])) * u32(w[ky * win.kw + kx]);
        }
    }
    return sum;
}

// Adds a channel sum into the accumulator: plain wrap-around, or through a
// single-precision scale for the quantised family.
struct PlainAdd {
    int32_t operator()(int32_t acc, uint32_t sum) const { return wrap32(u32(acc) + sum); }
};

struct ScaledAdd {
    float scale;
    int32_t operator()(int32_t acc, uint32_t sum) const {
        // The wrapped sum is read as signed before scaling. A float keeps 24 significant bits, so
        // large sums lose their low bits here.
        const float product = static_cast<float>(wrap32(sum)) * scale;
        int32_t part = 0;
        // A NaN product contributes 0.
        if (!std::isnan(product)) {
            // Truncation toward zero; beyond the 32-bit range the value is held
            // at its limit instead of being undefined.
            if (product >= 2147483648.0f) {
                part = INT32_MAX;
            } else if (product <= -2147483648.0f) {
                part = INT32_MIN;
            } else {
                part = static_cast<int32_t>(product);
            }
        }
        return add32(acc, part);
    }
};

template <typename In, typename Add>
void accumulate_window(const In* in, const Window& win, const int32_t* w, int32_t* out,
                       const OutGrid& g, const Add& add) {
    // Adds into out without clearing it, so the caller must set the initial values first. The
    // dl_rn_convolution* entry points leave that step to their callers.
    for_each_out(out, g, [&](int32_t& e, int x, int y) { e = add(e, window_sum(in, win, w, x, y)); });
}

// One output channel of a window layer: initial value, every input channel,
// activation.
template <typename In, typename Add>
void window_channel(const In* in, size_t inPlaneWords, int n_in, const Window& win,
                    const int32_t* kernels, int32_t init, int32_t* out, const OutGrid& g, Act act,
                    const Add& add) {
    // Order matters: all input channels must be summed before the activation runs, which happens
    // once per element at the end.
    for_each_out(out, g, [&](int32_t& e, int, int) { e = init; });
    for (int i = 0; i < n_in; ++i) {
        // Input planes lie inPlaneWords apart; the kernels of this output channel are n_in
        // consecutive runs of taps words each.
        accumulate_window(in + static_cast<size_t>(i) * inPlaneWords, win,
                          kernels + static_cast<size_t>(i) * win.taps(), out, g, add);
    }
    for_each_out(out, g, [&](int32_t& e, int, int) { e = activate(act, e); });
}

// Each output channel uses n_in * taps kernel words plus one bias. For example 8 inputs, 16
// outputs and 3 by 3 kernels give 16 * 73 = 1168 words. Negative counts give 0.
int32_t weight_words(int n_in, int n_out, int taps) {
    if (n_in < 0 || n_out < 0) {
        return 0;
    }
    return n_out * (taps * n_in + 1);
}

// A whole window layer with the standard arithmetic (or a variant of it).
template <typename In>
int32_t window_layer(const In* in, size_t inPlaneWords, const Window& win, int32_t* out,
                     const OutGrid& g, const int32_t* weights, int n_in, int n_out,
                     Act act = Act::ReluRound) {
    const size_t kernelWords = static_cast<size_t>(n_in) * win.taps();
    for (int o = 0; o < n_out; ++o) {
        // Biases sit after all the kernels: output o's bias is at n_out * kernelWords + o.
        const int32_t bias = weights[static_cast<size_t>(n_out) * kernelWords + o];
        window_channel(in, inPlaneWords, n_in, win, weights + o * kernelWords,
                       dlfix::bias_term(bias), out + o * g.planeWords, g, act, PlainAdd{});
    }
    return weight_words(n_in, n_out, win.taps());
}

// A non-positive side gives an empty plane.
size_t plane_words(int W, int H) {
    return W <= 0 || H <= 0 ? 0 : static_cast<size_t>(W) * static_cast<size_t>(H);
}

// ---- Offset-driven layers ----

// One output channel over the interior elements of Wp by Hp planes, taps
// read at fixed offsets from each element.
void offset_channel(const int32_t* in, int n_in, int Wp, int Hp, const int32_t* kernels,
                    const int32_t* offsets, int32_t init, int32_t* out, const OutGrid& g) {
    // Output (x, y) reads around interior element (x + 1, y + 1) of each Wp by Hp input plane.
    // offsets[t] is added to that position and is not range-checked; dl_plain_offsets with P = Wp
    // gives the 3 by 3 neighbourhood.
    const size_t inPlane = plane_words(Wp, Hp);
    for_each_out(out, g, [&](int32_t& e, int x, int y) {
        // One pass per element: bias, every channel's taps, then dlfix::relu_round16 at once,
        // rather than the three grid walks of window_channel.
        uint32_t acc = u32(init);
        const size_t centre = static_cast<size_t>(y + 1) * Wp + (x + 1);
        for (int i = 0; i < n_in; ++i) {
            const int32_t* plane = in + i * inPlane + centre;
            const int32_t* w = kernels + i * 9;
            for (int t = 0; t < 9; ++t) {
                acc += u32(plane[offsets[t]]) * u32(w[t]);
            }
        }
        e = dlfix::relu_round16(wrap32(acc));
    });
}

int32_t offset_layer(const int32_t* in, int32_t* out, const int32_t* weights, int n_in, int n_out,
                     int Wp, int Hp, const int32_t* offsets, bool framedOutput) {
    // Planes of 2 or fewer rows or columns have no interior, so nothing is written; the weight
    // count is still returned so that the caller can step past this layer's weights.
    if (Hp > 2 && Wp > 2) {
        // Framed output gives planes the same Wp by Hp size as the input, with the results in
        // their interiors; dense output gives (Wp - 2) by (Hp - 2) planes.
        const OutGrid g = framedOutput ? framed_grid(Wp - 2, Hp - 2) : dense_grid(Wp - 2, Hp - 2);
        const size_t kernelWords = static_cast<size_t>(n_in) * 9;
        for (int o = 0; o < n_out; ++o) {
            const int32_t bias = weights[static_cast<size_t>(n_out) * kernelWords + o];
            offset_channel(in, n_in, Wp, Hp, weights + o * kernelWords, offsets,
                           dlfix::bias_term(bias), out + o * g.planeWords, g);
        }
    }
    return weight_words(n_in, n_out, 9);
}

// Adds one framed plane into a framed output through per-position records.
void accumulate_typical(const int32_t* padded, int W, int H, int32_t* out, const int32_t* w9,
                        const int32_t* offsets) {
    // out is a framed (W + 2) by (H + 2) plane. offsets holds W * H records of 9 absolute indices
    // into padded, one record per interior position, in row order.
    const OutGrid g = framed_grid(W, H);
    for_each_out(out, g, [&](int32_t& e, int x, int y) {
        const int32_t* rec = offsets + (static_cast<size_t>(y) * W + x) * 9;
        uint32_t sum = 0;
        for (int t = 0; t < 9; ++t) {
            sum += u32(padded[rec[t]]) * u32(w9[t]);
        }
        // Adds to what the element already holds, so the caller sets the initial values.
        e = wrap32(u32(e) + sum);
    });
}

// Direction 1 gives a three-row column at the output's own x (kw = 1, x0 = 0); any other value
// gives a three-column row at the output's own y. Both kernels use 3 weights per input channel.
Window one_dimension_window(int W, int H, int stride, int direction) {
    Window win = bordered(W, H, 1, stride, 3);
    if (direction == 1) {
        win.kw = 1;
        win.x0 = 0;
    } else {
        win.kh = 1;
        win.y0 = 0;
    }
    return win;
}

// A border of 2 with dilation 2 places the taps at -2, 0 and +2 around x * stride, so a stride-1
// output keeps the input size.
Window dilated_window(int W, int H, int stride) {
    Window win = bordered(W, H, 2, stride, 3);
    win.dil = 2;
    return win;
}

// Any mode other than 2 gives the same-size stride-1 window.
Window kstride_window(int W, int H, int mode) {
    if (mode == 2) {
        // Border only on the right and bottom: windows start on the data.
        return bordered(W, H, 0, 2, 3);
    }
    return bordered(W, H, 1, 1, 3);
}

// Must match the window's stride, since the output grid is sized from it.
int kstride_step(int mode) { return mode == 2 ? 2 : 1; }

}  // namespace

// ---- Standard family ----

int32_t dl_rn_forward_propagations(const int32_t* in, int W, int H, int32_t* out,
                                   const int32_t* weights, int n_in, int n_out, int stride) {
    // Each output channel goes through dl_rn_forward_propagation with its own kernel run and bias.
    // Outputs are dense ceil(W / stride) by ceil(H / stride) planes; for example 15 by 9 at stride
    // 2 gives 8 by 5.
    stride = sane_stride(stride);
    const OutGrid g = dense_grid(ceil_div(W, stride), ceil_div(H, stride));
    const size_t kernelWords = static_cast<size_t>(n_in) * 9;
    for (int o = 0; o < n_out; ++o) {
        dl_rn_forward_propagation(in, W, H, out + o * g.planeWords, static_cast<int>(g.planeWords),
                                  weights + o * kernelWords, n_in,
                                  weights[static_cast<size_t>(n_out) * kernelWords + o], stride);
    }
    return weight_words(n_in, n_out, 9);
}

void dl_rn_forward_propagation(const int32_t* in, int W, int H, int32_t* out, int outCount,
                               const int32_t* kernels, int n_in, int32_t bias, int stride) {
    stride = sane_stride(stride);
    // Initialisation and activation cover outCount words directly, while accumulation walks the
    // ceil-size grid. The two cover the same words when outCount is that grid's size, which is
    // what dl_rn_forward_propagations passes.
    const int32_t init = dlfix::bias_term(bias);
    for (int k = 0; k < outCount; ++k) {
        out[k] = init;
    }
    const Window win = bordered(W, H, 1, stride, 3);
    const OutGrid g = dense_grid(ceil_div(W, stride), ceil_div(H, stride));
    for (int i = 0; i < n_in; ++i) {
        accumulate_window(in + i * plane_words(W, H), win, kernels + i * 9, out, g, PlainAdd{});
    }
    for (int k = 0; k < outCount; ++k) {
        out[k] = dlfix::relu_round16(out[k]);
    }
}

// The input carries its own one-element border, and the output is ceil((Wp - 2) / stride) wide. It
// only adds the sum into out: no bias, no activation. Planes smaller than 3 by 3 leave out
// untouched.
void dl_rn_convolution(const int32_t* padded, int Wp, int Hp, int32_t* out, const int32_t* w9,
                       int stride) {
    if (Wp < 3 || Hp < 3) {
        return;
    }
    stride = sane_stride(stride);
    accumulate_window(padded, unbordered(Wp, Hp, stride, 3), w9, out,
                      dense_grid(ceil_div(Wp - 2, stride), ceil_div(Hp - 2, stride)), PlainAdd{});
}

// ---- Padding helpers ----

int32_t* dl_create_padding_flexible(const int32_t* plane, int W, int H, int top, int bottom,
                                    int left, int right) {
    // A negative size or margin gives null.
    if (W < 0 || H < 0 || top < 0 || bottom < 0 || left < 0 || right < 0) {
        return nullptr;
    }
    const int Wp = W + left + right;
    // KSCAlloc zeroes the block, so every margin reads 0. The caller owns the result and releases
    // it with KSFree.
    auto* padded = static_cast<int32_t*>(
        KSCAlloc(plane_words(Wp, H + top + bottom), sizeof(int32_t)));
    if (padded == nullptr) {
        return nullptr;
    }
    for (int y = 0; y < H; ++y) {
        std::memcpy(padded + static_cast<size_t>(y + top) * Wp + left,
                    plane + static_cast<size_t>(y) * W, static_cast<size_t>(W) * sizeof(int32_t));
    }
    return padded;
}

// One zero element on every side, giving a (W + 2) by (H + 2) plane.
int32_t* dl_create_padding(const int32_t* plane, int W, int H) {
    return dl_create_padding_flexible(plane, W, H, 1, 1, 1, 1);
}

namespace {
// Calls copy(dense index, padded index, W) for every row of C planes, the
// padded planes being (W + 2p) by (H + 2p) with the data in their interior.
template <typename Copy>
void for_each_padded_row(int C, int W, int H, int p, Copy&& copy) {
    // Example: W = 4, H = 3, p = 1 gives Wp = 6 and padded planes of 30 words. Row y of channel c
    // goes between dense index c * 12 + 4y and padded index c * 30 + 6(y + 1) + 1.
    const int Wp = W + 2 * p;
    const size_t dense = plane_words(W, H);
    const size_t padded = plane_words(Wp, H + 2 * p);
    for (int c = 0; c < C; ++c) {
        for (int y = 0; y < H; ++y) {
            copy(c * dense + static_cast<size_t>(y) * W,
                 c * padded + static_cast<size_t>(y + p) * Wp + p, static_cast<size_t>(W));
        }
    }
}

template <typename T>
void pad_planes(const T* src, T* dst, int C, int W, int H, int p) {
    // Only the interior rows are written; dst's frame keeps whatever it held before.
    for_each_padded_row(C, W, H, p, [&](size_t d, size_t q, size_t n) {
        std::memcpy(dst + q, src + d, n * sizeof(T));
    });
}
}  // namespace

void dl_create_multiple_padding(const int32_t* src, int32_t* dst, int C, int W, int H, int p) {
    pad_planes(src, dst, C, W, H, p);
}

void dl_create_multiple_padding_s16(const int16_t* src, int16_t* dst, int C, int W, int H, int p) {
    pad_planes(src, dst, C, W, H, p);
}

// The reverse copy: drops the frame of C padded planes into dense planes, then returns C.
int dl_shrink_multiple_padding(const int32_t* src, int32_t* dst, int C, int W, int H, int p) {
    for_each_padded_row(C, W, H, p, [&](size_t d, size_t q, size_t n) {
        std::memcpy(dst + d, src + q, n * sizeof(int32_t));
    });
    return C;
}

// ---- Variant families ----

namespace {
Window flexible_window(int W, int H, int stride, int pad) {
    // A negative pad is treated as 0, which gives a valid convolution with no border.
    return bordered(W, H, pad < 0 ? 0 : pad, stride, 3);
}
OutGrid flexible_grid(int W, int H, int stride, int pad) {
    pad = pad < 0 ? 0 : pad;
    // Example: W = 16 at stride 1 gives 16 with pad 1 and 14 with pad 0; at stride 2 with pad 1 it
    // gives 8 - 2 + 2 = 8. A negative result clamps to an empty grid.
    return dense_grid(ceil_div(W, stride) - 2 + 2 * pad, ceil_div(H, stride) - 2 + 2 * pad);
}
}  // namespace

int32_t dl_rn_forward_propagations_flexible_padding(const int32_t* in, int W, int H, int32_t* out,
                                                    const int32_t* weights, int n_in, int n_out,
                                                    int stride, int pad) {
    stride = sane_stride(stride);
    return window_layer(in, plane_words(W, H), flexible_window(W, H, stride, pad), out,
                        flexible_grid(W, H, stride, pad), weights, n_in, n_out);
}

void dl_rn_forward_propagation_flexible_padding(const int32_t* in, int W, int H, int32_t* out,
                                                const int32_t* kernels, int n_in, int32_t bias,
                                                int stride, int pad) {
    // One output channel with the same window and grid as the layer above, for callers that step
    // through channels themselves.
    stride = sane_stride(stride);
    window_channel(in, plane_words(W, H), n_in, flexible_window(W, H, stride, pad), kernels,
                   dlfix::bias_term(bias), out, flexible_grid(W, H, stride, pad), Act::ReluRound,
                   PlainAdd{});
}

int32_t dl_rn_forward_propagations_stride1(const int32_t* in, int W, int H, int32_t* out,
                                           const int32_t* weights, int n_in, int n_out) {
    // Same-size output through a one-element virtual border around a dense input.
    return window_layer(in, plane_words(W, H), bordered(W, H, 1, 1, 3), out, dense_grid(W, H),
                        weights, n_in, n_out);
}

void dl_rn_forward_propagation_stride1(const int32_t* in, int W, int H, int32_t* out,
                                       const int32_t* kernels, int n_in, int32_t bias) {
    window_channel(in, plane_words(W, H), n_in, bordered(W, H, 1, 1, 3), kernels,
                   dlfix::bias_term(bias), out, dense_grid(W, H), Act::ReluRound, PlainAdd{});
}

int32_t dl_rn_forward_propagations_stride1_s16(const int16_t* in, int W, int H, int32_t* out,
                                               const int32_t* weights, int n_in, int n_out) {
    // int16 input with int32 weights and output; each element is widened before the multiply, so
    // the arithmetic matches the 32-bit layer.
    return window_layer(in, plane_words(W, H), bordered(W, H, 1, 1, 3), out, dense_grid(W, H),
                        weights, n_in, n_out);
}

void dl_rn_forward_propagation_stride1_s16(const int16_t* in, int W, int H, int32_t* out,
                                           const int32_t* kernels, int n_in, int32_t bias) {
    window_channel(in, plane_words(W, H), n_in, bordered(W, H, 1, 1, 3), kernels,
                   dlfix::bias_term(bias), out, dense_grid(W, H), Act::ReluRound, PlainAdd{});
}

void dl_rn_convolution_stride1_s16(const int16_t* padded, int W, int H, int32_t* out,
                                   const int32_t* w9) {
    // Takes the interior size W by H, not the padded size; padded must be (W + 2) by (H + 2). The
    // sum is added into out with no size check.
    accumulate_window(padded, unbordered(W + 2, H + 2, 1, 3), w9, out, dense_grid(W, H),
                      PlainAdd{});
}

int32_t dl_rn_forward_propagations_one_dimension(const int32_t* in, int W, int H, int32_t* out,
                                                 const int32_t* weights, int n_in, int n_out,
                                                 int stride, int direction) {
    stride = sane_stride(stride);
    // 3 weights per input channel, so the returned count is n_out * (3 * n_in + 1).
    return window_layer(in, plane_words(W, H), one_dimension_window(W, H, stride, direction), out,
                        dense_grid(ceil_div(W, stride), ceil_div(H, stride)), weights, n_in,
                        n_out);
}

void dl_rn_forward_propagation_one_dimension(const int32_t* in, int W, int H, int32_t* out,
                                             const int32_t* kernels, int n_in, int32_t bias,
                                             int stride, int direction) {
    stride = sane_stride(stride);
    window_channel(in, plane_words(W, H), n_in, one_dimension_window(W, H, stride, direction),
                   kernels, dlfix::bias_term(bias), out,
                   dense_grid(ceil_div(W, stride), ceil_div(H, stride)), Act::ReluRound,
                   PlainAdd{});
}

namespace {
// Three taps over a plane padded by one element: the window's middle row
// (horizontal) or middle column (vertical).
void convolution_3tap(const int32_t* padded, int Wp, int Hp, int32_t* out, const int32_t* w3,
                      int stride, bool vertical) {
    if (Wp < 3 || Hp < 3) {
        return;
    }
    stride = sane_stride(stride);
    // The three taps of output x read from x * stride in the padded plane: the vertical form fixes
    // column offset 1 and walks rows 0 to 2, and the horizontal form fixes row offset 1.
    Window win = unbordered(Wp, Hp, stride, 3);
    if (vertical) {
        win.kw = 1;
        win.x0 = 1;
    } else {
        win.kh = 1;
        win.y0 = 1;
    }
    accumulate_window(padded, win, w3, out,
                      dense_grid(ceil_div(Wp - 2, stride), ceil_div(Hp - 2, stride)), PlainAdd{});
}
}  // namespace

void dl_rn_convolution_vertical(const int32_t* padded, int Wp, int Hp, int32_t* out,
                                const int32_t* w3, int stride) {
    convolution_3tap(padded, Wp, Hp, out, w3, stride, true);
}

void dl_rn_convolution_horizontal(const int32_t* padded, int Wp, int Hp, int32_t* out,
                                  const int32_t* w3, int stride) {
    convolution_3tap(padded, Wp, Hp, out, w3, stride, false);
}

int32_t dl_rn_forward_propagations_kernal_5(const int32_t* in, int W, int H, int32_t* out,
                                            const int32_t* weights, int n_in, int n_out,
                                            int stride) {
    stride = sane_stride(stride);
    // A border of 2 around 5 by 5 kernels keeps the size at stride 1; each input channel uses 25
    // weights.
    return window_layer(in, plane_words(W, H), bordered(W, H, 2, stride, 5), out,
                        dense_grid(ceil_div(W, stride), ceil_div(H, stride)), weights, n_in,
                        n_out);
}

void dl_rn_forward_propagation_kernal_5(const int32_t* in, int W, int H, int32_t* out,
                                        const int32_t* kernels, int n_in, int32_t bias,
                                        int stride) {
    stride = sane_stride(stride);
    window_channel(in, plane_words(W, H), n_in, bordered(W, H, 2, stride, 5), kernels,
                   dlfix::bias_term(bias), out,
                   dense_grid(ceil_div(W, stride), ceil_div(H, stride)), Act::ReluRound,
                   PlainAdd{});
}

void dl_rn_convolution_kernal_5(const int32_t* padded, int Wp, int Hp, int32_t* out,
                                const int32_t* w25, int stride) {
    // A 5 by 5 kernel needs at least 5 by 5 padded input; the output is ceil((Wp - 4) / stride)
    // wide, added into out.
    if (Wp < 5 || Hp < 5) {
        return;
    }
    stride = sane_stride(stride);
    accumulate_window(padded, unbordered(Wp, Hp, stride, 5), w25, out,
                      dense_grid(ceil_div(Wp - 4, stride), ceil_div(Hp - 4, stride)), PlainAdd{});
}

int32_t dl_rn_forward_propagations_kstride(const int32_t* in, int W, int H, int32_t* out,
                                           const int32_t* weights, int n_in, int n_out, int mode) {
    // Mode 2 halves each side (rounding up); any other mode keeps the size. Weights are 9 per
    // input channel either way.
    const int step = kstride_step(mode);
    return window_layer(in, plane_words(W, H), kstride_window(W, H, mode), out,
                        dense_grid(ceil_div(W, step), ceil_div(H, step)), weights, n_in, n_out);
}

void dl_rn_forward_propagation_kstride(const int32_t* in, int W, int H, int32_t* out,
                                       const int32_t* kernels, int n_in, int32_t bias, int mode) {
    const int step = kstride_step(mode);
    window_channel(in, plane_words(W, H), n_in, kstride_window(W, H, mode), kernels,
                   dlfix::bias_term(bias), out, dense_grid(ceil_div(W, step), ceil_div(H, step)),
                   Act::ReluRound, PlainAdd{});
}

int32_t dl_rn_forward_propagations_dialtion_linear(const int32_t* in, int W, int H, int32_t* out,
                                                   const int32_t* weights, int n_in, int n_out,
                                                   int stride) {
    stride = sane_stride(stride);
    // LinearRound keeps negative results, unlike the ReLU layers.
    return window_layer(in, plane_words(W, H), dilated_window(W, H, stride), out,
                        dense_grid(ceil_div(W, stride), ceil_div(H, stride)), weights, n_in, n_out,
                        Act::LinearRound);
}

void dl_rn_forward_propagation_dialtion_linear(const int32_t* in, int W, int H, int32_t* out,
                                               const int32_t* kernels, int n_in, int32_t bias,
                                               int stride) {
    stride = sane_stride(stride);
    window_channel(in, plane_words(W, H), n_in, dilated_window(W, H, stride), kernels,
                   dlfix::bias_term(bias), out,
                   dense_grid(ceil_div(W, stride), ceil_div(H, stride)), Act::LinearRound,
                   PlainAdd{});
}

void dl_rn_convolution_dilation(const int32_t* padded, int Wp, int Hp, int32_t* out,
                                const int32_t* w9, int stride) {
    // The plane carries a border of 2, so taps at -2, 0 and +2 around each output stay inside it.
    if (Wp < 5 || Hp < 5) {
        return;
    }
    stride = sane_stride(stride);
    Window win = unbordered(Wp, Hp, stride, 3);
    win.dil = 2;
    accumulate_window(padded, win, w9, out,
                      dense_grid(ceil_div(Wp - 4, stride), ceil_div(Hp - 4, stride)), PlainAdd{});
}

int32_t dl_rn_forward_propagations_uint8(const int32_t* in, int W, int H, int32_t* out,
                                         const int32_t* weights, int n_in, int n_out, int stride,
                                         const float* scales) {
    stride = sane_stride(stride);
    // One scale per output channel, taken from scales[o].
    const size_t plane = plane_words(ceil_div(W, stride), ceil_div(H, stride));
    const size_t kernelWords = static_cast<size_t>(n_in) * 9;
    for (int o = 0; o < n_out; ++o) {
        dl_rn_forward_propagation_uint8(in, W, H, out + o * plane, weights + o * kernelWords, n_in,
                                        weights[static_cast<size_t>(n_out) * kernelWords + o],
                                        stride, scales[o]);
    }
    return weight_words(n_in, n_out, 9);
}

void dl_rn_forward_propagation_uint8(const int32_t* in, int W, int H, int32_t* out,
                                     const int32_t* kernels, int n_in, int32_t bias, int stride,
                                     float scale) {
    stride = sane_stride(stride);
    // The bias is the raw initial value, not passed through bias_term. Each input channel's sum is
    // scaled and truncated on its own before it is added, and negatives are clamped at the end.
    window_channel(in, plane_words(W, H), n_in, bordered(W, H, 1, stride, 3), kernels, bias, out,
                   dense_grid(ceil_div(W, stride), ceil_div(H, stride)), Act::ReluPlain,
                   ScaledAdd{scale});
}

void dl_rn_convolution_uint8(const int32_t* padded, int Wp, int Hp, int32_t* out,
                             const int32_t* w9, int stride, float scale) {
    if (Wp < 3 || Hp < 3) {
        return;
    }
    stride = sane_stride(stride);
    // Adds one channel's scaled sum into out; no bias, no activation.
    accumulate_window(padded, unbordered(Wp, Hp, stride, 3), w9, out,
                      dense_grid(ceil_div(Wp - 2, stride), ceil_div(Hp - 2, stride)),
                      ScaledAdd{scale});
}

int32_t dl_forward_propagations(const int32_t* in, int a, int32_t* out, const int32_t* weights,
                                int n_in, int n_out) {
    // Older family: square planes of side a with no border, so the output side is a - 2.
    return window_layer(in, plane_words(a, a), unbordered(a, a, 1, 3), out,
                        dense_grid(a - 2, a - 2), weights, n_in, n_out);
}

void dl_forward_propagation(const int32_t* in, int a, int32_t* out, const int32_t* kernels,
                            int n_in, int32_t bias) {
    window_channel(in, plane_words(a, a), n_in, unbordered(a, a, 1, 3), kernels,
                   dlfix::bias_term(bias), out, dense_grid(a - 2, a - 2), Act::ReluRound,
                   PlainAdd{});
}

void dl_convolution(const int32_t* plane, int a, int32_t* out, const int32_t* w9) {
    // Adds into out without setting it first.
    accumulate_window(plane, unbordered(a, a, 1, 3), w9, out, dense_grid(a - 2, a - 2),
                      PlainAdd{});
}

// ---- Framed layers ----

int32_t dl_rn_layer_convolution_typical_mxn(const int32_t* in, int W, int H, int32_t* out,
                                            const int32_t* weights, int n_in, int n_out,
                                            int stride) {
    // Input and output planes are both framed: inputs (W + 2) by (H + 2), outputs ceil(W / stride)
    // plus 2 on each side. For example W = 16 at stride 2 gives an 8 by 8 interior in 10 by 10
    // planes. The output frame is never written.
    stride = sane_stride(stride);
    return window_layer(in, plane_words(W + 2, H + 2), unbordered(W + 2, H + 2, stride, 3), out,
                        framed_grid(ceil_div(W, stride), ceil_div(H, stride)), weights, n_in,
                        n_out);
}

int32_t dl_rn_layer_convolution_typical_32x32(const int32_t* in, int32_t* out,
                                              const int32_t* weights, int n_in, int n_out) {
    // Fixed-size, stride-1 forms of the framed layer.
    return dl_rn_layer_convolution_typical_mxn(in, 32, 32, out, weights, n_in, n_out, 1);
}

int32_t dl_rn_layer_convolution_typical_18x18(const int32_t* in, int32_t* out,
                                              const int32_t* weights, int n_in, int n_out) {
    return dl_rn_layer_convolution_typical_mxn(in, 18, 18, out, weights, n_in, n_out, 1);
}

int32_t dl_rn_layer_convolution_typical_16x16(const int32_t* in, int32_t* out,
                                              const int32_t* weights, int n_in, int n_out) {
    return dl_rn_layer_convolution_typical_mxn(in, 16, 16, out, weights, n_in, n_out, 1);
}

int32_t dl_rn_layer_convolution_typical_9x9(const int32_t* in, int32_t* out,
                                            const int32_t* weights, int n_in, int n_out) {
    return dl_rn_layer_convolution_typical_mxn(in, 9, 9, out, weights, n_in, n_out, 1);
}

int32_t dl_rn_layer_convolution_typical_8x8(const int32_t* in, int32_t* out,
                                            const int32_t* weights, int n_in, int n_out) {
    return dl_rn_layer_convolution_typical_mxn(in, 8, 8, out, weights, n_in, n_out, 1);
}

int32_t dl_rn_layer_convolution_typical_16x16_s16(const int16_t* in, int32_t* out,
                                                  const int32_t* weights, int n_in, int n_out) {
    // int16 framed 18 by 18 input with framed 16 by 16 output, at stride 1.
    return window_layer(in, plane_words(18, 18), unbordered(18, 18, 1, 3), out,
                        framed_grid(16, 16), weights, n_in, n_out);
}

int32_t dl_rn_layer_convolution_same_padding(const int32_t* in, int32_t* out,
                                             const int32_t* weights, int n_in, int n_out, int Wp,
                                             int Hp, const int32_t* offsets) {
    // Dense (Wp - 2) by (Hp - 2) output planes.
    return offset_layer(in, out, weights, n_in, n_out, Wp, Hp, offsets, false);
}

int32_t dl_rn_layer_convolution_valid_padding(const int32_t* in, int32_t* out,
                                              const int32_t* weights, int n_in, int n_out, int Wp,
                                              int Hp, const int32_t* offsets, int paddedOutput) {
    // A non-zero paddedOutput gives framed planes of the input's size; zero gives dense interiors.
    return offset_layer(in, out, weights, n_in, n_out, Wp, Hp, offsets, paddedOutput != 0);
}

// Row-major offsets around a centre in a plane of pitch P. For example P = 10 gives -11, -10, -9,
// -1, 0, 1, 9, 10, 11.
void dl_plain_offsets(int32_t offsets[9], int P) {
    int t = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            offsets[t++] = dy * P + dx;
        }
    }
}

// Fills W * H records of 9 absolute indices into a plane of pitch W + 2, starting from each
// position's top-left tap m. For example W = 4 gives 0, 1, 2, 6, 7, 8, 12, 13, 14 at (0, 0);
// offsets must hold 9 * W * H words.
void dl_create_offset_typical(int32_t* offsets, int W, int H) {
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            const int32_t m = r * (W + 2) + c;
            int32_t* rec = offsets + (static_cast<size_t>(r) * W + c) * 9;
            for (int t = 0; t < 9; ++t) {
                rec[t] = m + (t / 3) * (W + 2) + t % 3;
            }
        }
    }
}

void dl_rn_convolution_typical(const int32_t* padded, int W, int H, int32_t* out,
                               const int32_t* w9, const int32_t* offsets) {
    // Adds one channel into the interior of out; no bias, no activation.
    accumulate_typical(padded, W, H, out, w9, offsets);
}

void dl_rn_forward_propagation_typical(const int32_t* in, int W, int H, int32_t* out,
                                       const int32_t* kernels, int n_in, int32_t bias,
                                       const int32_t* offsets) {
    const OutGrid g = framed_grid(W, H);
    const int32_t init = dlfix::bias_term(bias);
    for_each_out(out, g, [&](int32_t& e, int, int) { e = init; });
    for (int i = 0; i < n_in; ++i) {
        // Input planes are framed like the output, so they lie g.planeWords apart.
        accumulate_typical(in + i * g.planeWords, W, H, out, kernels + i * 9, offsets);
    }
    for_each_out(out, g, [&](int32_t& e, int, int) { e = dlfix::relu_round16(e); });
}

int32_t dl_rn_forward_propagations_typical(const int32_t* in, int W, int H, int32_t* out,
                                           const int32_t* weights, int n_in, int n_out,
                                           const int32_t* offsets) {
    const size_t plane = plane_words(W + 2, H + 2);
    const size_t kernelWords = static_cast<size_t>(n_in) * 9;
    for (int o = 0; o < n_out; ++o) {
        // Output planes lie (W + 2) * (H + 2) words apart, and the same offsets records serve
        // every channel.
        dl_rn_forward_propagation_typical(in, W, H, out + o * plane, weights + o * kernelWords,
                                          n_in,
                                          weights[static_cast<size_t>(n_out) * kernelWords + o],
                                          offsets);
    }
    return weight_words(n_in, n_out, 9);
}

int32_t dl_rn_layer_convolution_typical(const int32_t* in, int W, int H, int32_t* out,
                                        const int32_t* weights, int n_in, int n_out,
                                        const int32_t* offsets) {
    // Same layer under another name, with the same weight count returned.
    return dl_rn_forward_propagations_typical(in, W, H, out, weights, n_in, n_out, offsets);
}
