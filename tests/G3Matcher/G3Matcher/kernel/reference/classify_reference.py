#!/usr/bin/env python3
"""Independent reference of the image classifiers, the block-quality and
border-extension front ends, the match-predictor and descriptor front ends
and the wet measure, written from their description (not from the C++).
The wet measure also runs on sensor windows cut from the FVC2002 images
(make_extract_fixtures.py; set VT_FVC2002_DIR where they are).

Layers come from nnet_reference.py (plain Python integers, wrap-around where
the description puts it). Every network runs on seeded weights and inputs
(the tests' Lcg); the outputs are written as C++ arrays to
../classify_golden.h:

    python3 classify_reference.py

Framed planes are dense planes inside a zero frame, so a framed layer is the
standard zero-border layer here.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from nnet_reference import (Lcg, conv_generic, conv_std, dense, dense_32, dense_binarize,  # noqa: E402
                            dense_int8, emit, f32, flatten, generator, pool, softmax, w32)
from make_extract_fixtures import window  # noqa: E402


def relu(v):
    return [max(0, t) for t in v]


def add(a, b):
    return [w32(x + y) for x, y in zip(a, b)]


def pool_frame(x, W, H, C):
    """Ceil pool of framed planes: a lone last column or row meets the zero
    frame."""
    oW, oH = (W + 1) // 2, (H + 1) // 2
    out = []
    for c in range(C):
        for j in range(oH):
            for i in range(oW):
                vals = []
                for y in (2 * j, 2 * j + 1):
                    for xx in (2 * i, 2 * i + 1):
                        vals.append(x[c * W * H + y * W + xx] if y < H and xx < W else 0)
                out.append(max(vals))
    return out, oW, oH


def flatten_channels(x, W, H, C):
    """Channel by channel (the planes as they lie)."""
    return list(x[:C * W * H])


def old_conv(x, a, n_in, n_out, w):
    return conv_generic(x, a, a, n_in, n_out, w, 3, 0, 1, a - 2, a - 2)


class Run:
    """Walks a weight run layer by layer."""

    def __init__(self, weights):
        self.w = weights
        self.pos = 0

    def conv(self, x, W, H, n_in, n_out, stride=1):
        y, used = conv_std(x, W, H, n_in, n_out, self.w[self.pos:], stride)
        self.pos += used
        return y

    def dense(self, x, n_in, n_out):
        y, used = dense(x, n_in, n_out, self.w[self.pos:])
        self.pos += used
        return y


# ---- residual classifiers (108 by 20) ----

def six_classes(plane, weights):
    r = Run(weights)
    a = r.conv(plane, 108, 20, 1, 4, 2)          # 54 x 10
    b = r.conv(a, 54, 10, 4, 8, 2)               # 27 x 5
    a = add(r.conv(b, 27, 5, 8, 8), b)
    b = r.conv(a, 27, 5, 8, 16, 2)               # 14 x 3
    a = add(r.conv(b, 14, 3, 16, 16), b)
    b = r.conv(a, 14, 3, 16, 32, 2)              # 7 x 2
    v = flatten_channels(b, 7, 2, 32)
    v = relu(r.dense(v, 448, 128))
    out = r.dense(v, 128, 6)
    best = -1
    for k, o in enumerate(out):
        if o > 0 and (best < 0 or o > out[best]):
            best = k
    return best, out, r.pos


def palm_typical(plane, weights):
    r = Run(weights)
    a = r.conv(plane, 108, 20, 1, 4)
    b = r.conv(a, 108, 20, 4, 8, 2)              # 54 x 10
    a = add(r.conv(b, 54, 10, 8, 8), b)
    b = r.conv(a, 54, 10, 8, 16, 2)              # 27 x 5
    a = add(r.conv(b, 27, 5, 16, 16), b)
    p, _, _ = pool_frame(a, 27, 5, 16)           # 14 x 3
    v = flatten_channels(p, 14, 3, 16)
    v = relu(r.dense(v, 672, 32))
    out = r.dense(v, 32, 2)
    return out, r.pos


def palm_dense(planes, C, W, H, weights):
    r = Run(weights)
    x1 = r.conv(planes, W, H, C, 4)
    w2, h2 = (W + 1) // 2, (H + 1) // 2
    x2 = r.conv(x1, W, H, 4, 8, 2)
    x3 = add(r.conv(x2, w2, h2, 8, 8), x2)
    w4, h4 = (w2 + 1) // 2, (h2 + 1) // 2
    x4 = r.conv(x3, w2, h2, 8, 16, 2)
    x5 = add(r.conv(x4, w4, h4, 16, 16), x4)
    p, pw, ph = pool(x5, w4, h4, 16, False)
    v = flatten(p, pw, ph, 16)
    v = relu(r.dense(v, len(v), 32))
    out = r.dense(v, 32, 2)
    return out, softmax(out), r.pos


def water(planes, W, H, weights):
    r = Run(weights)
    x = r.conv(planes, W, H, 2, 4, 2)
    w2, h2 = (W + 1) // 2, (H + 1) // 2
    x = r.conv(x, w2, h2, 4, 8, 2)
    w4, h4 = (w2 + 1) // 2, (h2 + 1) // 2
    v = flatten(x, w4, h4, 8)
    v = relu(r.dense(v, len(v), 16))
    out = r.dense(v, 16, 2)
    pct = softmax(out)
    if out[1] > max(out[0], -65535):
        cls = 1
    elif out[0] > -65535:
        cls = 0
    else:
        cls = -1
    return cls, pct, r.pos


# ---- block classifiers ----

def qty16_dense(block, W, H, weights):
    r = Run(weights)
    x = r.conv(block, W, H, 1, 4)
    x, w, h = pool(x, W, H, 4, False)
    x = r.conv(x, w, h, 4, 8)
    x, w, h = pool(x, w, h, 8, False)
    v = flatten(x, w, h, 8)
    v = relu(r.dense(v, len(v), 32))
    o = r.dense(v, 32, 3)
    cls = 2 if o[2] > max(o[0], o[1]) else (1 if o[1] > o[0] else 0)
    return cls, r.pos


def qty32(block, weights):
    r = Run(weights)
    x = r.conv(block, 32, 32, 1, 4)
    x, w, h = pool_frame(x, 32, 32, 4)
    v = flatten(x, w, h, 4)
    a = r.dense(v, 1024, 2)
    b = r.dense(v, 1024, 3)
    if a[0] > a[1]:
        return 0, r.pos
    best = 0
    for k in (1, 2):
        if b[k] > b[best]:
            best = k
    return best + 1, r.pos


def qty16_framed(block, weights, c1, second):
    r = Run(weights)
    x = r.conv(block, 16, 16, 1, c1)
    x, w, h = pool_frame(x, 16, 16, c1)
    c = c1
    if second:
        x = r.conv(x, 8, 8, c1, 8)
        c = 8
    v = flatten(x, 8, 8, c)
    out = r.dense(v, 512, 4)
    return softmax(out), r.pos


def old_trunk(block, weights):
    pos = 0
    x, used = old_conv(block, 16, 1, 2, weights[pos:])
    pos += used
    x, used = old_conv(x, 14, 2, 2, weights[pos:])
    pos += used
    x, _, _ = pool(x, 12, 12, 2, False)
    x, used = old_conv(x, 6, 2, 4, weights[pos:])
    pos += used
    x, used = old_conv(x, 4, 4, 4, weights[pos:])
    pos += used
    x, _, _ = pool(x, 2, 2, 4, False)
    return x, pos


def qty_old(block, weights):
    x, pos = old_trunk(block, weights)
    out = dense_32(x, 4, 3, weights[pos:], input_major=True, biases=weights[pos + 12:])
    return out, pos + 15


def rn_is_finger_block(block, margin, weights):
    r = Run(weights)
    x = [w32(2 * v - 255) for v in block]
    x = r.conv(x, 32, 32, 1, 4, 2)              # 16 x 16
    x, _, _ = pool(x, 16, 16, 4, False)           # 8 x 8
    x2 = r.conv(x, 8, 8, 4, 8, 2)                # 4 x 4
    x3 = add(r.conv(x2, 4, 4, 8, 8), x2)
    x4 = r.conv(x3, 4, 4, 8, 16, 2)              # 2 x 2
    x5 = add(r.conv(x4, 2, 2, 16, 16), x4)
    x6 = r.conv(x5, 2, 2, 16, 32, 2)             # 1 x 1
    v = relu(r.dense(x6, 32, 128))
    out = r.dense(v, 128, 2)
    return (1 if out[0] < margin + out[1] else 0), out, r.pos


def vdm_57(plane, weights):
    r = Run(weights)
    x = r.conv(plane, 57, 46, 1, 4)
    x, w, h = pool(x, 57, 46, 4, False)
    v = flatten(x, w, h, 4)
    return r.dense(v, len(v), 1)[0], r.pos


def vdm_116(plane, weights):
    r = Run(weights)
    x = r.conv(plane, 116, 20, 1, 4)
    x, w, h = pool(x, 116, 20, 4, False)
    x = r.conv(x, w, h, 4, 8)
    x, w, h = pool(x, w, h, 8, False)
    v = flatten(x, w, h, 8)
    return r.dense(v, len(v), 1)[0], r.pos


def ra516_int16(plane, weights):
    r = Run(weights)
    x = r.conv(plane, 64, 56, 1, 4)
    x = r.conv(x, 64, 56, 4, 8)
    x, w, h = pool(x, 64, 56, 8, False)
    x = r.conv(x, w, h, 8, 12)
    x = r.conv(x, w, h, 12, 16)
    x, w, h = pool(x, w, h, 16, False)
    v = flatten(x, w, h, 16)
    v = relu(r.dense(v, len(v), 32))
    o = r.dense(v, 32, 2)
    return w32(o[1] - o[0]), r.pos


def ra516_int16_2(plane, weights):
    r = Run(weights)
    x, w, h, c = plane, 56, 56, 1
    for n in (4, 8, 16, 32):
        x = r.conv(x, w, h, c, n)
        c = n
        x, w, h = pool(x, w, h, c, False)
    v = flatten(x, w, h, c)
    o = r.dense(v, len(v), 2)
    return w32(o[0] - o[1]), r.pos


def ra516_int8(plane, weights, scale):
    pos = 0
    x, w, h, c = plane, 64, 56, 1

    def uconv(x, w, h, n_in, n_out, pos):
        y, used = conv_generic(x, w, h, n_in, n_out, weights[pos:], 3, 1, 1, w, h,
                               act=lambda a: max(a, 0), bias_shift=False,
                               scales=[scale] * n_out)
        return y, pos + used

    x, pos = uconv(x, 64, 56, 1, 4, pos)
    x, pos = uconv(x, 64, 56, 4, 8, pos)
    x, w, h = pool(x, 64, 56, 8, False)
    x, pos = uconv(x, w, h, 8, 12, pos)
    x, pos = uconv(x, w, h, 12, 16, pos)
    x, w, h = pool(x, w, h, 16, False)
    v = flatten(x, w, h, 16)
    v = dense_int8(v, len(v), 32, weights[pos:])
    pos += 32 * (len(x) + 1)
    v = [0 if t < 0 else t >> 11 for t in v]
    o = dense_int8(v, 32, 2, weights[pos:])
    pos += 2 * 33
    return w32(o[1] - o[0]), pos


# ---- descriptor networks and fronts ----

def laplacian(p, side):
    at = lambda y, x: p[y * side + x] if 0 <= y < side and 0 <= x < side else 0
    return [at(y, x - 1) + at(y, x + 1) + at(y - 1, x) + at(y + 1, x) - 4 * at(y, x)
            for y in range(side) for x in range(side)]


def descriptor_2input(planes, weights):
    r = Run(weights)
    x = r.conv(planes, 18, 18, 2, 4)
    x, w, h = pool(x, 18, 18, 4, False)          # 9 x 9
    x = r.conv(x, 9, 9, 4, 16)
    x, w, h = pool(x, 9, 9, 16, False)           # 4 x 4
    v = flatten(x, 4, 4, 16)
    bits = dense_binarize(v, 256, 128, weights[r.pos:])
    return bits, r.pos + 128 * 257


def descriptor_2channel(planes, weights):
    r = Run(weights)
    x = r.conv(planes, 16, 16, 2, 4)
    x, w, h = pool_frame(x, 16, 16, 4)
    x = r.conv(x, 8, 8, 4, 16)
    x, w, h = pool_frame(x, 8, 8, 16)
    v = flatten(x, 4, 4, 16)
    bits = dense_binarize(v, 256, 128, weights[r.pos:])
    return bits, r.pos + 128 * 257


def pack(bits):
    out = [0] * 16
    for i, b in enumerate(bits):
        out[i // 8] |= b << (i % 8)
    return out


def ml_descriptor_36(patch, weights):
    return pack(descriptor_2input(patch + laplacian(patch, 18), weights)[0])


def ml_descriptor_32(patch, weights):
    half = [(patch[2 * y * 32 + 2 * x] + patch[2 * y * 32 + 2 * x + 1] +
             patch[(2 * y + 1) * 32 + 2 * x] + patch[(2 * y + 1) * 32 + 2 * x + 1] + 2) >> 2
            for y in range(16) for x in range(16)]
    return pack(descriptor_2channel(half + laplacian(half, 16), weights)[0])


def ml_descriptor_16(patch, weights):
    return pack(descriptor_2channel(patch + laplacian(patch, 16), weights)[0])


# ---- predictor fronts ----

def planes_of(A, B, C=None, D=None, scale=486):
    dist, valid, qual = [], [], []
    for a in A:
        if a == 0xFFFF:
            dist.append(0)
        elif a > scale:
            dist.append(256)
        elif scale == 128:
            dist.append(2 * a)
        else:
            dist.append((a * 256 + 243) // 486)
        valid.append(-256 if a == 0xFFFF else 256)
    for b in B:
        qual.append((b + 16) >> 5)
    out = dist + valid + qual
    if C is not None:
        out += [c * 256 for c in C]
    if D is not None:
        out += list(D)
    return out


def two_blocks(inp, C, W, H, weights, a, b, c, d, hidden, ceil_mode=False):
    r = Run(weights)
    x = r.conv(inp, W, H, C, a)
    x = r.conv(x, W, H, a, b)
    x, w, h = pool(x, W, H, b, ceil_mode)
    x = r.conv(x, w, h, b, c)
    x = r.conv(x, w, h, c, d)
    x, w, h = pool(x, w, h, d, ceil_mode)
    v = flatten(x, w, h, d)
    v = relu(r.dense(v, len(v), hidden))
    o = r.dense(v, hidden, 2)
    return w32(o[1] - o[0]), r.pos


# ---- block-quality and border fronts ----

def positions(size, side, blocks):
    out = []
    for k in range(blocks):
        if side * blocks > size:
            if blocks < 2 or size <= side:
                out.append(0)
            else:
                step = (size - side) * 1024 // (blocks - 1)
                out.append((k * step) >> 10)
        else:
            gap = (size - side * blocks) * 1024 // (blocks + 1)
            out.append((gap + k * (gap + side * 1024)) >> 10)
    return out


def sample(img, W, H, across, down, side):
    if W <= side and H <= side:
        b = list(img[:W * H]) + [0] * (side * side - W * H)
        return [b], [0]
    blocks, offs = [], []
    for y in positions(H, side, down):
        for x in positions(W, side, across):
            b = []
            for r in range(side):
                for c in range(side):
                    b.append(img[(y + r) * W + x + c] if y + r < H and x + c < W else 0)
            blocks.append(b)
            offs.append((y * W + x) & 0xFFFF)
    return blocks, offs


def three_type_16(img, W, H, across, down, weights):
    blocks, offs = sample(img, W, H, across, down, 16)
    B = len(blocks)
    avg = sum(sum(b) for b in blocks) // B
    classes = []
    for b in blocks:
        cls, _ = qty16_dense(b, 16, 16, weights)
        if cls == 0 and sum(b) > avg + 7680:
            cls = 4
        classes.append(cls)
    usable = [c for c in classes if c != 4]
    score = sum(c * c for c in usable) * 25 // len(usable) if usable else 0
    return score, len(usable) * 100 // B, classes, offs


def three_type_616(img, W, H, across, down, weights):
    blocks, offs = sample(img, W, H, across, down, 16)
    B = len(blocks)
    classes, grades, usable = [], 0, 0
    for b in blocks:
        o, _ = qty16_framed(b, weights, 4, True)
        cls = max(range(4), key=lambda i: (o[i], -i))
        grade = {0: 0, 1: 2 if o[1] >= 66 else 1, 2: 3 if o[2] < 61 else 4, 3: 3}[cls]
        classes.append(cls)
        if cls != 3:
            usable += 1
            grades += grade
    return 25 * grades // B, 100 * usable // B, classes, offs


def halve32(b):
    return [(b[2 * y * 32 + 2 * x] + b[2 * y * 32 + 2 * x + 1] + b[(2 * y + 1) * 32 + 2 * x] +
             b[(2 * y + 1) * 32 + 2 * x + 1] + 2) >> 2 for y in range(16) for x in range(16)]


def three_type(img, W, H, across, down, weights, radius=None):
    blocks, offs = sample(img, W, H, across, down, 32)
    if radius is not None:
        keep = [k for k, o in enumerate(offs)
                if (o % W + 16 - W // 2) ** 2 + (o // W + 16 - H // 2) ** 2 < radius * radius]
        blocks = [blocks[k] for k in keep]
        offs = [offs[k] for k in keep]
    classes = []
    for b in blocks:
        (a, bb, c), _ = qty_old(halve32(b), weights)
        classes.append(2 if max(a, bb) < c else (1 if a < bb else 0))
    return min(sum(4 if c == 2 else c for c in classes), 256), classes, offs


def four_type(img, W, H, across, down, weights):
    blocks, offs = sample(img, W, H, across, down, 32)
    B = len(blocks)
    classes = [qty32(b, weights)[0] for b in blocks]
    many = classes.count(3) >= 2 * B // 5
    total = 0
    for k, c in enumerate(classes):
        row, col = k // across, k % across
        if row in (0, down - 1) or col in (0, across - 1):
            total += [2, 5 if many else 3, 10, 10][c]
        else:
            total += [0, 2, 4, 10][c]
    return min(max(total, 0), 250), classes


GENERATORS = {
    # R, G, margin, layers of the generator networks ('V' then 'S' is the
    # framed valid layer: the same layer's zero border is the frame).
    '7to3': (7, 3, 2, [('S', 4), ('V', 8), ('S', 12), ('V', 16), ('S', 1)]),
    '11to5': (11, 5, 3, [('S', 4), ('V', 8), ('S', 12), ('V', 16), ('S', 12), ('V', 8),
                         ('S', 1)]),
    '5to1': (5, 1, 2, [('S', 16), ('V', 32), ('V', 1)]),
}


def run_generator(kind, rows_in, length, weights):
    """rows_in: R lists of `length` values, innermost first; returns the G
    generated lists, outward."""
    R, G, m, layers = GENERATORS[kind]
    L = length + 2 * m
    block = []
    for row in rows_in:
        block += [0] * m + list(row) + [0] * m
    block += [0] * (G * L)
    out, _ = generator(block, L, R, G, m, layers, weights)
    return [out[(R + g) * L + m:(R + g) * L + m + length] for g in range(G)]


def generate_edge(kind, img, W, H, rows, cols, weights):
    R, G, m, layers = GENERATORS[kind]
    Wn, Hn = W + 2 * cols, H + 2 * rows
    out = [0] * (Wn * Hn)
    for y in range(H):
        for x in range(W):
            out[(y + rows) * Wn + cols + x] = img[y * W + x]

    def side(read_lines, n):
        if kind != '5to1':
            return run_generator(kind, read_lines, len(read_lines[0]), weights)
        lines = list(read_lines)
        made = []
        for _ in range(n):
            new = run_generator(kind, lines[-5:], len(lines[0]), weights)[0]
            lines.append(new)
            made.append(new)
        return made

    if rows:
        src = lambda y: img[y * W:(y + 1) * W]
        bottom = side([src(H - R + k) for k in range(R)], rows)
        top = side([src(R - 1 - k) for k in range(R)], rows)
        for j in range(rows):
            out[(rows + H + j) * Wn + cols:(rows + H + j) * Wn + cols + W] = [v & 255 for v in bottom[j]]
            out[(rows - 1 - j) * Wn + cols:(rows - 1 - j) * Wn + cols + W] = [v & 255 for v in top[j]]
    if cols:
        col = lambda x: [out[y * Wn + x] for y in range(Hn)]
        left = side([col(cols + R - 1 - k) for k in range(R)], cols)
        right = side([col(cols + W - R + k) for k in range(R)], cols)
        for j in range(cols):
            for y in range(Hn):
                out[y * Wn + cols - 1 - j] = left[j][y] & 255
                out[y * Wn + cols + W + j] = right[j][y] & 255
    return out, Wn, Hn


# ---- wet measure ----

LOG = [0] + [int(__import__('math').floor(__import__('math').log10(n) * 65536 + 0.5))
             for n in range(1, 129)]


def entropy100(counts, N):
    d = 0
    for c in counts:
        if c == 0:
            continue
        p = c * 65536 // N
        g = LOG[c] - LOG[N]
        t = abs(p * g) // 19728
        d = w32(d + (t if p * g >= 0 else -t))
    return ((32768 if d < 0 else 32767) - d * 100) >> 16


def wet_percentage(img, w, h):
    rows = [sum(1 for x in range(1, w - 1) if img[y * w + x] <= 39) for y in range(h)]
    cols = [sum(1 for y in range(1, h - 1) if img[y * w + x] <= 39) for x in range(w)]
    hr = [0] * w
    for v in rows[1:h - 1]:
        hr[v] += 1
    hc = [0] * w
    for v in cols[1:w - 1]:
        hc[v] += 1
    e = entropy100(hr[:w], h - 2) + entropy100(hc[:h], w - 2)
    return 0 if e < 575 else min(100, (e - 575) // 5)


# ---- output ----

def main():
    out = ['// Generated by reference/classify_reference.py from seeded weights and inputs;',
           '// do not edit by hand.',
           '#pragma once', '#include <cstdint>', '', 'namespace classify_golden {', '']

    def scalar(name, v):
        out.append('constexpr int32_t %s = %d;' % (name, v))

    g = Lcg(101)
    x = g.pixels(108 * 20)
    w = g.fill(67294, 14)
    cls, logits, used = six_classes(x, w)
    assert used == 67294
    scalar('kSixClasses', cls)
    emit('kSixClassesLogits', logits, out)

    g = Lcg(102)
    x = g.pixels(108 * 20)
    w = g.fill(26010, 15)
    o, used = palm_typical(x, w)
    assert used == 26010
    emit('kPalmTypical', [w32(o[0] - o[1])] + softmax(o), out)

    for name, seed, C, W, H, words in (('kPalm2C', 103, 2, 108, 20, 17854),
                                       ('kPalm1C', 104, 1, 108, 20, 17818),
                                       ('kPalmVU617', 105, 1, 132, 32, 37274)):
        g = Lcg(seed)
        x = g.pixels(C * W * H)
        w = g.fill(words, 15)
        o, pct, used = palm_dense(x, C, W, H, w)
        assert used == words, (name, used)
        emit(name, [w32(o[0] - o[1])] + pct, out)

    for name, seed, W, H, words in (('kWater', 106, 108, 20, 17702),
                                    ('kWater617', 107, 132, 32, 34214)):
        g = Lcg(seed)
        x = g.pixels(2 * W * H)
        w = g.fill(words, 15)
        cls, pct, used = water(x, W, H, w)
        assert used == words
        emit(name, [cls] + pct, out)

    g = Lcg(208)
    w = g.fill(4563, 17)
    classes = []
    for _ in range(6):
        cls, used = qty16_dense(g.pixels(256), 16, 16, w)
        classes.append(cls)
    assert used == 4563
    emit('kQty16Classes', classes, out)

    g = Lcg(109)
    w = g.fill(5165, 14)
    res = []
    for _ in range(4):
        r, used = qty32(g.pixels(1024), w)
        res.append(r)
    assert used == 5165
    emit('kQty32', res, out)

    g = Lcg(110)
    x = g.pixels(256)
    w = g.fill(2388, 15)
    pct, used = qty16_framed(x, w, 4, True)
    assert used == 2388
    emit('kQtyDU616', pct, out)
    g = Lcg(111)
    x = g.pixels(256)
    w = g.fill(2132, 15)
    pct, used = qty16_framed(x, w, 8, False)
    assert used == 2132
    emit('kQtyRU528', pct, out)

    g = Lcg(112)
    x = g.pixels(256)
    w = g.fill(297, 17)
    o, used = qty_old(x, w)
    assert used == 297
    emit('kQtyOld', o, out)

    g = Lcg(113)
    x = g.pixels(1024)
    w = g.fill(13530, 15)
    _, o, used = rn_is_finger_block(x, 0, w)
    assert used == 13530
    emit('kFingerBlockLogits', o, out)

    # Single-output networks: name, seed, input size, weight words and bits.
    for name, seed, W, H, words, bits, net in (
            ('kVdm57x46', 114, 57, 46, 2617, 15, vdm_57),
            ('kVdmCrop116', 115, 116, 20, 1497, 15, vdm_116),
            ('kRa516Int16', 116, 64, 56, 117742, 14, ra516_int16),
            ('kRa516Int16_2', 117, 56, 56, 6722, 15, ra516_int16_2),
            ('kRa516Int8', 118, 64, 56, 117742, 10,
             lambda x, w: ra516_int8(x, w, f32(1.0 / 64)))):
        g = Lcg(seed)
        x = g.pixels(W * H)
        w = g.fill(words, bits)
        v, used = net(x, w)
        assert used == words, (name, used)
        scalar(name, v)

    # Descriptor networks and fronts.
    g = Lcg(121)
    patch = [v & 255 for v in g.pixels(18 * 18)]
    w = g.fill(33564, 14)
    bits, used = descriptor_2input(patch + laplacian(patch, 18), w)
    assert used == 33564
    emit('kDescriptor36', ml_descriptor_36(patch, w), out)
    g = Lcg(122)
    patch = [v & 255 for v in g.pixels(32 * 32)]
    w = g.fill(33564, 14)
    emit('kDescriptor32', ml_descriptor_32(patch, w), out)
    g = Lcg(123)
    patch = [v & 255 for v in g.pixels(16 * 16)]
    w = g.fill(33564, 14)
    emit('kDescriptor16', ml_descriptor_16(patch, w), out)

    # Predictor fronts: maps with every kind of cell.
    g = Lcg(131)
    n = 50 * 10
    A = [[0xFFFF, 0, 1, 243, 486, 487, 0xFFFE, (g.next(16) + 32768) % 600][g.next(8) % 8]
         for _ in range(n)]
    B = [(g.next(16) + 32768) % 8192 for _ in range(n)]
    C = [(g.next(8) + 128) & 1 for _ in range(n)]
    D = [(g.next(8) + 128) & 255 for _ in range(n)]
    emit('kMapA', A, out)
    emit('kMapB', B, out)
    emit('kMapC', C, out)
    emit('kMapD', D, out)
    w = g.fill(7454, 16)
    v, used = two_blocks(planes_of(A, B, C, D), 5, 50, 10, w, 4, 4, 8, 8, 32)
    assert used == 7454
    scalar('kPredictRU528_5ch', v)
    w3 = g.fill(7382, 16)
    v, used = two_blocks(planes_of(A, B), 3, 50, 10, w3, 4, 4, 8, 8, 32)
    assert used == 7382
    scalar('kPredictRU528_3ch', v)
    A31 = [a if a == 0xFFFF else a % 200 for a in A[:31 * 31 - 500] + A][:31 * 31]
    B31 = (B + B)[:31 * 31]
    w6 = g.fill(14618, 16)
    v, used = two_blocks(planes_of(A31, B31, scale=128), 3, 31, 31, w6, 8, 8, 8, 8, 32)
    assert used == 14618
    scalar('kPredictG6Dist128', v)

    # Block ratings on seeded images with seeded weights.
    g = Lcg(141)
    img57 = [v & 255 for v in g.pixels(57 * 46)]
    # A bright block area: rows 4..19, columns 2..17 raised.
    for y in range(4, 20):
        for x in range(2, 18):
            img57[y * 57 + x] = 250
    w = Lcg(208).fill(4563, 17)
    score, usable, classes, offs = three_type_16(img57, 57, 46, 3, 2, w)
    emit('kImage57', img57, out)
    emit('kThreeType16', [score, usable] + classes + offs, out)
    w616 = g.fill(2388, 15)
    score, usable, classes, offs = three_type_616(img57, 57, 46, 4, 3, w616)
    emit('kThreeType616', [score, usable] + classes + offs, out)

    g = Lcg(142)
    img = [v & 255 for v in g.pixels(100 * 70)]
    emit('kImage100x70', img, out)
    w = g.fill(297, 19)
    score, classes, offs = three_type(img, 100, 70, 3, 2, w)
    emit('kThreeType', [score] + classes + offs, out)
    score, classes, offs = three_type(img, 100, 70, 3, 2, w, radius=30)
    emit('kThreeTypeCircle', [score] + classes + offs, out)
    w = g.fill(5165, 14)
    score, classes = four_type(img, 100, 70, 3, 3, w)
    emit('kFourType', [score] + classes, out)

    # Border extension fronts on a seeded 120 x 25 image.
    g = Lcg(151)
    img = [v & 255 for v in g.pixels(120 * 25)]
    emit('kImage120x25', img, out)
    for name, kind, rows, cols, words, seed in (('kEdge7to3Rows', '7to3', 3, 0, 3101, 152),
                                                ('kEdge7to3Both', '7to3', 3, 3, 3101, 153),
                                                ('kEdge11to5Rows', '11to5', 5, 0, 5641, 154),
                                                ('kEdge5to1', '5to1', 2, 1, 5089, 155)):
        w = Lcg(seed).fill(words, 13)
        e, Wn, Hn = generate_edge(kind, img, 120, 25, rows, cols, w)
        emit(name, e, out)

    # Wet measure of sensor windows of real fingerprints.
    wet = []
    for fixture in ('type29_db1_101_1', 'type29_db1_104_4', 'type29_db3_108_1'):
        px, fw, fh = window(fixture)
        wet.append(wet_percentage(px, fw, fh))
    g = Lcg(161)
    wet_img = [(g.next(8) + 128) % 60 for _ in range(120 * 25)]
    wet.append(wet_percentage(wet_img, 120, 25))
    emit('kWetImage', wet_img, out)
    emit('kWet', wet, out)

    out += ['', '}  // namespace classify_golden', '']
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'classify_golden.h')
    with open(path, 'w') as f:
        f.write('\n'.join(out))
    print('wrote', os.path.normpath(path))


if __name__ == '__main__':
    main()
