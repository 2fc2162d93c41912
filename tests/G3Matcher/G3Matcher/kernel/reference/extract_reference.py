#!/usr/bin/env python3
"""Reference model of the extraction filters, keypoints, descriptors and
uniqueness.

Written from the description of each step, not from the C++ code: matrices
are lists of rows, every convolution sums its window cell by cell with the
border rule applied to each index, descriptors sample each cell's pixels one
by one. It computes the golden outputs of small fixtures and writes them to
../extract_golden.h, which the tests include. Run it again after changing a
fixture:

    python3 extract_reference.py

Fixtures come from img_util_reference.py (the same 32-bit LCG images the
tests rebuild).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from img_util_reference import Lcg, finger, fnv1a64, fnv1a64_words, i32, tdiv  # noqa: E402


# ---------------------------------------------------------------------------
# Helpers

def zeros(w, h):
    return [[0] * w for _ in range(h)]


def flat(m):
    return [v for row in m for v in row]


def shift_round(v, s):
    """v / 2^s rounded to nearest, halves away from zero, by the arithmetic
    shift the text gives: (v + half) >> s for v > 0, (v + half - 1) >> s
    otherwise."""
    half = 1 << (s - 1)
    return (v + half) >> s if v > 0 else (v + half - 1) >> s


def div_round_away(v, d):
    """v / d rounded to nearest, halves away from zero."""
    q = (abs(v) + d // 2) // d
    return q if v >= 0 else -q


def matrix_from_bytes(pixels, w, h):
    return [[(pixels[y * w + x] * 2105376 + 32768) >> 16 for x in range(w)] for y in range(h)]


def to_bytes(m):
    out = []
    for row in m:
        for v in row:
            out.append(max(0, min(255, (v * 2040 + 32768) >> 16)))
    return out


# ---------------------------------------------------------------------------
# Fixed-point filters

KSIZE = [5, 5, 5, 7, 7, 7, 9, 9, 9, 11, 11]
GAUSS_1D = [
    [1785, 8003, 13193, 8002, 1785],
    [2319, 8011, 12109, 8010, 2319],
    [2806, 7951, 11253, 7952, 2806],
    [706, 3097, 7524, 10114, 7524, 3097, 706],
    [950, 3402, 7313, 9438, 7313, 3402, 950],
    [1200, 3646, 7104, 8870, 7102, 3646, 1200],
    [361, 1415, 3757, 6748, 8205, 6749, 3757, 1415, 361],
    [486, 1632, 3877, 6517, 7746, 6515, 3877, 1632, 486],
    [622, 1832, 3962, 6295, 7346, 6295, 3962, 1832, 622],
    [216, 753, 1985, 3967, 6011, 6904, 6011, 3967, 1985, 753, 216],
    [289, 889, 2134, 3986, 5800, 6572, 5800, 3986, 2134, 889, 289],
]


def gauss_2d_kernel(i):
    """The 2-D Gaussian of sigma (10 + i) / 10 over KSIZE[i] squared,
    each weight round(16384 * g / sum g)."""
    n = KSIZE[i]
    s = (10 + i) / 10
    r = n // 2
    g = [[math.exp(-(x * x + y * y) / (2 * s * s)) for x in range(-r, r + 1)]
         for y in range(-r, r + 1)]
    total = sum(map(sum, g))
    return [[int(math.floor(16384 * v / total + 0.5)) for v in row] for row in g]


def replicate(i, n):
    return min(max(i, 0), n - 1)


def mirror101(i, n):
    """Mirror without repeating the edge: -k reads k, n - 1 + k reads n - 1 - k."""
    if i < 0:
        return -i
    if i >= n:
        return 2 * (n - 1) - i
    return i


def mirror_edge(i, n):
    """Mirror repeating the edge: -k reads k - 1, n - 1 + k reads n - k,
    repeated for rows shorter than the reach."""
    while i < 0 or i >= n:
        i = -i - 1 if i < 0 else 2 * n - 1 - i
    return i


def make_border(m, bx, by, mode):
    h, w = len(m), len(m[0])
    f = replicate if mode == 0 else mirror101
    return [[m[f(y - by, h)][f(x - bx, w)] for x in range(w + 2 * bx)] for y in range(h + 2 * by)]


def conv2e14(src, kernel, mode, dst=None):
    """2-D convolution, kernel not flipped, result / 2^14 rounded half away."""
    h, w = len(src), len(src[0])
    kh, kw = len(kernel), len(kernel[0])
    hy, hx = kh // 2, kw // 2
    out = [row[:] for row in dst] if dst is not None else zeros(w, h)
    for y in range(h):
        for x in range(w):
            if mode == 8:
                if not (hx <= x <= w - hx - 1 and hy <= y <= h - hy - 1):
                    continue
                get = lambda yy, xx: src[yy][xx]  # noqa: E731
            else:
                f = replicate if mode == 0 else mirror101
                get = lambda yy, xx: src[f(yy, h)][f(xx, w)]  # noqa: E731
            s = 0
            for v in range(kh):
                for u in range(kw):
                    s += get(y - hy + v, x - hx + u) * kernel[v][u]
            out[y][x] = (s + 8192) >> 14 if s >= 1 else tdiv(s - 8192, 16384)
    return out


def scaled_scharr(src, dx, dy, k):
    n = 2 * k + 1
    end = (k // 2 + 1536) // k
    centre = (k // 2 + 5120) // k
    smooth = [0] * n
    smooth[0] = smooth[-1] = end
    smooth[k] = centre
    deriv = [0] * n
    deriv[0] = -16384
    deriv[-1] = 16384
    horizontal = [deriv if dx == 1 else smooth]
    vertical = [[v] for v in (deriv if dy == 1 else smooth)]
    return conv2e14(conv2e14(src, horizontal, 4), vertical, 4)


def conv_1d_rows(m, kernel, border):
    """Each row convolved with the kernel (window j - n/2 .. j - n/2 + n - 1,
    not flipped), (sum + 2^14) >> 15."""
    n = len(kernel)
    out = []
    for row in m:
        L = len(row)
        f = replicate if border == 0 else mirror_edge
        out.append([(sum(row[f(j - n // 2 + t, L)] * kernel[t] for t in range(n)) + 16384) >> 15
                    for j in range(L)])
    return out


def transpose(m):
    return [list(c) for c in zip(*m)]


def gaussian_1d(m, p):
    i = min(max(p - 10, 0), 10)
    k = GAUSS_1D[i]
    return transpose(conv_1d_rows(transpose(conv_1d_rows(m, k, 0)), k, 0))


def gaussian_2d(m, p):
    return conv2e14(m, gauss_2d_kernel(p - 10), 0)


# ---------------------------------------------------------------------------
# Integer matrices

def round64(v):
    return shift_round(v, 6)


def reflect(i, n):
    if i < 0:
        return -i - 1
    if i >= n:
        return 2 * n - i - 1
    return i


def scharr_cell(m, y, x, get):
    U, C, D = y - 2, y, y + 2
    L, R = x - 2, x + 2
    gh = 10 * (get(C, R) - get(C, L)) + 3 * (get(U, R) + get(D, R) - get(U, L) - get(D, L))
    gv = 10 * (get(D, x) - get(U, x)) + 3 * (get(D, R) + get(D, L) - get(U, L) - get(U, R))
    return round64(gh), round64(gv)


def scharr(m):
    h, w = len(m), len(m[0])
    gx, gy = zeros(w, h), zeros(w, h)
    get = lambda yy, xx: m[reflect(yy, h)][reflect(xx, w)]  # noqa: E731
    for y in range(h):
        for x in range(w):
            gx[y][x], gy[y][x] = scharr_cell(m, y, x, get)
    return gx, gy


def scharr_border(m, margin):
    h, w = len(m), len(m[0])
    gx, gy = zeros(w, h), zeros(w, h)
    get = lambda yy, xx: m[yy][xx]  # noqa: E731
    for y in range(margin, h - margin):
        for x in range(margin, w - margin):
            gx[y][x], gy[y][x] = scharr_cell(m, y, x, get)
    return gx, gy


def div2e3(v):
    return shift_round(v, 3)


def sobel(m):
    h, w = len(m), len(m[0])
    gx, gy = zeros(w, h), zeros(w, h)
    g = lambda yy, xx: m[replicate(yy, h)][replicate(xx, w)]  # noqa: E731
    for y in range(h):
        for x in range(w):
            U, D, L, R = y - 1, y + 1, x - 1, x + 1
            gx[y][x] = div2e3(g(D, R) + g(U, R) + 2 * g(y, R) - g(D, L) - g(U, L) - 2 * g(y, L))
            gy[y][x] = div2e3(g(D, L) + 2 * g(D, x) + g(D, R) - g(U, R) - g(U, L) - 2 * g(U, x))
    return gx, gy


def window_cells(m, y, x, r):
    h, w = len(m), len(m[0])
    return [m[yy][xx] for yy in range(max(0, y - r), min(h, y + r + 1))
            for xx in range(max(0, x - r), min(w, x + r + 1))]


def quick_blur(m):
    h, w = len(m), len(m[0])
    out = zeros(w, h)
    for y in range(h):
        for x in range(w):
            cells = window_cells(m, y, x, 1)
            if len(cells) == 9:
                out[y][x] = tdiv(8 * sum(cells) + 2 * m[y][x] + 37, 74)
            else:
                out[y][x] = tdiv(sum(cells), len(cells))
    return out


def average(m, r):
    h, w = len(m), len(m[0])
    out = zeros(w, h)
    for y in range(h):
        for x in range(w):
            cells = window_cells(m, y, x, r)
            out[y][x] = tdiv(sum(cells), len(cells))
    return out


def bilinear(m, w, h, X, Y):
    if X < 0 or Y < 0:
        return None
    x, y = X >> 16, Y >> 16
    if x >= w or y >= h:
        return None
    fx, fy = X & 0xFFFF, Y & 0xFFFF
    x1, y1 = min(x + 1, w - 1), min(y + 1, h - 1)
    top = (m[y][x] * (65536 - fx) + m[y][x1] * fx) >> 16
    bottom = (m[y1][x] * (65536 - fx) + m[y1][x1] * fx) >> 16
    return ((65536 - fy) * top + fy * bottom) >> 16


def resize(m, nw, nh):
    h, w = len(m), len(m[0])
    sx, sy = w * 512 // nw, h * 512 // nh
    out = zeros(nw, nh)
    for r in range(nh):
        py = r * sy
        y0 = min(py >> 9, h - 1)
        y1 = min(y0 + 1, h - 1)
        fy = py & 511
        for c in range(nw):
            px = c * sx
            x0 = min(px >> 9, w - 1)
            x1 = min(x0 + 1, w - 1)
            fx = px & 511
            a, b, cc, d = m[y0][x0], m[y0][x1], m[y1][x0], m[y1][x1]
            if fx == 0 and fy == 0:
                v = a
            elif fy == 0:
                v = (a * (512 - fx) + b * fx + 256) >> 9
            elif fx == 0:
                v = (a * (512 - fy) + cc * fy + 256) >> 9
            else:
                v = (a * (512 - fx) * (512 - fy) + b * fx * (512 - fy) + cc * (512 - fx) * fy
                     + d * fx * fy + (1 << 17)) >> 18
            out[r][c] = v
    return out


def normalize(m):
    cells = flat(m)
    hi = max(max(cells), 0)
    lo = min(min(cells), 8192)
    if hi == lo:
        return m, hi
    f = 8388608 // (hi - lo)
    return [[tdiv((v - lo) * f + 512, 1024) for v in row] for row in m], f


# ---------------------------------------------------------------------------
# Keypoints, orientation and descriptors

ATAN_X8 = [int(math.floor(8 * math.degrees(math.atan(k / 128)) + 0.5)) for k in range(129)]
COS = [int(math.floor(math.cos(math.radians(d)) * 65536 + 0.5)) for d in range(360)]
SIN = [int(math.floor(math.sin(math.radians(d)) * 65536 + 0.5)) for d in range(360)]

_G_ROWS = [
    [0, 0, 28, 42, 53, 57, 53, 42, 28, 0, 0],
    [0, 33, 57, 86, 109, 118, 109, 86, 57, 33, 0],
    [28, 57, 101, 150, 191, 207, 191, 150, 101, 57, 28],
    [42, 86, 150, 224, 285, 308, 285, 224, 150, 86, 42],
    [53, 109, 191, 285, 362, 392, 362, 285, 191, 109, 53],
    [57, 118, 207, 308, 392, 425, 392, 308, 207, 118, 57],
]
GAUSS25 = _G_ROWS + _G_ROWS[4::-1]


def atan2_deg(y, x):
    if x == 0:
        return 270 if y <= 0 else 90
    if y == 0:
        return 180 if x < 1 else 0
    ax, ay = abs(x), abs(y)
    if ax < ay:
        d = 720 - ATAN_X8[(ax * 128 + ay // 2) // ay]
    else:
        d = ATAN_X8[(ay * 128 + ax // 2) // ax]
    if x < 0 and y < 0:
        return (d + 1444) >> 3
    if x < 0:
        return (1444 - d) >> 3
    if y > 0:
        return (d + 4) >> 3
    return 0 if d < 5 else (2884 - d) >> 3


class Options:
    def __init__(self, **kw):
        self.derivative_mode = 1
        self.blur_param = 15
        self.keypoint_border = 11
        self.keypoint_threshold = 1000
        self.min_distance2 = 7
        self.max_keypoints = 512
        self.patch_radius = 9
        self.orientation_bins = 648
        self.orientation_threshold = 0
        self.extra_ratio = 0
        self.descriptor_type = 3
        self.bilinear = 1
        self.__dict__.update(kw)


def orientation_angle(x, y, Dx, Dy, w, h, c, thr, u, t, hshift):
    sx = [0] * (u + t)
    sy = [0] * (u + t)
    for i in range(-5, 6):
        for j in range(-5, 6):
            px, py = x + c * j, y + c * i
            if not (0 <= px < w and 0 <= py < h):
                continue
            g = GAUSS25[i + 5][j + 5]
            gx, gy = g * Dx[py][px], g * Dy[py][px]
            if gx == 0 and gy == 0:
                continue
            b = atan2_deg(gy, gx) >> hshift
            sx[b] += gx
            sy[b] += gy
    for i in range(t):
        sx[u + i], sy[u + i] = sx[i], sy[i]
    hist = []
    for b in range(u):
        ax, ay = sum(sx[b:b + t]), sum(sy[b:b + t])
        strength = div_round_away(ax, 8192) ** 2 + div_round_away(ay, 8192) ** 2
        hist.append([ax, ay, strength])
    best = 0
    for b in range(1, u):
        if hist[b][2] > hist[best][2]:
            best = b
    ax, ay, s = hist[best]
    if thr * thr == 0 or s >= thr * thr:
        angle = -1 if ax == 0 and ay == 0 else atan2_deg(ay, ax)
    else:
        angle = -1
    return angle, best, hist


def descriptor(angle, X, Y, I, Dx, Dy, w, h, opt):
    """Bits of the rotated descriptor, or None when a cell is too empty."""
    cs, sn = COS[angle], SIN[angle]
    R, M = opt.patch_radius, opt.descriptor_type
    bits = []
    for n in (2, 3, 4):
        z = (2048 * R + 1024) // n
        f0 = -1024 * R - 512
        values = {}
        for a in range(n):
            for b in range(n):
                p0 = shift_round(f0 + a * z, 10)
                q0 = shift_round(f0 + b * z, 10)
                cnt = sI = sE = sX = sY = 0
                p = p0
                while p * 1024 < f0 + (a + 1) * z:
                    q = q0
                    while q * 1024 < f0 + (b + 1) * z:
                        px = X + cs * p - sn * q
                        py = Y + sn * p + cs * q
                        if opt.bilinear == 1:
                            vi = bilinear(I, w, h, px, py)
                            vals = None if vi is None else (vi, bilinear(Dx, w, h, px, py),
                                                            bilinear(Dy, w, h, px, py))
                        else:
                            cx, cy = (px + 32768) >> 16, (py + 32768) >> 16
                            inside = 0 <= cx < w and 0 <= cy < h
                            vals = (I[cy][cx], Dx[cy][cx], Dy[cy][cx]) if inside else None
                        if vals is not None:
                            cnt += 1
                            sI += vals[0]
                            sE += vals[1] * vals[1] + vals[2] * vals[2]
                            sX += vals[1]
                            sY += vals[2]
                        q += 1
                    p += 1
                if cnt <= 11:
                    return None
                v = [tdiv(sI, cnt)]
                if M == 2:
                    v.append(tdiv(sE, cnt))
                if M == 3:
                    L, K = shift_round(sX, 4), shift_round(sY, 4)
                    # mean gradient projected on the patch axes
                    # p = (cs, sn) and q = (-sn, cs)
                    rx = shift_round(cs * L + sn * K, 12)
                    ry = shift_round(cs * K - sn * L, 12)
                    v += [tdiv(ry, cnt), tdiv(rx, cnt)]
                values[a * n + b] = v
        for ch in range(M):
            for i in range(n * n - 1):
                for j in range(i + 1, n * n):
                    bits.append(1 if values[j][ch] < values[i][ch] else 0)
    out = [0] * ((162 * M + 7) // 8)
    for k, bit in enumerate(bits):
        out[k // 8] |= bit << (k % 8)
    return out


def detect(I, cover, opt):
    """The features of one extraction: dicts of x, y, quality, angle, desc."""
    h, w = len(I), len(I[0])
    B = opt.keypoint_border
    if opt.derivative_mode == 1:
        Dx, Dy = scharr(I)
        Dxx, Dxy = scharr_border(Dx, B - 1)
        _, Dyy = scharr_border(Dy, B - 1)
    elif opt.derivative_mode == 2:
        Dx, Dy = sobel(I)
        Dxx, Dxy = sobel(Dx)
        _, Dyy = sobel(Dy)
    else:
        k = opt.blur_param * 15 // 100
        Dx, Dy = scaled_scharr(I, 1, 0, k), scaled_scharr(I, 0, 1, k)
        Dxx, Dyy = scaled_scharr(Dx, 1, 0, k), scaled_scharr(Dy, 0, 1, k)
        Dxy = scaled_scharr(Dx, 0, 1, k)
    Rm = zeros(w, h)
    cover = [row[:] for row in cover]
    for y in range(h):
        for x in range(w):
            v = Dxx[y][x] * Dyy[y][x] - Dxy[y][x] ** 2
            Rm[y][x] = shift_round(v, 4)
            if cover[y][x] != 255:
                cover[y][x] = 255 if Dxx[y][x] < 0 else 0
    cands = []
    for y in range(B, h - B):
        for x in range(B, w - B):
            if len(cands) >= opt.max_keypoints:
                break
            r = Rm[y][x]
            if cover[y][x] == 255 or r <= opt.keypoint_threshold:
                continue
            if any(Rm[y + dy][x + dx] >= r for dy in (-1, 0, 1) for dx in (-1, 0, 1)
                   if dx or dy):
                continue
            hit = next((i for i, c in enumerate(cands)
                        if (c[0] - x) ** 2 + (c[1] - y) ** 2 < opt.min_distance2), None)
            if hit is None:
                cands.append([x, y, r])
            elif r > cands[hit][2]:
                cands[hit] = [x, y, r]
        if len(cands) >= opt.max_keypoints:
            break
    kept = []
    m = 5 if opt.patch_radius < 7 else 10
    for x, y, r in cands:
        gx = tdiv(Rm[y][x + 1] - Rm[y][x - 1] + 1, 2)
        gy = tdiv(Rm[y + 1][x] - Rm[y - 1][x] + 1, 2)
        hxx = Rm[y][x + 1] + Rm[y][x - 1] - 2 * Rm[y][x]
        hyy = Rm[y + 1][x] + Rm[y - 1][x] - 2 * Rm[y][x]
        hxy = tdiv(Rm[y - 1][x - 1] + Rm[y + 1][x + 1] - Rm[y + 1][x - 1] - Rm[y - 1][x + 1] + 2, 4)
        if hxy * hxy == hxx * hyy:
            continue
        H = hxy * hxy - hxx * hyy
        nx = hyy * gx - hxy * gy
        ny = hxx * gy - hxy * gx
        if abs(nx) > abs(H) or abs(ny) > abs(H):
            continue
        d = H >> 16
        ox = oy = 0
        if d != 0:
            ox, oy = tdiv(nx + tdiv(d, 2), d), tdiv(ny + tdiv(d, 2), d)
        X, Y = x * 65536 + ox, y * 65536 + oy
        if not (X < (w - m) * 65536 and Y < (h - m) * 65536):
            continue
        kept.append((X, Y, min(max(r, 0), 8191)))
    value = opt.orientation_bins
    s = value % 10
    hs = 0
    while s > 1:
        s //= 2
        hs += 1
    s = value % 10
    u = 360 >> hs
    win = value // 10 or 64
    t = win >> hs
    c = 1 if opt.patch_radius < 7 else 2
    limit = 2 * len(kept)
    main, extra = [], []
    for X, Y, q in kept:
        x, y = (X + 32768) >> 16, (Y + 32768) >> 16
        angle, k, hist = orientation_angle(x, y, Dx, Dy, w, h, c, opt.orientation_threshold, u, t, hs)
        f = {'x': x, 'y': y, 'q': q, 'angle': angle, 'desc': None}
        main.append(f)
        if angle < 0:
            continue
        f['desc'] = descriptor(angle, X, Y, I, Dx, Dy, w, h, opt)
        if f['desc'] is None:
            f['angle'] = -1
        if not opt.extra_ratio:
            continue
        floor = (opt.extra_ratio * hist[k][2]) >> 10
        while len(kept) + len(extra) < limit:
            for dd in range(-t, t + 1):
                hist[(k + dd) % u][2] = 0
            best = None
            for b in range(u):
                if hist[b][2] >= floor and (best is None or hist[b][2] >= hist[best][2]):
                    best = b
            if best is None:
                break
            a2 = atan2_deg(hist[best][1], hist[best][0])
            d2 = descriptor(a2, X, Y, I, Dx, Dy, w, h, opt)
            extra.append({'x': x, 'y': y, 'q': q, 'angle': a2 if d2 is not None else -1,
                          'desc': d2})
            k = best
    return [f for f in main + extra if f['angle'] >= 0], Dx, Dy


def features_hash(feats, dtype):
    nbytes = (162 * dtype + 7) // 8
    vals = []
    for f in feats:
        vals += [f['x'], f['y'], f['q'], f['angle']]
        vals += (f['desc'] + [0] * 64)[:nbytes]
    return fnv1a64_words(vals)


# ---------------------------------------------------------------------------
# Uniqueness

def hamming(a, b, words, quick):
    d = 0
    for i in range(words * 8):
        d += bin(a[i] ^ b[i]).count('1')
    return d * 4 if quick else d


def uniqueness(feats, dtype, quick):
    if quick:
        words = 1 if dtype in (0, 1) else 2
    else:
        words = {3: 8, 2: 6}.get(dtype, 3)
    out = []
    for i, fi in enumerate(feats):
        row = []
        for j, fj in enumerate(feats):
            if j == i:
                continue
            if (fi['x'], fi['y']) != (fj['x'], fj['y']):
                a = (fi['desc'] + [0] * 64)[:64]
                b = (fj['desc'] + [0] * 64)[:64]
                row.append(min(255, hamming(a, b, words, quick)))
            else:
                row.append(255)
        s = sorted(row + [255] * 4)[:4]
        u = (4 * s[0] + 2 * s[1] + s[2] + s[3] + 4) // 8
        out.append(min(max(u, 1), 255))
    return out


def uniqueness_map(feats, uniq, mw, mh):
    m = [0] * (mw * mh)
    for f, u in zip(feats, uniq):
        col, row = tdiv(f['x'] - 8, 4), tdiv(f['y'] - 8, 4)
        if 0 <= col < mw and 0 <= row < mh:
            m[row * mw + col] = max(m[row * mw + col], u)
    return m


# ---------------------------------------------------------------------------
# Fixtures and goldens

def spots(w, h, seed):
    """A warped checkerboard of 6-pixel squares with noise: its dark squares
    blur into blobs of strong response."""
    g = Lcg(seed)
    out = []
    for y in range(h):
        for x in range(w):
            n = g.next()
            a = (x + (y * y) // 37) // 6
            b = (y + (x * x) // 53) // 6
            out.append((10 if (a + b) % 2 else 225) + n % 20)
    return out


def fixture_matrix(w, h, seed):
    return matrix_from_bytes(finger(w, h, seed), w, h)


def signed_matrix(w, h, seed, span):
    g = Lcg(seed)
    return [[(g.next() % (2 * span + 1)) - span for _ in range(w)] for _ in range(h)]


def main():
    golden = []

    def put(name, value):
        golden.append((name, value & 0xFFFFFFFFFFFFFFFF))

    def put_matrix(name, m):
        put(name, fnv1a64_words([i32(v) for v in flat(m)]))

    # Filters on a 23 x 17 finger on the intensity scale.
    m = fixture_matrix(23, 17, 5)
    put_matrix('convert/23x17', m)
    put('reverse/23x17', fnv1a64(to_bytes(gaussian_1d(m, 16))))
    kernel = signed_matrix(5, 3, 9, 4000)
    for mode in (0, 4):
        put_matrix('border/%d' % mode, make_border(m, 3, 2, mode))
    for mode in (0, 4, 8):
        put_matrix('conv2e14/%d' % mode, conv2e14(m, kernel, mode, dst=m if mode == 8 else None))
    for k in (1, 2, 3):
        for dx, dy in ((1, 0), (0, 1), (0, 0), (1, 1)):
            put_matrix('scharr_k/%d/%d%d' % (k, dx, dy), scaled_scharr(m, dx, dy, k))
    for p in range(9, 22):
        put_matrix('gauss1d/%d' % p, gaussian_1d(m, p))
    small = fixture_matrix(3, 2, 6)
    for p in (10, 16, 20):
        put_matrix('gauss1d_small/%d' % p, gaussian_1d(small, p))
    for p in (10, 13, 16, 20):
        put_matrix('gauss2d/%d' % p, gaussian_2d(m, p))

    # Integer matrices on signed values.
    s = signed_matrix(13, 9, 11, 30000)
    gx, gy = scharr(s)
    put_matrix('m_scharr/x', gx)
    put_matrix('m_scharr/y', gy)
    bx, by = scharr_border(s, 3)
    put_matrix('m_scharr_border/x', bx)
    put_matrix('m_scharr_border/y', by)
    gx, gy = sobel(s)
    put_matrix('m_sobel/x', gx)
    put_matrix('m_sobel/y', gy)
    put_matrix('m_quick_blur', quick_blur(s))
    for r in (0, 1, 2, 7):
        put_matrix('m_average/%d' % r, average(s, r))
    for nw, nh in ((13, 9), (20, 14), (7, 5), (26, 3)):
        put_matrix('m_resize/%dx%d' % (nw, nh), resize(s, nw, nh))
    nm, factor = normalize(s)
    put_matrix('m_normalize', nm)
    put('m_normalize/factor', factor)
    samples = []
    for X, Y in ((0, 0), (65535, 1), (12 << 16, 8 << 16), ((12 << 16) + 30000, (8 << 16) + 4321),
                 (5 * 65536 + 32768, 3 * 65536 + 16384), (77777, 333333)):
        samples.append(bilinear(s, 13, 9, X, Y))
    put('m_bilinear', fnv1a64_words(samples))

    # Keypoints, orientation and descriptors on a 107 x 86 image (the
    # working size of sensor type 19), blurred as extraction blurs it.
    w, h = 107, 86
    image = matrix_from_bytes(spots(w, h, 19), w, h)
    blurred = gaussian_1d(image, 15)
    cover = zeros(w, h)
    for y in range(h):
        for x in range(w):
            if x < 20:
                cover[y][x] = 255   # outside the finger: no keypoints there
    cases = {
        'scharr': Options(),
        'scharr_low': Options(keypoint_threshold=250),
        'scaled': Options(derivative_mode=0, keypoint_threshold=250),
        'sobel': Options(derivative_mode=2),
        'type29': Options(keypoint_border=9, keypoint_threshold=250, orientation_threshold=400,
                          extra_ratio=900),
        'nearest': Options(bilinear=0, keypoint_threshold=250),
        'channels1': Options(descriptor_type=1, keypoint_threshold=250),
        'channels2': Options(descriptor_type=2, keypoint_threshold=250),
        'small': Options(patch_radius=7, keypoint_border=8, orientation_bins=604,
                         min_distance2=30, max_keypoints=40, keypoint_threshold=250),
    }
    detected = {}
    for name, opt in cases.items():
        feats, _, _ = detect(blurred, cover, opt)
        detected[name] = feats
        put('detect/%s/count' % name, len(feats))
        put('detect/%s' % name, features_hash(feats, opt.descriptor_type))

    feats = detected['scharr_low']
    put('uniqueness/3', fnv1a64(uniqueness(feats, 3, 0)))
    put('uniqueness/3/quick', fnv1a64(uniqueness(feats, 3, 1)))
    put('uniqueness/1', fnv1a64(uniqueness(detected['channels1'], 1, 0)))
    put('uniqueness/map', fnv1a64(uniqueness_map(feats, uniqueness(feats, 3, 0), (w - 16) // 4,
                                                 (h - 16) // 4)))

    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'extract_golden.h')
    with open(out, 'w') as f:
        f.write('#pragma once\n')
        f.write('// Written by reference/extract_reference.py from its own model of the\n')
        f.write('// extraction filters, keypoints, descriptors and uniqueness; do not edit by\n')
        f.write('// hand. Matrices and feature lists are FNV-1a 64 hashes of their values as\n')
        f.write('// 4-byte little-endian words; byte results hash their bytes.\n')
        f.write('#include <cstdint>\n\n')
        f.write('struct ExtractGolden {\n    const char* name;\n    uint64_t value;\n};\n\n')
        f.write('constexpr ExtractGolden kExtractGolden[] = {\n')
        for name, value in golden:
            f.write('    {"%s", 0x%016xull},\n' % (name, value))
        f.write('};\n')
    print('wrote %d golden values to %s' % (len(golden), os.path.normpath(out)))


if __name__ == '__main__':
    main()
