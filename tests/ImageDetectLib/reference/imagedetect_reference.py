#!/usr/bin/env python3
"""Reference model of the image-detection library's statistics, filters,
orientation fields, bad areas, content checks and coverage.

Written from the description of each routine, not from the C++ code: every
window is summed pixel by pixel over its clipped extent, floods recurse,
floating-point steps are rounded to single precision after each operation.
It computes the golden outputs of small fixtures and writes them to
../imagedetect_golden.h, which the tests include. Run it again after
changing a fixture:

    python3 imagedetect_reference.py

Fixtures and hashes are those of the image-primitive reference.
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'G3Matcher', 'G3Matcher', 'kernel', 'reference'))
sys.path.insert(0, HERE)

from img_util_reference import Lcg, noise, finger, wet, fnv1a64, fnv1a64_words, tdiv  # noqa: E402
import idfilter_design  # noqa: E402

FILTERS = [idfilter_design.design(o) for o in range(120)]


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def at(img, w, x, y):
    return img[y * w + x]


def clipped(w, h, x, y, r):
    for yy in range(max(0, y - r), min(h - 1, y + r) + 1):
        for xx in range(max(0, x - r), min(w - 1, x + r) + 1):
            yield xx, yy


# ---------------------------------------------------------------------------
# Box filters and local normalisation

def putty(img, w, h):
    out = []
    for y in range(h):
        for x in range(w):
            px = [at(img, w, xx, yy) for xx, yy in clipped(w, h, x, y, 1)]
            s = sum(px)
            out.append((s >> 3) + (s >> 10) - (s >> 6) if len(px) == 9 else s // len(px))
    return out


def smooth(img, w, h, r):
    out = []
    for y in range(h):
        for x in range(w):
            px = [at(img, w, xx, yy) for xx, yy in clipped(w, h, x, y, r)]
            out.append(sum(px) // len(px))
    return out


def deviation(src, mean, w, h, r):
    diff = [abs(m - s) for s, m in zip(src, mean)]
    return smooth(diff, w, h, r)


def stretch(s, m, dev):
    lo = max(0, m - dev)
    hi = min(255, m + dev)
    if lo == hi:
        return s
    if s <= lo:
        return 0
    if s >= hi:
        return 255
    return (s - lo) * 255 // (hi - lo)


def normalize(src, mean, w, h, r):
    dev = deviation(src, mean, w, h, r)
    return [stretch(s, m, d) for s, m, d in zip(src, mean, dev)]


def normalize2(src, mean, w, h, r, t):
    dev = deviation(src, mean, w, h, r)
    out = [0] * (w * h)
    rng = [0] * (w * h)
    bins = [[0, 0] for _ in range(64)]
    flat = []
    for i in range(w * h):
        m, d, s = mean[i], dev[i], src[i]
        span = min(255, m + d) - max(0, m - d)
        rng[i] = span & 0xFF
        if span > t:
            g = stretch(s, m, d)
            out[i] = g
            bins[s // 4][0] += g
            bins[s // 4][1] += 1
        else:
            out[i] = s
            flat.append(i)
    flat_mean = sum(src[i] for i in flat) // len(flat) if flat else 0
    for i in flat:
        b = bins[src[i] // 4]
        out[i] = b[0] // b[1] if b[1] > 0 else flat_mean & 0xFF
    return out, rng


def normalize_chain(img, w, h):
    p = putty(img, w, h)
    m = smooth(p, w, h, 3)
    out, _ = normalize2(p, m, w, h, 4, 3)
    return out


# ---------------------------------------------------------------------------
# Statistics, thresholds, rank and border filters

def inner(img, w, h, b):
    return [img[y * w + x] for y in range(b, h - b) for x in range(b, w - b)]


def robust_levels(px):
    n = len(px)
    m = min(px)
    hist = [0] * 256
    for v in px:
        hist[v - m] += 1
    t = n * 10 // 1000
    lo = 255
    run = 0
    for i in range(256):
        run += hist[i]
        if run > t:
            lo = i
            break
    hi = 0
    for g in range(255, -1, -1):
        if n - sum(hist[:g + 1]) > t:
            hi = g
            break
    return m, lo, hi


def range_roi(img, w, h):
    _, lo, hi = robust_levels(inner(img, w, h, 1))
    return hi - lo


def variant_mean(img, w, h):
    px = inner(img, w, h, 2)
    m, lo, hi = robust_levels(px)
    lo += m
    hi += m
    mid = (lo + hi) >> 1
    sel = [abs(v - mid) for v in px if lo <= v <= hi]
    return (sum(sel) // len(sel) if sel else 0), mid


def otsu_float(hist, total):
    c = sum(i * hist[i] for i in range(256))
    w0 = f32(hist[0])
    s = 0
    best = 0.0
    thr = 0
    for i in range(1, 255):
        w0 = f32(w0 + hist[i])
        w1 = f32(total - w0)
        if w0 == 0 or w1 == 0:
            continue
        s += i * hist[i]
        u = f32(f32(f32(s) / w0) - f32(f32(c - s) / w1))
        value = f32(u * f32(f32(w1 * w0) * u))
        if value >= best:
            best = value
            thr = i
    return thr


def otsu_int(px, skip_white):
    if skip_white >= 1:
        px = [v for v in px if v < 240]
    n = len(px)
    hist = [0] * 256
    for v in px:
        hist[v] += 1
    S = sum(px)
    M64 = (1 << 64) - 1
    best = 0
    thr = 0
    keep = (0, 1, 0, 1)
    c0 = 0
    e = 0
    for i in range(256):
        if hist[i] == 0:
            continue
        c0 += hist[i]
        e += i * hist[i]
        if c0 == n:
            continue
        value = ((e * e * (n - c0) // c0) + ((S - e) ** 2 * c0 // (n - c0)) - 2 * e * (S - e)) & M64
        if value > best:
            best = value
            thr = i
            keep = (e, c0, S - e, n - c0)
    return thr, (keep[2] // keep[3]) & 0xFF, (keep[0] // keep[1]) & 0xFF


def rank(img, w, h, k, pick):
    r = k // 2
    mid = [pick(img[yy * w + x] for yy in range(max(0, y - r), min(h - 1, y + r) + 1))
           for y in range(h) for x in range(w)]
    return [pick(mid[y * w + xx] for xx in range(max(0, x - r), min(w - 1, x + r) + 1))
            for y in range(h) for x in range(w)]


def mirror(img, w, h, a):
    def m(v, n):
        if v < 0:
            return -v
        if v >= n:
            return 2 * n - 2 - v
        return v
    return [img[m(y, h) * w + m(x, w)] for y in range(-a, h + a) for x in range(-a, w + a)]


def box101(img, w, h, a):
    mw, mh = w + 2 * a, h + 2 * a
    s = smooth(mirror(img, w, h, a), mw, mh, a)
    return [s[y * mw + x] for y in range(a, a + h) for x in range(a, a + w)]


# ---------------------------------------------------------------------------
# Square roots and orientation

def nearest_sqrt(x):
    r = math.isqrt(x)
    return r + 1 if x - r * r > r else r


ATAN = [math.floor(16 * math.degrees(math.atan(k / 128)) / 3 + 0.5) for k in range(129)]


def direction(a, b, c):
    D = a - b
    P = 2 * c
    if D == 0:
        return 90 if P > 0 else 30
    A, B = abs(D), abs(P)
    if A < B:
        d = (488 - ATAN[(128 * A + B // 2) // B]) >> 4
    else:
        d = (ATAN[(128 * B + A // 2) // A] + 8) >> 4
    if D > 0:
        return d + 60 if P >= 0 else 60 - d
    if P < 0:
        return d
    return 0 if d == 0 else 120 - d


def grad141(img, w, x, y):
    p = lambda xx, yy: img[yy * w + xx]
    gx = (p(x + 1, y - 1) + 4 * p(x + 1, y) + p(x + 1, y + 1)) - (p(x - 1, y - 1) + 4 * p(x - 1, y) + p(x - 1, y + 1))
    gy = (p(x - 1, y + 1) + 4 * p(x, y + 1) + p(x + 1, y + 1)) - (p(x - 1, y - 1) + 4 * p(x, y - 1) + p(x + 1, y - 1))
    return gx, gy


def coherence_ratio(A, B, C, thr):
    if A + B < thr * thr:
        return 0
    e = (A >> 2) + (B >> 2)
    q = e * e // 65025
    if q == 0:
        return 0
    return (((A >> 2) - (B >> 2)) ** 2 + (2 * (C >> 2)) ** 2) // q


def blocked_orient(img, w, h, thr):
    bw, bh = w // 16, h // 16
    mom = {}
    for by in range(bh):
        for bx in range(bw):
            sxx = syy = sxy = 0
            for y in range(16 * by, 16 * by + 16):
                for x in range(16 * bx, 16 * bx + 16):
                    if 1 <= x <= w - 2 and 1 <= y <= h - 2:
                        gx, gy = grad141(img, w, x, y)
                        sxx += gx * gx
                        syy += gy * gy
                        sxy += gx * gy
            mom[(bx, by)] = (sxx, syy, sxy)
    dirs, cohs = [], []
    for by in range(bh):
        for bx in range(bw):
            g = [0, 0, 0]
            for ny in range(max(0, by - 1), min(bh - 1, by + 1) + 1):
                for nx in range(max(0, bx - 1), min(bw - 1, bx + 1) + 1):
                    for k in range(3):
                        g[k] += mom[(nx, ny)][k]
            a, b, c = (tdiv(v + 1152, 2304) for v in g)
            dirs.append(direction(a, b, c))
            A, B, C = (tdiv(v + 1152, 82944) for v in g)
            ratio = coherence_ratio(A, B, C, thr)
            cohs.append(255 if ratio > 65024 else nearest_sqrt(ratio))
    return dirs, cohs


def orient_image(img, w, h, r, thr):
    k = (2 * r + 1) ** 2
    grads = {}
    for y in range(1, h - 1):
        for x in range(1, w - 1):
            grads[(x, y)] = grad141(img, w, x, y)
    dirs, cohs = [], []
    for y in range(h):
        for x in range(w):
            s = [0, 0, 0]
            for xx, yy in clipped(w, h, x, y, r):
                if (xx, yy) in grads:
                    gx, gy = grads[(xx, yy)]
                    s[0] += gx * gx
                    s[1] += gy * gy
                    s[2] += gx * gy
            a, b, c = (tdiv(v + k // 2, k) for v in s)
            dirs.append(direction(a, b, c))
            cohs.append(coherence_ratio(tdiv(a, 36), tdiv(b, 36), tdiv(c, 36), thr))
    return dirs, cohs


def orient_smooth(img, w, h, dirs):
    out = []
    for y in range(h):
        for x in range(w):
            o = dirs[y * w + x] & 0x7F
            if o > 119:
                px = [at(img, w, xx, yy) for xx, yy in clipped(w, h, x, y, 1)]
                out.append(sum(px) // len(px))
                continue
            centre, taps = FILTERS[o]
            value = centre * at(img, w, x, y)
            total = centre
            for dy, dx, wt in taps:
                for sgn in (1, -1):
                    tx, ty = x + sgn * dx, y + sgn * dy
                    if 0 <= tx < w and 0 <= ty < h:
                        value += wt * at(img, w, tx, ty)
                        total += wt
            if 6 <= x <= w - 7 and 6 <= y <= h - 7:
                assert total == 112211
            out.append(value // total)
    return out


# ---------------------------------------------------------------------------
# Bad areas

def blocked_bad_area(bw, bh, coh, t, initial):
    out = list(initial)
    bad = 0
    for by in range(bh):
        for bx in range(bw):
            near = [coh[ny * bw + nx] for nx, ny in clipped(bw, bh, bx, by, 1)]
            if sum(1 for v in near if v > t) <= len(near) // 2:
                out[by * bw + bx] = 255
                bad += 1
    return bad, out


def bad_area(w, h, dirs, values, r, t):
    out = list(dirs)
    total = good = 0
    for y in range(h):
        for x in range(w):
            near = [values[yy * w + xx] for xx, yy in clipped(w, h, x, y, r)]
            if sum(1 for v in near if v > t) > len(near) // 2:
                good += 1
                total += values[y * w + x]
            else:
                out[y * w + x] |= 0x80
    return (tdiv(total, good) if good else 0), out


def bad_point_orient(img, mask, x, y, w, h, d):
    r = d // 2
    sxx = syy = sxy = m = 0
    for k in range(y - r, y + r + 1):
        for i in range(x - r, x + r + 1):
            if not (0 < i < w - 1 and 0 < k < h - 1):
                continue
            # the gradient's own 3 x 3 neighbourhood must be free of defects
            if any(mask[kk * w + ii] for kk in (k - 1, k, k + 1) for ii in (i - 1, i, i + 1)):
                continue
            p = lambda xx, yy: img[yy * w + xx]
            gx = (p(i + 1, k - 1) + p(i + 1, k) + p(i + 1, k + 1)) - (p(i - 1, k - 1) + p(i - 1, k) + p(i - 1, k + 1))
            gy = (p(i - 1, k + 1) + p(i, k + 1) + p(i + 1, k + 1)) - (p(i - 1, k - 1) + p(i, k - 1) + p(i + 1, k - 1))
            sxx += gx * gx
            syy += gy * gy
            sxy += gx * gy
            m += 1
    if m == 0:
        return 255
    return direction(tdiv(sxx + m // 2, m), tdiv(syy + m // 2, m), tdiv(sxy + m // 2, m))


# ---------------------------------------------------------------------------
# Content checks

def swing(samples):
    lo, hi = min(samples), max(samples)
    if lo >= hi:
        return 0
    apart = abs(samples.index(hi) - samples.index(lo))
    return hi - lo if 2 <= apart <= 5 else 0


def ridge_lines(lines, c, t):
    ridge = 0
    for line in lines:
        n = len(line)
        hits = 0
        if n - 8 > 2:
            s = 2
            while s < n - 8:
                if swing(line[s:s + 8]) > t:
                    hits += 1
                    s += 9
                else:
                    s += 1
        if hits > 4:
            ridge += 1
    return 1 if ridge >= c // 2 else 0


def row_ridge(img, w, h, y, c, t):
    half = (c - 1) // 2 if c >= 1 else 0
    if y - half < 0 or y + half > h - 1:
        return 0
    return ridge_lines([img[r * w:(r + 1) * w] for r in range(y - half, y + half + 1)], c, t)


def column_ridge(img, w, h, x, c, t):
    half = (c - 1) // 2 if c >= 1 else 0
    if x - half < 0 or x + half > w - 1:
        return 0
    return ridge_lines([img[col::w] for col in range(x - half, x + half + 1)], c, t)


def black_groups(img, w, h):
    sys.setrecursionlimit(100000)
    labels = [255] * (w * h)
    limit = w * h // 4

    def visit(x, y, label, size):
        i = y * w + x
        if labels[i] != 255:
            return -1
        if img[i] > 128:
            labels[i] = 254
            return 0
        labels[i] = label
        size[0] += 1
        if size[0] > limit:
            return -1
        for nx, ny in ((x, y + 1), (x, y - 1), (x - 1, y), (x + 1, y)):
            if 0 <= nx < w and 0 <= ny < h:
                visit(nx, ny, label, size)
        return 1

    label, small, largest = 1, 0, 0
    for y in range(h):
        for x in range(w):
            size = [0]
            if visit(x, y, label, size) != 1 or label >= 254:
                continue
            if size[0] > 6:
                label += 1
                largest = max(largest, size[0])
                if size[0] < 120:
                    small += 1
    return label, 1 if 2 * small >= label else 0, largest


# ---------------------------------------------------------------------------
# Coverage

def window_stats(img, w, left, top):
    px = [img[(top + j) * w + left + i] for j in range(6) for i in range(6)]
    s = sum(px)
    mean = s // 36
    return sum((v - mean) ** 2 for v in px) // 36, s


def bsd_opt2(img, w, h, mode, f, g):
    blocks = [window_stats(img, w, x, y) for y in range(0, h - 6, 6) for x in range(0, w - 6, 6)]
    vmax = max([v for v, _ in blocks], default=0)
    c = (15 * vmax) >> 7 if 15 * vmax >= 2688 else 20
    e = sum(img) // (w * h)
    tex = [s for v, s in blocks if v > c]
    level = (sum(tex) // len(tex)) * 9 // 8 if tex else 0
    L = tdiv(f * level, 128)
    covered = 0
    mask = []
    for y in range(h):
        top = min(max(y - 2, 0), h - 6)
        for x in range(w):
            left = min(max(x - 2, 0), w - 6)
            t, u = window_stats(img, w, left, top)
            mode_test = (mode == 0 and u < L) or (mode == 1 and u > L)
            texture = t > 14 or (g != 0 and u <= 27 * e)
            if texture and (t > c or mode_test):
                covered += 1
                mask.append(0)
            else:
                mask.append(255)
    return covered * 128 // (w * h), mask


def remove_vertical_line(img, w, h):
    means = [sum(img[y * w + x] for y in range(h)) // h for x in range(w)]
    d = [img[i] - means[i % w] for i in range(w * h)]
    m = min(d)
    return [(v - m) & 0xFF for v in d]


# ---------------------------------------------------------------------------

def main():
    out = []

    def put(name, value):
        out.append((name, value & ((1 << 64) - 1)))

    def img_hash(name, px):
        put(name, fnv1a64(px))

    def words_hash(name, vals):
        put(name, fnv1a64_words(vals))

    # Box filters and local normalisation
    for name, (w, h, img) in {'finger23x17': (23, 17, finger(23, 17, 3)),
                              'noise13x9': (13, 9, noise(13, 9, 4)),
                              'noise9x1': (9, 1, noise(9, 1, 5))}.items():
        img_hash('putty/' + name, putty(img, w, h))
        for r in (0, 1, 3, 12):
            img_hash('smooth/%s/r%d' % (name, r), smooth(img, w, h, r))
    w, h = 37, 29
    for name, img in (('finger', finger(w, h, 6)), ('wet', wet(w, h, 7))):
        mean = smooth(img, w, h, 3)
        for r in (1, 4):
            img_hash('normalize/%s/r%d' % (name, r), normalize(img, mean, w, h, r))
        p = putty(img, w, h)
        for t in (3, 40):
            res, rng = normalize2(p, smooth(p, w, h, 3), w, h, 4, t)
            img_hash('normalize2/%s/t%d' % (name, t), res)
            img_hash('normalize2/%s/t%d/range' % (name, t), rng)
        img_hash('normalize_chain/' + name, normalize_chain(img, w, h))

    # Statistics and grey-level filters
    for name, (w, h, img) in {'finger': (37, 29, finger(37, 29, 8)), 'wet': (37, 29, wet(37, 29, 9)),
                              'noise': (19, 13, noise(19, 13, 10))}.items():
        put('range/' + name, range_roi(img, w, h))
        spread, mid = variant_mean(img, w, h)
        put('spread/' + name, spread)
        put('midrange/' + name, mid)
        hist = [0] * 256
        for v in img:
            hist[v] += 1
        put('otsu_float/' + name, otsu_float(hist, len(img)))
        for skip in (0, 1):
            thr, high, low = otsu_int(img, skip)
            put('otsu/%s/%d' % (name, skip), thr)
            put('otsu/%s/%d/high' % (name, skip), high)
            put('otsu/%s/%d/low' % (name, skip), low)
    img = noise(19, 13, 11)
    for k in (0, 7, 12):
        img_hash('minimum/k%d' % k, rank(img, 19, 13, k, min))
        img_hash('maximum/k%d' % k, rank(img, 19, 13, k, max))
    img = finger(23, 17, 12)
    for a in (1, 3, 5):
        img_hash('mirror/a%d' % a, mirror(img, 23, 17, a))
        img_hash('box101/a%d' % a, box101(img, 23, 17, a))

    # Orientation fields
    for name, (w, h, img) in {'finger': (80, 56, finger(80, 56, 13)),
                              'noise': (48, 40, noise(48, 40, 14))}.items():
        for thr in (0, 50):
            d, c = blocked_orient(img, w, h, thr)
            img_hash('blocked_dir/%s/%d' % (name, thr), d)
            img_hash('blocked_coh/%s/%d' % (name, thr), c)
    w, h = 40, 30
    img = finger(w, h, 15)
    for r, thr in ((2, 0), (4, 10)):
        d, c = orient_image(img, w, h, r, thr)
        img_hash('orient_dir/r%d' % r, d)
        words_hash('orient_coh/r%d' % r, c)
    d, c = orient_image(img, w, h, 2, 0)
    img_hash('orient_smooth/plain', orient_smooth(img, w, h, d))
    g = Lcg(16)
    marked = [(v | 0x80) if g.next() % 5 == 0 else (127 if g.next() % 7 == 0 else v) for v in d]
    img_hash('orient_smooth/marked', orient_smooth(img, w, h, marked))
    all_dirs = [(x + 7 * y) % 120 for y in range(h) for x in range(w)]
    img_hash('orient_smooth/all_directions', orient_smooth(img, w, h, all_dirs))

    # Bad areas
    mean, marks = bad_area(w, h, d, c, 2, 30000)
    put('bad_area/mean', mean)
    img_hash('bad_area/dirs', marks)
    g = Lcg(17)
    coh = [g.next() % 256 for _ in range(7 * 5)]
    initial = [g.next() % 120 for _ in range(7 * 5)]
    bad, blocks = blocked_bad_area(7, 5, coh, 128, initial)
    put('blocked_bad/count', bad)
    img_hash('blocked_bad/map', blocks)
    g = Lcg(18)
    mask = [1 if g.next() % 100 < 4 else 0 for _ in range(w * h)]
    points = []
    for x, y in ((20, 15), (0, 0), (39, 29), (38, 28), (5, 22), (33, 3)):
        for dsize in (4, 16):
            points.append(bad_point_orient(img, mask, x, y, w, h, dsize))
    img_hash('bad_point/directions', points)

    # Content checks
    w, h = 60, 40
    img = finger(w, h, 19)
    put('row_ridge', sum(row_ridge(img, w, h, y, 5, t) << i
                         for i, (y, t) in enumerate(((20, 40), (20, 90), (2, 40), (30, 10)))))
    tall = finger(40, 60, 26)
    put('column_ridge', sum(column_ridge(tall, 40, 60, x, 5, t) << i
                            for i, (x, t) in enumerate(((20, 40), (20, 90), (2, 40), (30, 10), (38, 40)))))
    for name, (gw, gh, gimg) in {'finger': (60, 40, img), 'wet': (37, 29, wet(37, 29, 20)),
                                 'noise': (31, 23, noise(31, 23, 21))}.items():
        count, flag, largest = black_groups(gimg, gw, gh)
        put('groups/%s/count' % name, count)
        put('groups/%s/flag' % name, flag)
        put('groups/%s/largest' % name, largest)

    # Coverage
    w, h = 57, 46
    for name, img in (('finger', finger(w, h, 22)), ('wet', wet(w, h, 23))):
        for mode, f, flag in ((0, 128, 0), (1, 128, 0), (2, 128, 0), (0, 90, 1), (1, -60, 1)):
            cov, mask = bsd_opt2(img, w, h, mode, f, flag)
            key = 'bsd/%s/%d/%d/%d' % (name, mode, f, flag)
            put(key, cov)
            img_hash(key + '/mask', mask)
    img_hash('remove_line/finger', remove_vertical_line(finger(30, 20, 24), 30, 20))
    img_hash('remove_line/noise', remove_vertical_line(noise(30, 20, 25), 30, 20))

    write_golden(os.path.join(HERE, '..', 'imagedetect_golden.h'),
                 ['Written by reference/imagedetect_reference.py from its own model of the',
                  'image-detection routines; do not edit by hand. Image results are FNV-1a 64',
                  'hashes of the output bytes (32-bit results: of their 4-byte little-endian',
                  'words); other values are stored as they are.'],
                 'struct IdGoldenValue {\n    const char* name;\n    uint64_t value;\n};\n',
                 'kImageDetectGolden', out)


def write_golden(path, comment, preamble, table, values):
    """Writes (name, value) pairs as a C++ table of IdGoldenValue."""
    with open(path, 'w') as fh:
        fh.write('#pragma once\n')
        fh.write(''.join('// %s\n' % line for line in comment))
        fh.write('#include <cstdint>\n\n%s\nconstexpr IdGoldenValue %s[] = {\n' % (preamble, table))
        for name, value in values:
            fh.write('    {"%s", 0x%016xull},\n' % (name, value))
        fh.write('};\n')

if __name__ == '__main__':
    main()
