#!/usr/bin/env python3
"""Designs the 120 ridge-smoothing line filters (idFilter) and writes them as
C++ data to src/ImageDetectLib/idsys_filter.cpp.

Each filter is a straight band one pixel wide and eleven pixels long through
the centre pixel, along direction o (o x 1.5 degrees from the x axis, y
pointing down). A pixel's weight is the share of its area inside the band
(sampled on a 32 x 32 grid) times 10201, so a pixel the band covers fully
weighs 10201 = 112211 / 11. The filter is symmetric through the centre: the
taps are stored once, for the offsets above the centre row (or left of the
centre on its row). Taps below 5 per cent of a pixel are dropped and at most
15 taps are kept; the centre weight then takes up the rest, so that the
centre weight plus twice the tap weights is always 112211.

Directions 0 and 60 come out as plain 11-pixel lines; direction 30 keeps the
weights the system has always used for the diagonal, and direction 90 takes
them mirrored.

    python3 idfilter_design.py
"""
import math
import os

TOTAL = 112211
UNIT = 10201
HALF_WIDTH = 0.5
HALF_LENGTH = 5.5
GRID = 32
MAX_TAPS = 15
MAX_STORED = 18
MIN_SHARE = 0.05

DIAGONAL = {
    'centre': 9343,
    'taps': [(-4, -4, 3106), (-4, -3, 2550), (-3, -4, 2550), (-3, -3, 9242), (-3, -2, 2550),
             (-2, -3, 2550), (-2, -2, 9343), (-2, -1, 2550), (-1, -2, 2550), (-1, -1, 9343),
             (-1, 0, 2550), (0, -1, 2550)],
}


def coverage(o, dx, dy):
    theta = math.radians(1.5 * o)
    c, s = math.cos(theta), math.sin(theta)
    inside = 0
    for j in range(GRID):
        py = dy + (j + 0.5) / GRID - 0.5
        for i in range(GRID):
            px = dx + (i + 0.5) / GRID - 0.5
            across = -s * px + c * py
            along = c * px + s * py
            if abs(across) <= HALF_WIDTH and abs(along) <= HALF_LENGTH:
                inside += 1
    return inside / (GRID * GRID)


def design(o):
    if o == 30:
        return DIAGONAL['centre'], DIAGONAL['taps']
    if o == 90:
        # The other diagonal: the same filter mirrored left to right.
        taps = [(dy, -dx, w) if dy < 0 else (0, -abs(dx), w) for dy, dx, w in DIAGONAL['taps']]
        return DIAGONAL['centre'], sorted(taps, key=lambda t: (t[0], t[1]))
    taps = []
    for dy in range(-6, 1):
        for dx in range(-6, 7):
            if dy == 0 and dx >= 0:
                continue
            share = coverage(o, dx, dy)
            if share >= MIN_SHARE:
                taps.append((dy, dx, int(math.floor(share * UNIT + 0.5))))
    taps.sort(key=lambda t: -t[2])
    taps = sorted(taps[:MAX_TAPS], key=lambda t: (t[0], t[1]))
    centre = TOTAL - 2 * sum(t[2] for t in taps)
    return centre, taps


def main():
    lines = []
    for o in range(120):
        centre, taps = design(o)
        assert 5 <= len(taps) <= MAX_TAPS, (o, len(taps))
        assert centre > 0
        pad = [0] * (MAX_STORED - len(taps))
        dys = [t[0] for t in taps] + pad
        dxs = [t[1] for t in taps] + pad
        ws = [t[2] for t in taps] + pad
        lines.append('    {%d, %d,\n     {%s},\n     {%s},\n     {%s}},' % (
            centre, len(taps), ', '.join(map(str, dys)), ', '.join(map(str, dxs)),
            ', '.join(map(str, ws))))
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, '..', '..', '..', 'src', 'ImageDetectLib', 'idsys_filter.cpp')
    with open(out, 'w') as f:
        f.write('// Ridge-smoothing line filters, one per direction: written by the line-filter\n'
                '// design script (tests/ImageDetectLib/reference/idfilter_design.py); do not\n'
                '// edit by hand. Each is a band one pixel wide and eleven long through the\n'
                '// centre, weighted by the share of each pixel inside it.\n'
                '#include "idsys_orient.h"\n\n'
                'const IDLineFilter idFilter[120] = {\n')
        f.write('\n'.join(lines))
        f.write('\n};\n')


if __name__ == '__main__':
    main()
