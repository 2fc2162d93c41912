#!/usr/bin/env python3
"""Reference of how the sensor windows of the extraction tests are cut from
FVC2002 set-B images (D. Maio, D. Maltoni, R. Cappelli, J. L. Wayman,
A. K. Jain; the organisers' free research distribution).

The images stay in the evaluation-data folder; nothing cut from them is
written into the repository. The tests cut the same windows at test time
(tests/support/fvc, written apart from this file); the other references here
(classify_reference.py, pipeline_reference.py) take their windows from
window() below. Run alone, it prints each window's origin and FNV-1a 64 hash,
the golden values of the support library's test:

    python3 make_extract_fixtures.py [folder]

The folder is the argument, else the environment variable VT_FVC2002_DIR,
else shared/data/fvc2002 beside the repository.

Each image is halved (2 x 2 means, about 250 dpi, near the sensors' own
resolution: extraction enlarges their images by 1.8 to 1.9) and the window
of the sensor is cut around the centre of the dark (ridge) pixels:
57 x 46 for sensor type 19, 120 x 25 for sensor type 29.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from img_util_reference import fnv1a64  # noqa: E402

SIZES = {'DB1_B': (388, 374), 'DB2_B': (296, 560), 'DB3_B': (300, 300), 'DB4_B': (288, 384)}

# (database, image, sensor window width, height, window name)
CUTS = [
    ('DB1_B', '101_1', 57, 46, 'type19_db1_101_1'),
    ('DB1_B', '102_3', 57, 46, 'type19_db1_102_3'),
    ('DB3_B', '105_2', 57, 46, 'type19_db3_105_2'),
    ('DB1_B', '101_1', 120, 25, 'type29_db1_101_1'),
    ('DB1_B', '104_4', 120, 25, 'type29_db1_104_4'),
    ('DB3_B', '108_1', 120, 25, 'type29_db3_108_1'),
]


def data_dir():
    env = os.environ.get('VT_FVC2002_DIR')
    if env:
        return env
    repo = os.path.join(os.path.dirname(os.path.abspath(__file__)), *(['..'] * 5))
    return os.path.normpath(os.path.join(repo, '..', 'shared', 'data', 'fvc2002'))


def load(root, db, name):
    w, h = SIZES[db]
    with open(os.path.join(root, db, name + '.tif'), 'rb') as f:
        data = f.read()
    assert len(data) == 512 + w * h, (db, name, len(data))
    assert data[:4] == b'II*\x00', (db, name)
    return list(data[512:]), w, h


def halve(px, w, h):
    nw, nh = w // 2, h // 2
    out = []
    for y in range(nh):
        for x in range(nw):
            a = px[2 * y * w + 2 * x] + px[2 * y * w + 2 * x + 1]
            b = px[(2 * y + 1) * w + 2 * x] + px[(2 * y + 1) * w + 2 * x + 1]
            out.append((a + b + 2) // 4)
    return out, nw, nh


def dark_centre(px, w, h):
    sx = sy = n = 0
    for y in range(h):
        for x in range(w):
            if px[y * w + x] < 128:
                sx += x
                sy += y
                n += 1
    if n == 0:
        return w // 2, h // 2
    return sx // n, sy // n


def origin(px, w, h, cw, ch, dx=0, dy=0):
    """Top-left corner of the window around the dark centre moved by
    (dx, dy), kept inside the image."""
    assert 0 < cw <= w and 0 < ch <= h, (cw, ch, w, h)
    cx, cy = dark_centre(px, w, h)
    x0 = min(max(cx + dx - cw // 2, 0), w - cw)
    y0 = min(max(cy + dy - ch // 2, 0), h - ch)
    return x0, y0


def cut(px, w, h, cw, ch, dx=0, dy=0):
    x0, y0 = origin(px, w, h, cw, ch, dx, dy)
    return [px[(y0 + y) * w + x0 + x] for y in range(ch) for x in range(cw)]


def window(name, root=None):
    """The named sensor window: (pixels, width, height)."""
    for db, image, cw, ch, window_name in CUTS:
        if window_name == name:
            px, w, h = halve(*load(root or data_dir(), db, image))
            return cut(px, w, h, cw, ch), cw, ch
    raise KeyError(name)


# Windows moved off the dark centre, and one pushed against the image's edge.
MOVED = [
    ('DB2_B', '107_5', 57, 46, 13, -9),
    ('DB4_B', '110_8', 120, 25, -400, 500),
]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else data_dir()
    for db, image, cw, ch, name in CUTS:
        px, w, h = halve(*load(root, db, image))
        print('%s centre %s origin %s hash 0x%016x' % (
            name, dark_centre(px, w, h), origin(px, w, h, cw, ch), fnv1a64(cut(px, w, h, cw, ch))))
    for db, image, cw, ch, dx, dy in MOVED:
        px, w, h = halve(*load(root, db, image))
        print('%s/%s %dx%d moved %d,%d centre %s origin %s hash 0x%016x' % (
            db, image, cw, ch, dx, dy, dark_centre(px, w, h), origin(px, w, h, cw, ch, dx, dy),
            fnv1a64(cut(px, w, h, cw, ch, dx, dy))))


if __name__ == '__main__':
    main()
