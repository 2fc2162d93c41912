#!/usr/bin/env python3
"""Independent reference of the integer network engine and of the predictor
and generator networks, written from their description (not from the C++).

It computes outputs for seeded weights and inputs and writes them as C++
arrays to ../nnet_golden.h, which the tests compare against. Run it by hand
after a deliberate change of the arithmetic:

    python3 nnet_reference.py > ../nnet_golden.h

Everything is plain Python integers; 32-bit wrap-around is applied exactly
where the description puts it.
"""
import math
import struct
import sys

M32 = 1 << 32
M64 = 1 << 64


def w32(v):
    v %= M32
    return v - M32 if v >= 1 << 31 else v


def w64(v):
    v %= M64
    return v - M64 if v >= 1 << 63 else v


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


class Lcg:
    """The tests' generator: state = state * 1664525 + 1013904223 (mod 2^32);
    a value of b bits is the top b bits of the state, centred on 0."""

    def __init__(self, seed):
        self.s = seed & 0xFFFFFFFF

    def next(self, bits):
        self.s = (self.s * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.s >> (32 - bits)) - (1 << (bits - 1))

    def fill(self, n, bits):
        return [self.next(bits) for _ in range(n)]

    def pixels(self, n):
        return [self.next(8) + 128 for _ in range(n)]


# ---- activation ----

def relu_shift(acc):
    return 0 if acc <= 0 else (acc + 32768) >> 16


def lin_shift(acc):
    return (acc + 32768) >> 16


# ---- convolutions: a padded copy per plane, windows at (i*s, j*s) ----

def pad(plane, W, H, top, bottom, left, right):
    Wp = W + left + right
    out = [0] * (Wp * (H + top + bottom))
    for y in range(H):
        for x in range(W):
            out[(y + top) * Wp + x + left] = plane[y * W + x]
    return out, Wp, H + top + bottom


def conv_generic(inp, W, H, n_in, n_out, weights, k, border, stride, outW, outH,
                 taps=None, act=relu_shift, bias_shift=True, scales=None,
                 borders=None):
    """taps: list of (dy, dx) positions inside the k by k window (row-major
    order of the weights); borders: (top, bottom, left, right)."""
    if taps is None:
        taps = [(r, c) for r in range(k) for c in range(k)]
    nt = len(taps)
    b = borders or (border, border, border, border)
    padded = []
    for i in range(n_in):
        p, Wp, Hp = pad(inp[i * W * H:(i + 1) * W * H], W, H, *b)
        padded.append(p)
    out = []
    for o in range(n_out):
        bias = weights[n_out * n_in * nt + o]
        plane = []
        for j in range(outH):
            for i_ in range(outW):
                acc = w32(bias << 8) if bias_shift else bias
                for c in range(n_in):
                    ker = weights[(o * n_in + c) * nt:(o * n_in + c + 1) * nt]
                    s = 0
                    for t, (dy, dx) in enumerate(taps):
                        yy = j * stride + dy
                        xx = i_ * stride + dx
                        v = padded[c][yy * Wp + xx] if 0 <= yy < Hp and 0 <= xx < Wp else 0
                        s += v * ker[t]
                    if scales is None:
                        acc = w32(acc + s)
                    else:
                        prod = f32(f32(float(w32(s))) * f32(scales[o]))
                        acc = w32(acc + int(prod))
                plane.append(act(acc))
        out += plane
    return out, n_out * (nt * n_in + 1)


def ceil_div(a, b):
    return -(-a // b)


def conv_std(inp, W, H, n_in, n_out, weights, stride=1):
    return conv_generic(inp, W, H, n_in, n_out, weights, 3, 1, stride,
                        ceil_div(W, stride), ceil_div(H, stride))


# ---- dense layers ----

def dense(x, n_in, n_out, weights):
    out = []
    for o in range(n_out):
        acc = weights[n_in * n_out + o]
        for i in range(n_in):
            acc = w32(acc + ((x[i] * weights[o * n_in + i] + 128) >> 8))
        out.append(acc >> 8)
    return out, n_out * (n_in + 1)


def dense_32(x, n_in, n_out, weights, input_major=False, biases=None):
    out = []
    for o in range(n_out):
        acc = biases[o] if biases is not None else weights[n_in * n_out + o]
        for i in range(n_in):
            w = weights[i * n_out + o] if input_major else weights[o * n_in + i]
            acc = w32(acc + ((w32(x[i] * w) + 128) >> 8))
        out.append(acc >> 8)
    return out


def dense_int8(x, n_in, n_out, weights):
    return [w32(weights[n_in * n_out + o] + sum(x[i] * weights[o * n_in + i] for i in range(n_in)))
            for o in range(n_out)]


def dense_binarize(x, n_in, n_out, weights):
    out = []
    for o in range(n_out):
        s = w64(w32(weights[n_in * n_out + o] << 8) + sum(x[i] * weights[o * n_in + i]
                                                          for i in range(n_in)))
        out.append(1 if s >= 0 else 0)
    return out


# ---- pooling by the window definition ----

def pool(inp, W, H, C, ceil_mode):
    oW = (W + 1) // 2 if ceil_mode else W // 2
    oH = (H + 1) // 2 if ceil_mode else H // 2
    out = []
    for c in range(C):
        for j in range(oH):
            for i in range(oW):
                vals = [inp[c * W * H + y * W + x]
                        for y in (2 * j, 2 * j + 1) for x in (2 * i, 2 * i + 1)
                        if y < H and x < W]
                out.append(max(vals))
    return out, oW, oH


def flatten(inp, W, H, C):
    return [inp[c * W * H + k] for k in range(W * H) for c in range(C)]


# ---- softmax and sigmoid from their tables ----

EXP_REM = [math.floor(1024 * math.exp(k / 256) + 0.5) for k in range(256)]
EXP_I = [math.floor(65536 * math.exp(j) + 0.5) for j in range(16)]
SIGM = [math.floor(255 / (1 + math.exp(-i / 256)) + 0.5) for i in range(1600)]


def softmax(logits):
    m = 4095 - max(logits)
    es = []
    for x in logits:
        y = x + m
        es.append(0 if y < 0 else (EXP_REM[y % 256] * EXP_I[y >> 8] + (1 << 25)) >> 26)
    total = sum(es)
    return [e * 100 // total for e in es]


def sigmoid(x):
    if x < -1599:
        return 0
    if x < 0:
        return 255 - SIGM[-x]
    if x < 1600:
        return SIGM[x]
    return 255


# ---- predictors ----

def predictor(inp, C, W, H, weights, blocks, hidden, outputs=2, ceil_mode=False,
              result='diff'):
    """blocks: list of lists of convolution widths; a pool follows each block."""
    x, c, w, h, pos = inp, C, W, H, 0
    for block in blocks:
        for n in block:
            x, used = conv_std(x, w, h, c, n, weights[pos:])
            pos += used
            c = n
        if block_pooled(block):
            x, w, h = pool(x, w, h, c, ceil_mode)
    v = flatten(x, w, h, c)
    v, used = dense(v, len(v), hidden, weights[pos:])
    pos += used
    v = [max(0, t) for t in v]
    v, used = dense(v, hidden, outputs, weights[pos:])
    pos += used
    if result == 'diff':
        r = w32(v[1] - v[0])
    elif result == 'first':
        r = v[0]
    else:
        r = min(max(v[0], 0), 768)
    return r, pos


def block_pooled(block):
    return not getattr(block, 'nopool', False)


class NoPool(list):
    nopool = True


# ---- generators ----

def same_layer(planes, Wi, Hi, n_in, n_out, weights):
    """Input: n_in dense Wi by Hi planes that sit inside a zero frame."""
    return conv_std(planes, Wi, Hi, n_in, n_out, weights)


def valid_layer(planes, Wp, Hp, n_in, n_out, weights):
    """Input: plain Wp by Hp planes; output (Wp-2) by (Hp-2), dense."""
    return conv_generic(planes, Wp, Hp, n_in, n_out, weights, 3, 0, 1, Wp - 2, Hp - 2)


def generator(block, W, R, G, margin, layers, weights):
    """layers: 'S' (same) or 'V' (valid) with output channels. The planes
    between layers are dense; a same layer pads them with zeros, which is what
    the framed storage amounts to."""
    x = block[:R * W]
    w, h, c, pos = W, R, 1, 0
    for kind, n in layers:
        if kind == 'S':
            x, used = same_layer(x, w, h, c, n, weights[pos:])
        else:
            x, used = valid_layer(x, w, h, c, n, weights[pos:])
            w, h = w - 2, h - 2
        pos += used
        c = n
    assert (w, h) == (W - 2 * margin, G), (w, h)
    out = list(block)
    for r in range(G):
        for i in range(w):
            out[(R + r) * W + margin + i] = min(x[r * w + i], 255)
    return out, pos


def generate_edge_2(block, weights):
    W = 124
    pos = 0
    x, used = conv_std(block[:5 * W], W, 5, 1, 16, weights)
    pos += used
    x, used = valid_layer(x, W, 5, 16, 32, weights[pos:])
    pos += used
    skip = [block[(2 + y) * W + 1 + i] for y in range(3) for i in range(W - 2)]
    x = x + skip
    x, used = valid_layer(x, W - 2, 3, 33, 64, weights[pos:])
    pos += used
    x = x + [block[4 * W + 2 + i] for i in range(W - 4)]
    out = list(block)
    wt = weights[pos:pos + 66]
    for i in range(W - 4):
        acc = w32((wt[65] << 8) + sum(x[c * (W - 4) + i] * wt[c] for c in range(65)))
        out[5 * W + 2 + i] = min(relu_shift(acc), 255)
    return out, pos + 66


def super_resolution(inp, W, H, weights):
    pos = 0
    x = inp
    for n_in, n_out in ((1, 4), (4, 8), (8, 1)):
        x, used = conv_generic(x, W, H, n_in, n_out, weights[pos:], 5, 2, 1, W, H)
        pos += used
    return x, pos


# ---- output ----

def emit(name, values, out):
    out.append('constexpr int32_t %s[] = {' % name)
    for i in range(0, len(values), 12):
        out.append('    ' + ', '.join(str(v) for v in values[i:i + 12]) + ',')
    out.append('};')


def main():
    out = ['// Generated by reference/nnet_reference.py from seeded weights and inputs;',
           '// do not edit by hand.',
           '#pragma once', '#include <cstdint>', '', 'namespace golden {', '']

    # Standard layer, stride 2 over 25 x 5: wrap-around and a plain case.
    for tag, seed, xb, wb in (('Wrap', 11, 20, 24), ('Plain', 12, 10, 17)):
        g = Lcg(seed)
        x = g.fill(2 * 25 * 5, xb)
        wts = g.fill(3 * (2 * 9 + 1), wb)
        y, _ = conv_std(x, 25, 5, 2, 3, wts, 2)
        emit('kConvStride2' + tag, y, out)

    # Variant families on small planes, weights large enough to wrap.
    g = Lcg(21)
    x = g.fill(2 * 7 * 5, 18)
    wts = g.fill(2 * (2 * 9 + 1), 22)
    emit('kFlexPad0', conv_generic(x, 7, 5, 2, 2, wts, 3, 0, 1, 5, 3)[0], out)
    emit('kFlexPad2', conv_generic(x, 7, 5, 2, 2, wts, 3, 2, 1, 9, 7)[0], out)

    g = Lcg(22)
    x = g.fill(2 * 6 * 5, 18)
    wts = g.fill(2 * (2 * 3 + 1), 22)
    vert = [(0, 1), (1, 1), (2, 1)]
    horz = [(1, 0), (1, 1), (1, 2)]
    emit('kOneDimVertical', conv_generic(x, 6, 5, 2, 2, wts, 3, 1, 1, 6, 5, taps=vert)[0], out)
    emit('kOneDimHorizontalS2',
         conv_generic(x, 6, 5, 2, 2, wts, 3, 1, 2, 3, 3, taps=horz)[0], out)

    g = Lcg(23)
    x = g.fill(2 * 7 * 6, 16)
    wts = g.fill(2 * (2 * 25 + 1), 22)
    emit('kKernel5', conv_generic(x, 7, 6, 2, 2, wts, 5, 2, 1, 7, 6)[0], out)
    emit('kKernel5S2', conv_generic(x, 7, 6, 2, 2, wts, 5, 2, 2, 4, 3)[0], out)
    dil = [(r, c) for r in (0, 2, 4) for c in (0, 2, 4)]
    wd = wts[:2 * (2 * 9 + 1)]
    emit('kDilation', conv_generic(x, 7, 6, 2, 2, wd, 5, 2, 1, 7, 6, taps=dil,
                                   act=lin_shift)[0], out)

    g = Lcg(24)
    x = g.fill(2 * 6 * 4, 18)
    wts = g.fill(2 * (2 * 9 + 1), 22)
    emit('kKStride2', conv_generic(x, 6, 4, 2, 2, wts, 3, 0, 2, 3, 2,
                                   borders=(0, 1, 0, 1))[0], out)

    g = Lcg(25)
    x = g.fill(2 * 6 * 5, 20)
    wts = g.fill(3 * (2 * 9 + 1), 20)
    scales = [0.013, 0.021, 0.5]
    emit('kUint8', conv_generic(x, 6, 5, 2, 3, wts, 3, 1, 1, 6, 5, act=lambda a: max(a, 0),
                                bias_shift=False, scales=scales)[0], out)

    g = Lcg(26)
    x = g.fill(2 * 6 * 6, 18)
    wts = g.fill(2 * (2 * 9 + 1), 22)
    emit('kOlder', conv_generic(x, 6, 6, 2, 2, wts, 3, 0, 1, 4, 4)[0], out)

    # Framed layer, stride 2 over 7 x 5 (interior values only; the frame is zero).
    g = Lcg(27)
    x = g.fill(2 * 7 * 5, 18)
    wts = g.fill(2 * (2 * 9 + 1), 22)
    emit('kTypicalS2', conv_std(x, 7, 5, 2, 2, wts, 2)[0], out)
    emit('kConvStride1', conv_std(x, 7, 5, 2, 2, wts, 1)[0], out)

    # 16-bit input planes.
    g = Lcg(29)
    x = g.fill(2 * 7 * 5, 16)
    wts = g.fill(2 * (2 * 9 + 1), 24)
    emit('kConvS16', conv_std(x, 7, 5, 2, 2, wts, 1)[0], out)

    # Valid layer over plain 7 x 6 planes.
    g = Lcg(28)
    x = g.fill(2 * 7 * 6, 18)
    wts = g.fill(2 * (2 * 9 + 1), 22)
    emit('kValid', valid_layer(x, 7, 6, 2, 2, wts)[0], out)

    # Pooling on odd sizes.
    g = Lcg(31)
    x = g.fill(2 * 5 * 3, 12)
    emit('kPoolInput', x, out)
    emit('kPoolFloor', pool(x, 5, 3, 2, False)[0], out)
    emit('kPoolCeil', pool(x, 5, 3, 2, True)[0], out)
    emit('kPoolFrame', pool([max(v, 0) for v in x], 5, 3, 2, True)[0], out)

    # Dense layers with products and sums that wrap.
    g = Lcg(41)
    x = g.fill(5, 32)
    wts = g.fill(3 * 6, 32)
    emit('kDenseInput', x, out)
    emit('kDenseWeights', wts, out)
    emit('kDense', dense(x, 5, 3, wts)[0], out)
    emit('kDense32', dense_32(x, 5, 3, wts), out)
    emit('kDenseInt8', dense_int8(x, 5, 3, wts), out)
    emit('kDenseBinarize', dense_binarize(x, 5, 3, wts), out)
    emit('kDenseOlder', dense_32(x, 5, 3, wts, input_major=True, biases=wts[15:]), out)

    # Softmax and sigmoid.
    cases = [[0, 0], [5000, 0], [-100000, 300, 299, 4500], [-2147483648, 2147483647],
             [100, 356, 612, 868]]
    flat = []
    for c in cases:
        flat += softmax(c)
    emit('kSoftmax', flat, out)
    sig_in = [-2000, -1600, -1599, -1, 0, 1, 300, -300, 1595, 1599, 1600, 100000]
    emit('kSigmoidInput', sig_in, out)
    emit('kSigmoid', [sigmoid(v) for v in sig_in], out)

    # The reached predictor: realistic scale, then values that wrap.
    two = [[4, 4], [8, 8]]
    res = []
    for seed, xb, wb in ((51, 10, 16), (52, 24, 30)):
        g = Lcg(seed)
        x = g.fill(5 * 50 * 10, xb)
        wts = g.fill(7454, wb)
        r, used = predictor(x, 5, 50, 10, wts, two, 32)
        assert used == 7454
        res.append(r)
    emit('kPredictRU528', res, out)

    g = Lcg(53)
    x = g.fill(3 * 48 * 48, 10)
    wts = g.fill(19494, 15)
    r, used = predictor(x, 3, 48, 48, wts, [[2, 4], [8, 8]], 16, ceil_mode=True)
    assert used == 19494
    g = Lcg(54)
    x = g.fill(3 * 20 * 16, 10)
    wts = g.fill(798, 16)
    r2, used = predictor(x, 3, 20, 16, wts, [[2], [4]], 8)
    assert used == 798
    g = Lcg(55)
    x = g.fill(2 * 36 * 48, 10)
    wts = g.fill(115813, 15)
    r3, used = predictor(x, 2, 36, 48, wts, [[8, 12], [16, 16]], 64, outputs=1,
                         ceil_mode=True, result='first')
    assert used == 115813
    g = Lcg(56)
    x = g.fill(2 * 12 * 8, 10)
    wts = g.fill(2305, 17)
    r4, used = predictor(x, 2, 12, 8, wts, [[8, 8], [8, 8]], 8, outputs=1, result='limit')
    assert used == 2305
    g = Lcg(57)
    x = g.fill(3 * 27 * 6, 10)
    wts = g.fill(15956, 16)
    r5, used = predictor(x, 3, 27, 6, wts, [NoPool([2, 4, 6])], 16)
    assert used == 15956
    emit('kPredictOthers', [r, r2, r3, r4, r5], out)

    # Generators on small blocks; rows past the input hold -7 so that the
    # columns a generator must not write can be checked.
    def block(seed, W, R, G):
        g = Lcg(seed)
        return g.pixels(R * W) + [-7] * (G * W), g

    b, g = block(61, 12, 7, 3)
    wts = g.fill(3101, 13)
    y, used = generator(b, 12, 7, 3, 2, [('S', 4), ('V', 8), ('S', 12), ('V', 16), ('S', 1)], wts)
    assert used == 3101
    emit('kEdge7to3', y[7 * 12:], out)

    b, g = block(62, 12, 7, 3)
    wts = g.fill(3101, 27)
    y, _ = generator(b, 12, 7, 3, 2, [('S', 4), ('V', 8), ('S', 12), ('V', 16), ('S', 1)], wts)
    emit('kEdge7to3Wrap', y[7 * 12:], out)

    b, g = block(63, 14, 11, 5)
    wts = g.fill(5641, 13)
    y, used = generator(b, 14, 11, 5, 3, [('S', 4), ('V', 8), ('S', 12), ('V', 16), ('S', 12),
                                          ('V', 8), ('S', 1)], wts)
    assert used == 5641
    emit('kEdge11to5', y[11 * 14:], out)

    b, g = block(64, 14, 11, 5)
    wts = g.fill(3101, 13)
    y, used = generator(b, 14, 11, 5, 3, [('S', 4), ('V', 8), ('V', 12), ('V', 16), ('S', 1)],
                        wts)
    assert used == 3101
    emit('kEdge11to5v1', y[11 * 14:], out)

    b, g = block(65, 16, 5, 1)
    wts = g.fill(5089, 14)
    y, used = generator(b, 16, 5, 1, 2, [('S', 16), ('V', 32), ('V', 1)], wts)
    assert used == 5089
    emit('kEdge5to1', y[5 * 16:], out)

    b, g = block(66, 124, 5, 1)
    wts = g.fill(23938, 12)
    y, used = generate_edge_2(b, wts)
    assert used == 23938
    emit('kEdge2', y[5 * 124:], out)

    g = Lcg(67)
    x = g.pixels(9 * 7)
    wts = g.fill(1113, 16)
    y, used = super_resolution(x, 9, 7, wts)
    assert used == 1113
    emit('kSuperResolution', y, out)

    out += ['', '}  // namespace golden', '']
    sys.stdout.write('\n'.join(out))


if __name__ == '__main__':
    main()
