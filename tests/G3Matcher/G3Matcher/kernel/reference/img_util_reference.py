#!/usr/bin/env python3
"""Reference model of the algorithm's image primitives.

Written from the description of each primitive, not from the C++ code: window
filters are summed pixel by pixel over each clipped window, medians sort the
valid pixels, region sizes come from a flood fill. It computes the golden
outputs of small fixtures and writes them to ../img_util_golden.h, which the
tests include. Run it again after changing a fixture:

    python3 img_util_reference.py

Fixtures are generated from a 32-bit LCG that the tests reproduce.
"""
import os
import sys
from collections import deque

M32 = (1 << 32) - 1
M64 = (1 << 64) - 1


def i32(v):
    v &= M32
    return v - (1 << 32) if v & 0x80000000 else v


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def tmod(a, b):
    return a - tdiv(a, b) * b


def fnv1a64(values):
    h = 0xCBF29CE484222325
    for v in values:
        h ^= v & 0xFF
        h = (h * 0x100000001B3) & M64
    return h


def fnv1a64_words(values):
    """Hash of 16-bit or 32-bit values, little-endian bytes of 4."""
    out = []
    for v in values:
        v &= M32
        out += [v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF]
    return fnv1a64(out)


# ---------------------------------------------------------------------------
# Fixtures

class Lcg:
    def __init__(self, seed):
        self.state = seed & M32

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & M32
        return (self.state >> 16) & 0x7FFF


def noise(w, h, seed):
    g = Lcg(seed)
    return [g.next() & 0xFF for _ in range(w * h)]


def finger(w, h, seed):
    """Dark ridges and pale valleys inside an ellipse on a bright background."""
    g = Lcg(seed)
    out = []
    for y in range(h):
        for x in range(w):
            n = g.next()
            ex = 2 * x - w + 1
            ey = 2 * y - h + 1
            inside = 4 * ex * ex * h * h + 3 * ey * ey * w * w < 3 * w * w * h * h
            ridge = ((3 * x + 2 * y + (x * y) // 23) % 8) < 4
            if inside:
                out.append(50 + n % 40 if ridge else 160 + n % 50)
            else:
                out.append(215 + n % 30)
    return out


def wet(w, h, seed):
    """A finger with a flat dark patch, as left by a wet touch."""
    out = finger(w, h, seed)
    g = Lcg(seed + 1)
    cx, cy, r = w // 3, h // 2, h // 3
    for y in range(h):
        for x in range(w):
            n = g.next()
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                out[y * w + x] = 60 + n % 6
    return out


def levels(w, h, seed, k):
    """Noise reduced to k values 0..k-1 (for region labelling)."""
    return [v % k for v in noise(w, h, seed)]


def binary(w, h, seed, percent):
    g = Lcg(seed)
    return [255 if g.next() % 100 < percent else 0 for _ in range(w * h)]


# ---------------------------------------------------------------------------
# Sort

def qsort(items, size, cmp):
    """In-place sort of items following the library's method exactly."""
    n = len(items)
    if n < 2 or size == 0:
        return

    def swap(i, j):
        items[i], items[j] = items[j], items[i]

    def shortsort(lo, hi):
        while hi > lo:
            mx = lo
            for p in range(lo + 1, hi + 1):
                if cmp(items[p], items[mx]) > 0:
                    mx = p
            if mx != hi:
                swap(mx, hi)
            hi -= 1

    stack = []
    lo, hi = 0, n - 1
    while True:
        count = hi - lo + 1
        nxt = None
        if count <= 8:
            shortsort(lo, hi)
        else:
            mid = lo + count // 2
            if mid != lo:
                swap(mid, lo)
            low = lo
            high = hi + 1
            while True:
                low += 1
                while low <= hi and cmp(items[low], items[lo]) <= 0:
                    low += 1
                high -= 1
                while high > lo and cmp(items[high], items[lo]) >= 0:
                    high -= 1
                if high < low:
                    break
                swap(low, high)
            if high != lo:
                swap(lo, high)
            # compare the parts in bytes, as the library does
            if (high * size - 1 - lo * size) >= (hi * size - low * size):
                if lo + 1 < high:
                    stack.append((lo, high - 1))
                if low < hi:
                    nxt = (low, hi)
            else:
                if low < hi:
                    stack.append((low, hi))
                if lo + 1 < high:
                    nxt = (lo, high - 1)
        if nxt is not None:
            lo, hi = nxt
            continue
        if not stack:
            return
        lo, hi = stack.pop()


# ---------------------------------------------------------------------------
# Geometry

def sample_position(step, k, last):
    """Integer part and fraction (1/1024) of output position k; the last
    source row or column is not interpolated."""
    p = -(step * 512) + k * (step * 1024)
    n = tdiv(p, 1 << 20)
    f = tmod(tdiv(p, 1024), 1024)
    return n, 0 if n == last else f


def resample(src, w, h, nw, nh):
    sx = (w * 1024) // nw
    sy = (h * 1024) // nh
    out = []
    for i in range(nh):
        r, fy = sample_position(sy, i, h - 1)
        for j in range(nw):
            c, fx = sample_position(sx, j, w - 1)
            a = src[r * w + c]
            if fx <= 0 and fy <= 0:
                v = a
            elif fx <= 0:
                d = src[(r + 1) * w + c]
                v = (a * 1024 * (1024 - fy) + d * 1024 * fy + (1 << 19)) >> 20
            elif fy <= 0:
                b = src[r * w + c + 1]
                v = (a * (1024 - fx) + b * fx + 512) >> 10
            else:
                b = src[r * w + c + 1]
                d = src[(r + 1) * w + c]
                e = src[(r + 1) * w + c + 1]
                v = ((a * (1024 - fx) + b * fx) * (1024 - fy)
                     + (d * (1024 - fx) + e * fx) * fy + (1 << 19)) >> 20
            assert 0 <= v <= 255
            out.append(v)
    return out


# ---------------------------------------------------------------------------
# Window filters

def window(w, h, y, x, r):
    for yy in range(max(0, y - r), min(h - 1, y + r) + 1):
        for xx in range(max(0, x - r), min(w - 1, x + r) + 1):
            yield yy * w + xx


def smooth(src, w, h, r):
    out = []
    for y in range(h):
        for x in range(w):
            idx = list(window(w, h, y, x, r))
            out.append(sum(src[i] for i in idx) // len(idx))
    return out


def var_image(img, mean, w, h, r, floor):
    diff = [abs(mean[i] - img[i]) for i in range(w * h)]
    out = []
    for y in range(h):
        for x in range(w):
            idx = list(window(w, h, y, x, r))
            out.append(min(255, max(floor, sum(diff[i] for i in idx) // len(idx))))
    return out


def median_image(src, w, h, r):
    out = []
    for y in range(h):
        for x in range(w):
            v = sorted(src[i] for i in window(w, h, y, x, r))
            m = len(v)
            out.append(v[m // 2] if m % 2 else (v[m // 2] + v[(m - 1) // 2]) // 2)
    return out


def medium_filter(src, w, h):
    out = list(src)
    for y in range(1, h - 1):
        for x in range(1, w - 1):
            nine = sorted(src[(y + dy) * w + x + dx] for dy in (-1, 0, 1) for dx in (-1, 0, 1))
            out[y * w + x] = nine[4]
    return out


# ---------------------------------------------------------------------------
# Normalisation

def max_min_normalize(src):
    mn, mx = min(src), max(src)
    if mx == mn:
        return list(src)
    k = 261120 // (mx - mn)
    return [((p - mn) * k + 512) // 1024 for p in src]


def normalize16(vals):
    mx = max([0] + vals)
    mn = min([65535] + vals)
    return [(v - mn) * 255 // (mx - mn) for v in vals]


def normalize_roi16(vals, w, dst, rect):
    left, right, top, bottom = rect
    idx = [y * w + x for y in range(top, bottom + 1) for x in range(left, right + 1)]
    mn = min([65535] + [vals[i] for i in idx])
    mx = max([0] + [vals[i] for i in idx])
    out = list(dst)
    for i in idx:
        out[i] = (vals[i] - mn) * 255 // (mx - mn)
    return out


def image_subtract(a, b, w, dst, rect):
    left, right, top, bottom = rect
    idx = [y * w + x for y in range(top, bottom + 1) for x in range(left, right + 1)]
    d = {i: a[i] - b[i] for i in idx}
    mn = min([10000] + list(d.values()))
    mx = max([0] + list(d.values()))
    out = list(dst)
    for i in idx:
        out[i] = (d[i] - mn) * 255 // (mx - mn)
    return out


def normalize_by(img, mean, dev):
    out = []
    for v, m, s in zip(img, mean, dev):
        lo = max(m - s, 0)
        hi = min(m + s, 255)
        if hi == lo:
            out.append(v)
        elif v <= lo:
            out.append(0)
        elif v >= hi:
            out.append(255)
        else:
            out.append((v - lo) * 255 // (hi - lo))
    return out


def moving_normalize(img, w, h, mr, vr, floor):
    mean = smooth(img, w, h, mr)
    dev = var_image(img, mean, w, h, vr, floor)
    return normalize_by(img, mean, dev)


def block_avg(img, w, h, level, r):
    dark = [level - v if v < level else 0 for v in img]
    return smooth(dark, w, h, r)


def intensity_normalize(img, w, h, block):
    n = w * h
    hist = [0] * 256
    for v in img:
        hist[v] += 1
    level = 255
    running = 0
    for v in range(255, -1, -1):
        running += hist[v]
        if running > n // 8:
            level = v
            break
    a = block_avg(img, w, h, level, block // 2)
    darkest = max(a)
    out = []
    for v, ai in zip(img, a):
        if ai == 0 or v >= level:
            out.append(level)
        else:
            out.append(max(0, level - darkest * (level - v) // ai))
    return out


def background_subtraction(img, w, h, size):
    s = smooth(img, w, h, size // 2)
    return [min(255, max(0, v - m + 128)) for v, m in zip(img, s)]


def otsu_info_all(data, exclude):
    hist = [0] * 256
    for v in data:
        if exclude >= 1 and v >= 240:
            continue
        hist[v] += 1
    total = sum(hist)
    tsum = sum(i * c for i, c in enumerate(hist))
    best, t, upper, lower = 0, 0, 0, 0
    a = b = 0
    for i in range(256):
        if hist[i] == 0:
            continue
        a += hist[i]
        b += i * hist[i]
        l = total - a
        r = tsum - b
        if l == 0:
            continue
        score = ((((b * b) & M64) * l & M64) // a + (((r * r) & M64) * a & M64) // l
                 - 2 * b * r) & M64
        if score > best:
            best, t, upper, lower = score, i, r // l, b // a
    return t, upper, lower


def otsu_threshold(data):
    """The edge library's Otsu threshold: the same criterion without exclusion."""
    return otsu_info_all(data, 0)[0]


def auto_gap(data, span, low, exclude):
    if span == 0 or low == 0 or span + low > 255:
        return 0, list(data)
    t, um, lm = otsu_info_all(data, exclude)
    if lm == 0 or um == 0 or t == lm or t == um:
        return 0, list(data)
    if not data:
        return 1, []
    o = (low + span * (t - lm) // (um - lm)) % 256
    ls = tdiv((o - low) * 16, t - lm)
    us = tdiv((low + span - o) * 16, um - t)
    out = []
    for v in data:
        if v < t:
            m = o - tdiv((t - v) * ls, 16)
        else:
            m = o + tdiv((v - t) * us, 16)
        out.append(min(255, max(0, m)))
    return 1, out


# ---------------------------------------------------------------------------
# Edges, thresholds, masks

def edges(img, w, h, s, c):
    out = [0] * (w * h)
    if h < 3:
        return out
    p = lambda y, x: img[y * w + x]
    for y in range(1, h - 1):
        for x in range(1, w - 1):
            gx = (s * p(y - 1, x + 1) + c * p(y, x + 1) + s * p(y + 1, x + 1)
                  - s * p(y - 1, x - 1) - c * p(y, x - 1) - s * p(y + 1, x - 1))
            gy = (s * p(y + 1, x - 1) + c * p(y + 1, x) + s * p(y + 1, x + 1)
                  - s * p(y - 1, x - 1) - c * p(y - 1, x) - s * p(y - 1, x + 1))
            out[y * w + x] = abs(gx) + abs(gy)
    return out


def threshold_histo(width, height, hist, bins, q):
    target = width * height * q
    running = 0
    for i in range(bins):
        running += hist[i]
        if running * 100 >= target:
            return i
    return bins


def dilate(src, w, h, t):
    out = [0] * (w * h)
    for y in range(1, h - 1):
        for x in range(1, w - 1):
            if src[y * w + x] >= t:
                for dy in (-1, 0, 1):
                    for dx in (-1, 0, 1):
                        out[(y + dy) * w + x + dx] = 255
    return out


def erode(src, w, h, t):
    covered = [False] * (w * h)
    for y in range(1, h - 1):
        for x in range(1, w - 1):
            if src[y * w + x] < t:
                for dy in (-1, 0, 1):
                    for dx in (-1, 0, 1):
                        covered[(y + dy) * w + x + dx] = True
    return [0 if c else 255 for c in covered]


def connected(img, w, h, eight):
    """Two-pass labelling with the library's entry and joining order."""
    parent = []

    def new():
        parent.append(len(parent))
        return len(parent) - 1

    def find(e):
        root = e
        while parent[root] != root:
            root = parent[root]
        while parent[e] != root:
            parent[e], e = root, parent[e]
        return root

    def join(cand, other):
        a, b = find(cand), find(other)
        if a != b:
            parent[a] = b

    lab = [0] * (w * h)
    for y in range(h):
        for x in range(w):
            i = y * w + x
            v = img[i]
            if y == 0:
                lab[i] = lab[i - 1] if x > 0 and img[i - 1] == v else new()
                continue
            if x == 0:
                lab[i] = lab[i - w] if img[i - w] == v else new()
                continue
            cand = lab[i - 1] if img[i - 1] == v else None
            uppers = [i - w - 1, i - w] if eight else [i - w]
            for u in uppers:
                if img[u] == v:
                    if cand is None:
                        cand = lab[u]
                    else:
                        join(cand, lab[u])
            if cand is None:
                cand = new()
            lab[i] = cand
            if eight and img[i - 1] == img[i - w]:
                join(lab[i - 1], lab[i - w])
    final = {}
    for e in range(len(parent)):
        if parent[e] == e:
            final[e] = len(final)
    return len(final), [final[find(e)] for e in lab]


def flood_regions(img, w, h, eight):
    """Region id per pixel by flood fill, and the region sizes."""
    region = [-1] * (w * h)
    sizes = []
    steps = [(-1, -1), (-1, 0), (-1, 1), (0, -1), (0, 1), (1, -1), (1, 0), (1, 1)] if eight \
        else [(-1, 0), (0, -1), (0, 1), (1, 0)]
    for start in range(w * h):
        if region[start] >= 0:
            continue
        rid = len(sizes)
        region[start] = rid
        queue = deque([start])
        count = 0
        while queue:
            i = queue.popleft()
            count += 1
            y, x = divmod(i, w)
            for dy, dx in steps:
                yy, xx = y + dy, x + dx
                if 0 <= yy < h and 0 <= xx < w:
                    j = yy * w + xx
                    if region[j] < 0 and img[j] == img[i]:
                        region[j] = rid
                        queue.append(j)
        sizes.append(count)
    return region, sizes


def blob_filter(img, w, h, min_size, fill):
    region, sizes = flood_regions(img, w, h, True)
    return [fill if v != fill and sizes[region[i]] < min_size else v for i, v in enumerate(img)]


# ---------------------------------------------------------------------------
# Coverage measures

def variations(img):
    n = len(img)
    mean = tdiv(i32(sum(img)), n)
    return tdiv(i32(sum((p - mean) ** 2 for p in img)), n)


def count_percentage(img, w, h):
    v = variations(img)
    T = min(max(i32(v * 66 + 2617), 4900), 7056)
    p = lambda y, x: img[y * w + x]
    counts = [0, 0, 0]
    means = [0, 0, 0]
    by = 1
    while by < h - 12:
        bx = 1
        while bx < w - 12:
            sxx = syy = sxy = s = 0
            for y in range(by, by + 12):
                for x in range(bx, bx + 12):
                    gx = (p(y - 1, x + 1) + 4 * p(y, x + 1) + p(y + 1, x + 1)) \
                        - (p(y - 1, x - 1) + 4 * p(y, x - 1) + p(y + 1, x - 1))
                    gy = (p(y + 1, x - 1) + 4 * p(y + 1, x) + p(y + 1, x + 1)) \
                        - (p(y - 1, x - 1) + 4 * p(y - 1, x) + p(y - 1, x + 1))
                    sxx += gx * gx
                    syy += gy * gy
                    sxy += gx * gy
                    s += p(y, x)
            E = sxx // 128 + syy // 128
            u = (((E // 8) ** 2) & M32) // 65025
            cls = 0
            if not (u == 0 or E <= T):
                c1 = abs(sxy) >> 9
                c2 = abs(sxx - syy) >> 10
                vv = (c1 * c1 + c2 * c2) & M32
                if vv >= (u * 25600) & M32:
                    cls = 2
                elif vv >= (u * 6400) & M32:
                    cls = 1
            counts[cls] += 1
            means[cls] += s // 144
            bx += 12
        by += 12
    ref = 2 if counts[2] else (1 if counts[1] else 0)
    if counts[ref] == 0:
        return 0, [0] * (w * h), counts
    m = means[ref] // counts[ref]
    sm = smooth(img, w, h, 12)
    mask = [255 if v >= m + (255 - m) // 2 else 0 for v in sm]
    bg = mask.count(255)
    out = 0 if counts[1] + counts[2] == 0 else (w * h - bg) * 128 // (w * h)
    return out, mask, counts


def block6(img, w, top, left):
    vals = [img[(top + y) * w + left + x] for y in range(6) for x in range(6)]
    z = sum(vals)
    mean = z // 36
    return z, sum((v - mean) ** 2 for v in vals) // 36


def block_positions(w, h):
    return [(y, x) for y in range(0, h - 6, 6) for x in range(0, w - 6, 6)]


def bsd(img, w, h, mode, scale, flag):
    blocks = [block6(img, w, y, x) for (y, x) in block_positions(w, h)]
    m = max(20, (15 * max(v for _, v in blocks)) >> 7) if blocks else 20
    big = [z for z, v in blocks if v > m]
    g = (scale * ((sum(big) // len(big)) * 9 // 8) + 64) // 128 if big else 0
    e = (sum(img) // (w * h)) * 27
    mask = [0] * (w * h)
    bg = 0
    for y in range(h):
        for x in range(w):
            z, s = block6(img, w, min(max(y - 2, 0), h - 6), min(max(x - 2, 0), w - 6))
            excluded = (mode == 0 and z < g) or (mode == 1 and z > g)
            if ((flag == 0 or z > e) and s <= 14) or (s <= m and not excluded):
                mask[y * w + x] = 255
                bg += 1
    return (w * h - bg) * 128 // (w * h), mask


def partial_mask(img, w, h, r, lower, limit):
    mean = smooth(img, w, h, r)
    dev = var_image(img, mean, w, h, r, 0)
    return [255 if m >= lower and s < limit else 0 for m, s in zip(mean, dev)]


def dark_bias(img, w, h, r, thr, limit, bias):
    n = max_min_normalize(img)
    mean = smooth(n, w, h, r)
    dev = var_image(n, mean, w, h, r, 0)
    eff = min(thr, otsu_threshold(mean))
    mask = [255 if m < eff and s < limit else 0 for m, s in zip(mean, dev)]
    return min(100, mask.count(255) * 100 // (w * h) + bias), mask


def dark_median(img, w, h, r, thr, limit):
    med = median_image(img, w, h, r)
    dev = var_image(img, med, w, h, r, 0)
    eff = min(thr, otsu_threshold(med))
    mask = [255 if m < eff and s < limit else 0 for m, s in zip(med, dev)]
    return (mask.count(255) * 100 // (w * h)) & 0xFF, mask


def stddev_map(img, w, h):
    entries = [0] * ((w // 6) * (h // 6))
    for k, (y, x) in enumerate(block_positions(w, h)):
        entries[k] = min(255, block6(img, w, y, x)[1])
    return entries


def draw_map(w, h, entries):
    out = [0] * (w * h)
    for k, (y, x) in enumerate(block_positions(w, h)):
        for yy in range(y, y + 6):
            for xx in range(x, x + 6):
                out[yy * w + xx] = entries[k]
    return out


def check_vdm(img, w, h):
    s = [(v * 4) & 0xFF for v in smooth(img, w, h, 1)]
    entries = stddev_map(s, w, h)
    if not entries:
        return 0, [0] * (w * h)
    mean = sum(entries) // len(entries)
    out = sum((e - mean) ** 2 for e in entries) // len(entries)
    mask = draw_map(w, h, entries) if h > 6 else [0] * (w * h)
    return out, mask


# ---------------------------------------------------------------------------
# Golden cases

def main():
    golden = []

    def put(name, value):
        assert name not in [g[0] for g in golden], name
        golden.append((name, value & M64))

    def put_image(name, pixels):
        put(name, fnv1a64(pixels))

    fixtures = {}

    def fixture(kind, w, h, seed):
        key = (kind, w, h, seed)
        if key not in fixtures:
            fixtures[key] = {'noise': noise, 'finger': finger, 'wet': wet}[kind](w, h, seed)
        return fixtures[key]

    # Sort: (key, tag) records by key only; the tags show the order of equal keys.
    for n in (2, 8, 9, 10, 17, 40, 257):
        g = Lcg(n)
        recs = [(g.next() % 5, i) for i in range(n)]
        qsort(recs, 8, lambda a, b: a[0] - b[0])
        assert [k for k, _ in recs] == sorted(k for k, _ in recs)
        put(f"qsort/{n}", fnv1a64_words([t for _, t in recs]))

    # Resampling: the two sensor sizes, the same size, enlarging and shrinking
    # by less than half, a single row and column.
    for (w, h, nw, nh, seed) in [(120, 31, 218, 56, 7), (57, 46, 107, 86, 3), (13, 7, 13, 7, 5),
                                 (10, 6, 19, 11, 9), (20, 12, 13, 9, 2), (1, 1, 4, 3, 4),
                                 (5, 1, 9, 2, 6), (9, 9, 5, 5, 8)]:
        src = fixture('noise', w, h, seed)
        put_image(f"resample/{w}x{h}/{nw}x{nh}", resample(src, w, h, nw, nh))

    # Box mean, deviation and median, radius 0 up to past the image.
    for (w, h, seed) in [(13, 9, 1), (5, 3, 2), (1, 6, 3), (40, 17, 4)]:
        src = fixture('noise', w, h, seed)
        for r in (0, 1, 3, 12):
            mean = smooth(src, w, h, r)
            put_image(f"smooth/{w}x{h}/r{r}", mean)
            for floor in (0, 40):
                put_image(f"var/{w}x{h}/r{r}/f{floor}", var_image(src, mean, w, h, r, floor))
            if w * h <= 120 or r <= 3:
                put_image(f"median/{w}x{h}/r{r}", median_image(src, w, h, r))
    fing = fixture('finger', 218, 56, 11)
    for r in (3, 4, 5, 8, 12):
        mean = smooth(fing, 218, 56, r)
        put_image(f"smooth/finger/r{r}", mean)
        put_image(f"var/finger/r{r}", var_image(fing, mean, 218, 56, r, 0))
    put_image("median/finger/r2", median_image(fing, 218, 56, 2))
    for (w, h, seed) in [(3, 3, 1), (4, 3, 2), (9, 7, 3)]:
        put_image(f"medium/{w}x{h}", medium_filter(fixture('noise', w, h, seed), w, h))
    put_image("medium/finger", medium_filter(fing, 218, 56))

    # Normalisations.
    small = fixture('finger', 13, 9, 5)
    put_image("maxmin/finger13x9", max_min_normalize(small))
    for (mr, vr, fl) in [(5, 8, 0), (2, 3, 4), (0, 0, 0)]:
        put_image(f"moving/finger/{mr}/{vr}/{fl}", moving_normalize(fing, 218, 56, mr, vr, fl))
        put_image(f"moving/finger13x9/{mr}/{vr}/{fl}", moving_normalize(small, 13, 9, mr, vr, fl))
    put_image("intensity/finger/5", intensity_normalize(fing, 218, 56, 5))
    put_image("intensity/finger13x9/5", intensity_normalize(small, 13, 9, 5))
    put_image("intensity/noise20x10/3", intensity_normalize(fixture('noise', 20, 10, 6), 20, 10, 3))
    put_image("blockavg/finger13x9/180/2", block_avg(small, 13, 9, 180, 2))
    put_image("blockavg/finger13x9/180/9", block_avg(small, 13, 9, 180, 9))
    put_image("background/finger13x9/7", background_subtraction(small, 13, 9, 7))
    put_image("background/finger/7", background_subtraction(fing, 218, 56, 7))
    for name, data in [("finger", fing), ("noise", fixture('noise', 40, 17, 4))]:
        for exclude in (0, 1):
            t, um, lm = otsu_info_all(data, exclude)
            put(f"otsu/{name}/x{exclude}", t | (um << 8) | (lm << 16))
        put(f"otsuth/{name}", otsu_threshold(data))
    for (span, low, exclude) in [(150, 80, 0), (100, 20, 1), (200, 30, 0)]:
        ok, out = auto_gap(fing, span, low, exclude)
        put(f"autogap/finger/{span}/{low}/{exclude}", ok)
        put_image(f"autogap/finger/{span}/{low}/{exclude}/image", out)

    # Edges, histograms and thresholds.
    e13 = fixture('noise', 13, 9, 1)
    put(f"sobel/13x9", fnv1a64_words(edges(e13, 13, 9, 1, 2)))
    put(f"scharr/13x9", fnv1a64_words(edges(e13, 13, 9, 3, 10)))
    sch = edges(fing, 218, 56, 3, 10)
    put("scharr/finger", fnv1a64_words(sch))
    put_image("normalize/finger", normalize16(sch))
    roi = (3, 40, 5, 30)
    put_image("normalizeroi/finger", normalize_roi16(sch, 218, fing, roi))
    put_image("subtract/finger", image_subtract(fing, fixture('finger', 218, 56, 12), 218, fing, roi))
    hist = [0] * 256
    for v in normalize16(sch):
        hist[v] += 1
    for q in (0, 50, 82, 100):
        put(f"histo/finger/{q}", threshold_histo(218, 56, hist, 256, q))
    rh = [0] * 256
    for y in range(roi[2], roi[3] + 1):
        for x in range(roi[0], roi[1] + 1):
            rh[fing[y * 218 + x]] += 1
    put("histo/roi/82", threshold_histo(roi[1] - roi[0] + 1, roi[3] - roi[2] + 1, rh, 256, 82))
    put("otsu/roi", otsu_threshold([fing[y * 218 + x] for y in range(roi[2], roi[3] + 1)
                                    for x in range(roi[0], roi[1] + 1)]))
    for t in (0, 1, 128, 255, 256):
        put_image(f"dilate/13x9/{t}", dilate(e13, 13, 9, t))
        put_image(f"erode/13x9/{t}", erode(e13, 13, 9, t))

    # Regions.
    for (w, h, seed, k) in [(13, 9, 1, 3), (30, 20, 2, 2), (1, 7, 3, 2), (9, 1, 4, 2)]:
        img = levels(w, h, seed, k)
        for eight in (0, 1):
            count, lab = connected(img, w, h, eight)
            region, sizes = flood_regions(img, w, h, eight)
            assert count == len(sizes)
            # the labelling and the flood fill give the same partition
            assert len(set(zip(lab, region))) == count
            put(f"connected/{w}x{h}/{k}/{eight}", count)
            put(f"labels/{w}x{h}/{k}/{eight}", fnv1a64_words(lab))
    for (w, h, seed, pct, mn) in [(20, 14, 5, 40, 4), (20, 14, 5, 60, 64), (218, 56, 6, 45, 64)]:
        put_image(f"blob/{w}x{h}/{pct}/{mn}", blob_filter(binary(w, h, seed, pct), w, h, mn, 0))

    # Coverage measures.
    for (kind, w, h, seed) in [('finger', 218, 56, 11), ('wet', 218, 56, 11), ('finger', 30, 20, 3),
                               ('wet', 30, 20, 3), ('finger', 14, 14, 2), ('finger', 107, 86, 4)]:
        img = fixture(kind, w, h, seed)
        tag = f"{kind}{w}x{h}"
        put(f"variations/{tag}", variations(img))
        out, mask, counts = count_percentage(img, w, h)
        put(f"coverage/{tag}", out)
        if (w, h) == (218, 56):
            # block rows at 1, 13, 25 and 37, 18 block columns; the fixture
            # has blocks of every class
            assert sum(counts) == 4 * 18 and all(counts), counts
        put_image(f"coverage/{tag}/mask", mask)
        for (mode, scale, flag) in [(0, 128, 0), (0, 90, 0), (1, 128, 1), (2, 128, 1)]:
            cov, m = bsd(img, w, h, mode, scale, flag)
            put(f"bsd/{tag}/{mode}/{scale}/{flag}", cov)
            put_image(f"bsd/{tag}/{mode}/{scale}/{flag}/mask", m)
        put_image(f"partial/{tag}", partial_mask(img, w, h, 4, 128, 14))
        pct, m = dark_bias(img, w, h, 3, 128, 10, 2)
        put(f"dark/{tag}", pct)
        put_image(f"dark/{tag}/mask", m)
        if w * h <= 1000:
            pct, m = dark_median(img, w, h, 2, 128, 30)
            put(f"darkmedian/{tag}", pct)
            put_image(f"darkmedian/{tag}/mask", m)
        gv = variations(img)
        put(f"stddev/{tag}", fnv1a64(stddev_map(img, w, h)))
        put(f"stddev/{tag}/global", gv)
        vdm, m = check_vdm(img, w, h)
        put(f"vdm/{tag}", vdm)
        put_image(f"vdm/{tag}/mask", m)
    for (w, h, seed) in [(6, 6, 1), (7, 11, 2), (120, 31, 3), (12, 12, 4)]:
        img = fixture('noise', w, h, seed)
        for (mode, scale, flag) in [(0, 128, 0), (1, 128, 1)]:
            cov, m = bsd(img, w, h, mode, scale, flag)
            put(f"bsd/noise{w}x{h}/{mode}/{scale}/{flag}", cov)
            put_image(f"bsd/noise{w}x{h}/{mode}/{scale}/{flag}/mask", m)
        put(f"stddev/noise{w}x{h}", fnv1a64(stddev_map(img, w, h)))
        vdm, m = check_vdm(img, w, h)
        put(f"vdm/noise{w}x{h}", vdm)
        put_image(f"vdm/noise{w}x{h}/mask", m)

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'img_util_golden.h')
    with open(path, 'w') as f:
        f.write("#pragma once\n")
        f.write("// Written by reference/img_util_reference.py from its own model of the image\n")
        f.write("// primitives; do not edit by hand. Image results are FNV-1a 64 hashes of the\n")
        f.write("// output bytes (16- and 32-bit results: of their 4-byte little-endian words).\n")
        f.write("#include <cstdint>\n\n")
        f.write("struct GoldenValue {\n    const char* name;\n    uint64_t value;\n};\n\n")
        f.write("constexpr GoldenValue kImgUtilGolden[] = {\n")
        for name, value in golden:
            f.write(f'    {{"{name}", 0x{value:016x}ull}},\n')
        f.write("};\n")
    print(f"{len(golden)} golden values written to {os.path.normpath(path)}", file=sys.stderr)


if __name__ == '__main__':
    main()
