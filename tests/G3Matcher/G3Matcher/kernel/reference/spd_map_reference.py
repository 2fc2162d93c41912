#!/usr/bin/env python3
"""Independent reference of the SPD map: captures centred on the extended
canvas and resampled, the working frame cut at the margins with its border
rows repeated, the running average of up to three captures, the edges both
averages share (Scharr, stretched, thresholded at the histogram percentile
of the inner rectangle, small blobs removed, dilated twice) and the
persistence counters. Written from the map's description with the image
primitives of img_util_reference.py.

It runs a series of sensor-type-29 captures (120 x 25; border extension 3,
resample scale 1860, percentile 82) and writes the map after each cycle to
../spd_map_golden.h:

    python3 spd_map_reference.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import img_util_reference as iu  # noqa: E402
import nnet_reference as nn  # noqa: E402

W, H = 120, 25
ROWS, COLS = 3, 0  # border-extension code 3: 3 rows a side
SCALE = 1860
PERCENTILE = 82


def r10(v):
    return (v * SCALE + 512) >> 10


def frame(seed, mark):
    g = nn.Lcg(seed)
    img = [100 + g.next(6) + 32 for _ in range(W * H)]
    if mark:
        for y in range(9, 16):
            for x in range(40, 80):
                img[y * W + x] = 0
    return img


def working(capture):
    cw, ch = W + 2 * COLS, H + 2 * ROWS
    canvas = [0] * (cw * ch)
    for y in range(H):
        for x in range(W):
            canvas[(y + ROWS) * cw + x + COLS] = capture[y * W + x]
    mw, mh = r10(cw), r10(ch)
    mx, my = r10(COLS), r10(ROWS)
    big = iu.resample(canvas, cw, ch, mw, mh)
    w, h = mw - 2 * mx, mh - 2 * my
    out = [big[(y + my) * mw + x + mx] for y in range(h) for x in range(w)]
    if my > 0:
        out[0:w] = out[w:2 * w]
        out[(h - 1) * w:h * w] = out[(h - 2) * w:(h - 1) * w]
    if mx > 0:
        for y in range(h):
            out[y * w] = out[y * w + 1]
            out[y * w + w - 1] = out[y * w + w - 2]
    return out, w, h, mw, mh, mx, my


def edge_mask(img, w, h):
    e = iu.edges(img, w, h, 3, 10)
    if max(e) == min(e):
        stretched = [0] * (w * h)
    else:
        stretched = iu.normalize16(e)
    hist = [0] * 256
    for y in range(1, h):
        for x in range(1, w):
            hist[stretched[y * w + x]] += 1
    t = iu.threshold_histo(w - 1, h - 1, hist, 256, PERCENTILE)
    return [0 if v < t else 255 for v in stretched]


def fold(avg, new, count):
    return [((count - 1) * a + b) // count for a, b in zip(avg, new)]


def main():
    average = None
    count = 0
    cells = None
    maps = []
    seeds = [(s, True) for s in range(11, 17)] + [(s, False) for s in range(31, 35)]
    for seed, mark in seeds:
        img, w, h, mw, mh, mx, my = working(frame(seed, mark))
        if cells is None:
            cells = [0] * (mw * mh)
        count = min(count + 1, 3)
        if average is None:
            average = img
            maps.append(list(cells))
            continue
        a = edge_mask(fold(average, img, count), w, h)
        b = edge_mask(average, w, h)
        both = [p & q for p, q in zip(a, b)]
        both = iu.blob_filter(both, w, h, 64, 0)
        both = iu.dilate(iu.dilate(both, w, h, 128), w, h, 128)
        for y in range(h):
            for x in range(w):
                i = (y + my) * mw + x + mx
                if both[y * w + x]:
                    cells[i] = min(cells[i] + 1, 4)
                else:
                    cells[i] = max(cells[i] - 1, 0)
        average = fold(average, img, count)
        maps.append(list(cells))

    lines = ['#pragma once',
             '// Written by reference/spd_map_reference.py from its own model of the SPD',
             '// map; do not edit by hand. Frame k: 120 x 25 values 100 + (6-bit draw',
             '// of nnet_test::Lcg(seed) + 32), a dark mark on rows 9..15, columns 40..79',
             '// where marked. Maps are 218 x 56 cells, run-length coded as (value,',
             '// count) pairs.',
             '#include <cstdint>', '',
             'constexpr int32_t kSpdMapFrames[][2] = {']
    for seed, mark in seeds:
        lines.append('    {%d, %d},' % (seed, 1 if mark else 0))
    lines.append('};')
    lines.append('')
    for k, m in enumerate(maps):
        runs = []
        for v in m:
            if runs and runs[-1][0] == v:
                runs[-1][1] += 1
            else:
                runs.append([v, 1])
        flat = [x for r in runs for x in r]
        lines.append('constexpr int32_t kSpdMapAfter%d[] = {' % k)
        for i in range(0, len(flat), 16):
            lines.append('    ' + ', '.join(str(v) for v in flat[i:i + 16]) + ',')
        lines.append('};')
    lines.append('constexpr const int32_t* kSpdMapAfter[] = {%s};' %
                 ', '.join('kSpdMapAfter%d' % k for k in range(len(maps))))
    lines.append('constexpr int kSpdMapRuns[] = {%s};' %
                 ', '.join('sizeof(kSpdMapAfter%d) / sizeof(int32_t)' % k for k in range(len(maps))))
    lines.append('')
    with open(os.path.join(HERE, '..', 'spd_map_golden.h'), 'w') as fh:
        fh.write('\n'.join(lines))
    print([sum(1 for v in m if v) for m in maps], [max(m) for m in maps])


if __name__ == '__main__':
    main()
