#!/usr/bin/env python3
"""Independent reference of the image classifiers behind the image-detection
library (six-class image type, palm touch, water, the residual finger-block
network, four-class block quality), written from their layer descriptions
with the layers of nnet_reference.py: the framed networks with framed-plane
pooling (a missing row or column of a window reads the zero frame), the
dense ones with the dense layers.

It runs each network on seeded inputs and weights and writes the answers
to ../detect_nets_golden.h:

    python3 detect_nets_reference.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import nnet_reference as nn  # noqa: E402


def conv(x, W, H, cin, cout, weights, pos, stride):
    out, used = nn.conv_std(x, W, H, cin, cout, weights[pos:], stride)
    return out, pos + used, nn.ceil_div(W, stride), nn.ceil_div(H, stride)


def add(a, b):
    return [nn.w32(p + q) for p, q in zip(a, b)]


def pool_framed(x, W, H, C):
    """2 x 2 max over framed planes: an odd last row or column pairs with the
    zero frame."""
    oW, oH = nn.ceil_div(W, 2), nn.ceil_div(H, 2)
    out = []
    for c in range(C):
        for j in range(oH):
            for i in range(oW):
                vals = [x[c * W * H + y * W + xx] if y < H and xx < W else 0
                        for y in (2 * j, 2 * j + 1) for xx in (2 * i, 2 * i + 1)]
                out.append(max(vals))
    return out, oW, oH


def head(v, hidden, outputs, weights, pos):
    v, used = nn.dense(v, len(v), hidden, weights[pos:])
    pos += used
    v = [max(0, t) for t in v]
    v, used = nn.dense(v, hidden, outputs, weights[pos:])
    return v, pos + used


def residual_trunk(x, W, H, cin, weights, first_stride):
    """C -> 4, 4 -> 8 (stride 2), 8 -> 8 plus shortcut, 8 -> 16 (stride 2),
    16 -> 16 plus shortcut."""
    x, p, W, H = conv(x, W, H, cin, 4, weights, 0, first_stride)
    s, p, W, H = conv(x, W, H, 4, 8, weights, p, 2)
    y, p, _, _ = conv(s, W, H, 8, 8, weights, p, 1)
    x = add(y, s)
    s, p, W, H = conv(x, W, H, 8, 16, weights, p, 2)
    y, p, _, _ = conv(s, W, H, 16, 16, weights, p, 1)
    return add(y, s), p, W, H


def six_classes(plane, weights):
    x, p, W, H = residual_trunk(plane, 108, 20, 1, weights, 2)
    x, p, W, H = conv(x, W, H, 16, 32, weights, p, 2)
    out, p = head(x, 128, 6, weights, p)  # the planes one after another
    assert p == 67294
    best = -1
    for k in range(6):
        if out[k] > 0 and (best < 0 or out[k] > out[best]):
            best = k
    return best


def palm_616(plane, weights):
    x, p, W, H = residual_trunk(plane, 108, 20, 1, weights, 1)
    x, W, H = pool_framed(x, W, H, 16)
    out, p = head(x, 32, 2, weights, p)
    assert p == 26010
    return 1 if nn.w32(out[0] - out[1]) >= 0 else 0


def palm_dense(plane, W, H, weights, words, threshold):
    x, p, W, H = residual_trunk(plane, W, H, 1, weights, 1)
    x, W, H = nn.pool(x, W, H, 16, False)
    out, p = head(nn.flatten(x, W, H, 16), 32, 2, weights, p)
    assert p == words
    pct = nn.softmax(out)
    return (1 if pct[1] < threshold else 0), pct


def water(planes, W, H, weights, words):
    x, p, W, H = conv(planes, W, H, 2, 4, weights, 0, 2)
    x, p, W, H = conv(x, W, H, 4, 8, weights, p, 2)
    out, p = head(nn.flatten(x, W, H, 8), 16, 2, weights, p)
    assert p == words
    cls = 1 if out[1] > max(out[0], -65535) else (0 if out[0] > -65535 else -1)
    return cls, nn.softmax(out)


def finger_block(block, margin, weights):
    x = [2 * v - 255 for v in block]
    x, p, W, H = conv(x, 32, 32, 1, 4, weights, 0, 2)
    x, W, H = nn.pool(x, W, H, 4, False)  # 16 x 16 to the 8 x 8 the next layer takes
    s, p, W, H = conv(x, W, H, 4, 8, weights, p, 2)
    y, p, _, _ = conv(s, W, H, 8, 8, weights, p, 1)
    x = add(y, s)
    s, p, W, H = conv(x, W, H, 8, 16, weights, p, 2)
    y, p, _, _ = conv(s, W, H, 16, 16, weights, p, 1)
    x = add(y, s)
    x, p, W, H = conv(x, W, H, 16, 32, weights, p, 2)
    out, p = head(x, 128, 2, weights, p)
    assert p == 13530
    return 1 if out[0] < margin + out[1] else 0


def block_quality(block, weights):
    x, p, W, H = conv(block, 16, 16, 1, 4, weights, 0, 1)
    x, W, H = pool_framed(x, W, H, 4)
    x, p, W, H = conv(x, W, H, 4, 8, weights, p, 1)
    out, used = nn.dense(nn.flatten(x, W, H, 8), 512, 4, weights[p:])
    assert p + used == 2388
    return nn.softmax(out)


def main():
    lines = ['#pragma once',
             '// Written by reference/detect_nets_reference.py from its own model of the',
             '// image classifiers; do not edit by hand. Case k uses inputs and weights',
             '// drawn from nnet_test::Lcg seeded with the seed given.',
             '#include <cstdint>', '']

    def table(name, rows):
        lines.append('constexpr int32_t %s[][%d] = {' % (name, len(rows[0])))
        for r in rows:
            lines.append('    {%s},' % ', '.join(str(v) for v in r))
        lines.append('};')
        lines.append('')

    # Seeds, input scaling bits and weight bits per network; every row holds
    # the seed first, then the answers.
    six, palm616, palm1c, vu617, wat, wat617, fblock, qty = [], [], [], [], [], [], [], []
    for seed in range(1, 9):
        g = nn.Lcg(100 + seed)
        plane = [2 * p - 255 for p in g.pixels(108 * 20)]
        six.append([100 + seed, six_classes(plane, g.fill(67294, 14))])

        g = nn.Lcg(200 + seed)
        plane = [20 * p - 2550 for p in g.pixels(108 * 20)]
        palm616.append([200 + seed, palm_616(plane, g.fill(26010, 14))])

        g = nn.Lcg(300 + seed)
        plane = [20 * p - 2550 for p in g.pixels(108 * 20)]
        d, pct = palm_dense(plane, 108, 20, g.fill(17818, 14), 17818, 50)
        palm1c.append([300 + seed, d, pct[0], pct[1]])

        g = nn.Lcg(400 + seed)
        plane = [20 * p - 2550 for p in g.pixels(132 * 32)]
        d, pct = palm_dense(plane, 132, 32, g.fill(37274, 14), 37274, 50)
        vu617.append([400 + seed, d, pct[0], pct[1]])

        g = nn.Lcg(500 + seed)
        planes = [20 * p - 2550 for p in g.pixels(2 * 108 * 20)]
        cls, pct = water(planes, 108, 20, g.fill(17702, 14), 17702)
        wat.append([500 + seed, cls, pct[0], pct[1]])

        g = nn.Lcg(600 + seed)
        planes = [20 * p - 2550 for p in g.pixels(2 * 132 * 32)]
        cls, pct = water(planes, 132, 32, g.fill(34214, 14), 34214)
        wat617.append([600 + seed, cls, pct[0], pct[1]])

        g = nn.Lcg(700 + seed)
        block = g.pixels(32 * 32)
        weights = g.fill(13530, 14)
        fblock.append([700 + seed] + [finger_block(block, m, weights) for m in (-40, 0, 40)])

        g = nn.Lcg(800 + seed)
        block = g.pixels(16 * 16)
        qty.append([800 + seed] + block_quality(block, g.fill(2388, 15)))

    table('kSixClassCases', six)
    table('kPalm616Cases', palm616)
    table('kPalm1CCases', palm1c)
    table('kPalmVU617Cases', vu617)
    table('kWaterCases', wat)
    table('kWater617Cases', wat617)
    table('kFingerBlockCases', fblock)
    table('kBlockQualityCases', qty)
    with open(os.path.join(HERE, '..', 'detect_nets_golden.h'), 'w') as fh:
        fh.write('\n'.join(lines))


if __name__ == '__main__':
    main()
