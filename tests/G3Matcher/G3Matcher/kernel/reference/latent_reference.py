#!/usr/bin/env python3
"""Independent reference of the descriptor networks that take three planes
or separable convolutions, the latent-pair scorers, their front ends and
the in-place image filters (2 x 2 upper median, contrast stretch, histogram
equalisation), written from their descriptions with the layers of
nnet_reference.py.

It runs each on seeded inputs and weights and writes the answers to
../latent_golden.h:

    python3 latent_reference.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import nnet_reference as nn  # noqa: E402


def relu(v):
    return [max(0, t) for t in v]


def dense_chain(x, sizes, weights):
    """Dense layers of the given output sizes with a ReLU between them."""
    pos = 0
    for k, n_out in enumerate(sizes):
        x, used = nn.dense(x, len(x), n_out, weights[pos:])
        pos += used
        if k + 1 < len(sizes):
            x = relu(x)
    return x, pos


# ---- descriptor networks ----

def descriptor_3channel(planes, weights):
    x, p = nn.conv_std(planes, 16, 16, 3, 4, weights)
    x, W, H = nn.pool(x, 16, 16, 4, True)
    y, used = nn.conv_std(x, W, H, 4, 16, weights[p:])
    p += used
    y, W, H = nn.pool(y, W, H, 16, True)
    v = nn.flatten(y, W, H, 16)
    bits = nn.dense_binarize(v, 256, 128, weights[p:])
    p += 128 * 257
    assert p == 33600
    return bits


VERT = [(0, 1), (1, 1), (2, 1)]
HORZ = [(1, 0), (1, 1), (1, 2)]


def one_dim(x, W, H, n_in, n_out, weights, taps):
    return nn.conv_generic(x, W, H, n_in, n_out, weights, 3, 1, 1, W, H, taps=taps)


def one_dimention(planes, W, H, weights):
    p = 0
    x, used = one_dim(planes, W, H, 2, 4, weights[p:], HORZ)
    p += used
    b1, used = one_dim(x, W, H, 4, 4, weights[p:], VERT)
    p += used
    x, used = one_dim(b1, W, H, 4, 4, weights[p:], HORZ)
    p += used
    b2, used = one_dim(x, W, H, 4, 4, weights[p:], VERT)
    p += used
    x, w2, h2 = nn.pool(b1 + b2, W, H, 8, True)
    x, used = one_dim(x, w2, h2, 8, 8, weights[p:], HORZ)
    p += used
    x, used = one_dim(x, w2, h2, 8, 4, weights[p:], VERT)
    p += used
    out, used = dense_chain(nn.flatten(x, w2, h2, 4), [64, 128], weights[p:])
    p += used
    return [1 if o >= 0 else 0 for o in out], p


# ---- latent scorers ----

def fc4(values, weights):
    out, p = dense_chain(values, [128, 128, 128, 1], weights)
    assert p == 34049
    return out[0]


def pair_inputs(r):
    return [nn.w32(v * 256) for v in (r[4], r[7], r[9], r[11], r[3] - r[4], r[6] - r[7],
                                      r[8] - r[9], r[10] - r[11])]


def fc3_latent(r, weights):
    out, p = dense_chain(pair_inputs(r), [32, 16, 1], weights)
    assert p == 833
    return 1 if out[0] > 0 else 0


def fc6_latent(r, weights):
    out, p = dense_chain(pair_inputs(r), [128, 128, 128, 64, 1], weights)
    assert p == 42497
    return nn.sigmoid(out[0])


def cnn_latent(x, weights):
    l1 = [0] * 160
    for f in range(8):
        for j in range(20):
            acc = (weights[320 + f] << 8) + sum(x[40 * j + k] * weights[f * 40 + k]
                                                for k in range(40))
            l1[f * 20 + j] = nn.relu_shift(nn.w32(acc))
    p = 328
    l2 = [0] * 160
    for g in range(16):
        for c in range(10):
            acc = (weights[p + 256 + g] << 8) + sum(l1[10 * r + c] * weights[p + g * 16 + r]
                                                    for r in range(16))
            l2[g * 10 + c] = nn.relu_shift(nn.w32(acc))
    p += 272
    out, used = dense_chain(nn.flatten(l2, 10, 1, 16), [64, 32, 2], weights[p:])
    assert p + used == 13050
    return nn.w32(out[1] - out[0])


def diagonal_front(P, Q, a, mean, scale, weights):
    def q(v):
        d = (v - mean) * 256
        t = abs(d) // abs(scale)
        return t if (d >= 0) == (scale > 0) else -t  # C division truncates
    rows = []
    for m in (P, Q):
        rows += [q(m[k * a + k]) for k in range(a)]
        rows += [q(m[k * a + a - 1 - k]) for k in range(a)]
    v = cnn_latent(rows, weights)
    t = abs(v) // 256
    t = t if v >= 0 else -t
    return min(max(t + 127, 0), 255)


# ---- image filters ----

def median_2x2(img, W, H):
    out = list(img)
    for y in range(H):
        for x in range(W):
            if x == 0 and y == 0:
                continue
            if y == 0:
                out[x] = max(img[x], img[x - 1])
            elif x == 0:
                out[y * W] = max(img[y * W], img[(y - 1) * W])
            else:
                win = sorted([img[y * W + x], img[y * W + x - 1], img[(y - 1) * W + x],
                              img[(y - 1) * W + x - 1]])
                out[y * W + x] = win[2]
    return out


def contrast_stretch(img, W, H, pct):
    n = W * H
    cut = (n * pct + 50) // 100
    low = next((v for v in range(-1, 256) if sum(1 for p in img if p <= v) >= cut), None)
    high = next((v for v in range(256, -1, -1) if sum(1 for p in img if p >= v) >= cut), None)
    if low is None or high is None or low == high:
        return list(img)
    out = []
    for v in img:
        if v > high:
            out.append(255)
        elif v < low:
            out.append(0)
        else:
            out.append((v - low) * 255 // (high - low))
    return out


def equalize(img, W, H):
    n = W * H
    return [(255 * sum(1 for p in img if p <= v) + n // 2) // n for v in img]


def main():
    lines = ['#pragma once',
             '// Written by reference/latent_reference.py from its own model of the',
             '// networks and filters; do not edit by hand. Inputs and weights are',
             '// drawn from nnet_test::Lcg seeded with the seed given.',
             '#include <cstdint>', '']

    def table(name, rows):
        lines.append('constexpr int32_t %s[][%d] = {' % (name, len(rows[0])))
        for r in rows:
            lines.append('    {%s},' % ', '.join(str(v) for v in r))
        lines.append('};')
        lines.append('')

    def pack(bits):
        out = [0] * 16
        for i, b in enumerate(bits):
            out[i // 8] |= b << (i % 8)
        return out

    # Three-channel descriptor: seed, then the 16 packed descriptor bytes.
    rows = []
    for seed in (1001, 1002, 1003):
        g = nn.Lcg(seed)
        planes = g.fill(3 * 16 * 16, 9)
        rows.append([seed] + pack(descriptor_3channel(planes, g.fill(33600, 14))))
    table('kDescriptor3Channel', rows)

    # Separable descriptor on 8 x 6 and 16 x 16 planes: seed, W, H, words, bytes.
    rows = []
    for seed, W, H in ((1011, 8, 6), (1012, 16, 16), (1013, 4, 2)):
        g = nn.Lcg(seed)
        planes = g.fill(2 * W * H, 9)
        n = 484 + 64 * (W // 2 * (H // 2) * 4 + 1) + 128 * 65
        bits, words = one_dimention(planes, W, H, g.fill(n, 14))
        assert words == n
        rows.append([seed, W, H, words] + pack(bits))
    table('kOneDimention', rows)

    # Scorers: seed, fc4 (on six inputs of 16 bits), fc3, fc6, front of fc4
    # (the inputs shifted by 8 first).
    rows = []
    for seed in (1021, 1022, 1023, 1024):
        g = nn.Lcg(seed)
        six = g.fill(6, 16)
        w4 = g.fill(34049, 14)
        r12 = g.fill(12, 10)
        w3 = g.fill(833, 16)
        w6 = g.fill(42497, 14)
        rows.append([seed, fc4(six, w4), fc3_latent(r12, w3), fc6_latent(r12, w6),
                     fc4([nn.w32(v * 256) for v in six], w4)])
    table('kScorers', rows)

    # Strip network: seed, network value.
    rows = []
    for seed in (1031, 1032, 1033):
        g = nn.Lcg(seed)
        x = g.fill(800, 12)
        rows.append([seed, cnn_latent(x, g.fill(13050, 17))])
    table('kCnnLatent', rows)

    # Diagonal-pixel front: seed, mean, scale, weight bits, front value. Maps of 200 x 200
    # 16-bit values, then the weights.
    rows = []
    for seed, mean, scale, bits in ((1041, 120, 37, 18), (1042, -300, -11, 18), (1043, 0, 1, 18),
                                    (1044, 50, 400, 16), (1045, 7, 90, 15)):
        g = nn.Lcg(seed)
        P = g.fill(200 * 200, 11)
        Q = g.fill(200 * 200, 11)
        rows.append([seed, mean, scale, bits, diagonal_front(P, Q, 200, mean, scale,
                                                       g.fill(13050, bits))])
    table('kDiagonalFront', rows)

    # Image filters on a 13 x 9 image and on a 70 x 57 one: the images after
    # each filter (the stretch at 2, 0 and 10 per cent).
    g = nn.Lcg(1051)
    img = g.pixels(13 * 9)
    # A narrow grey range makes the stretch visible.
    narrow = [100 + (v % 40) for v in img]
    table('kFilterInput', [narrow])
    table('kMedian2x2', [median_2x2(narrow, 13, 9)])
    table('kStretch', [contrast_stretch(narrow, 13, 9, pct) for pct in (2, 0, 10)])
    table('kEqualize', [equalize(narrow, 13, 9)])

    g = nn.Lcg(1052)
    fake = g.pixels(70 * 57)
    table('kFakePrepared', [contrast_stretch(median_2x2(fake, 70, 57), 70, 57, 2)])

    with open(os.path.join(HERE, '..', 'latent_golden.h'), 'w') as fh:
        fh.write('\n'.join(lines))


if __name__ == '__main__':
    main()
