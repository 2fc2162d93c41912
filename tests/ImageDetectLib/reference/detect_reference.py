#!/usr/bin/env python3
"""Reference model of the image-detection library's detectors and measures:
empty, partial and water detection, the wet-finger measures, the
fingerprint-likeness score, reconstruction and bad-pixel repair, area
resampling and the navigation measures.

Written from the description of each routine, not from the C++ code: window
means are sums over the clipped window divided by its pixel count, the
grey-level statistics are those of imagedetect_reference.py, the networks
those of the kernel's nnet_reference.py. It computes the golden outputs of
small fixtures and writes them to ../imagedetect_more_golden.h, which the
tests include. Run it again after changing a fixture:

    python3 detect_reference.py
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'G3Matcher', 'G3Matcher', 'kernel', 'reference'))
sys.path.insert(0, HERE)

from img_util_reference import Lcg, noise, finger, wet, fnv1a64, tdiv, medium_filter  # noqa: E402
import imagedetect_reference as idr  # noqa: E402
import nnet_reference as nn  # noqa: E402
import detect_nets_reference as dn  # noqa: E402


# ---------------------------------------------------------------------------
# Fixtures (the tests build the same ones in detect_fixtures.h)

def ridge_at(x, y):
    return ((3 * x + 2 * y + (x * y) // 23) % 8) < 4


def stripe_at(x, y):
    return ((2 * x + y) % 9) < 4


def covered(w, h, seed, top, bottom, ridge=ridge_at):
    """Ridges on rows top .. bottom - 1, bare bright sensor elsewhere."""
    g = Lcg(seed)
    out = []
    for y in range(h):
        for x in range(w):
            n = g.next()
            if top <= y < bottom:
                out.append(50 + n % 40 if ridge(x, y) else 160 + n % 50)
            else:
                out.append(215 + n % 30)
    return out


def banded(w, h, seed, band_top, band_bottom):
    """Ridges everywhere except a bright band of rows."""
    g = Lcg(seed)
    out = []
    for y in range(h):
        for x in range(w):
            n = g.next()
            if band_top <= y < band_bottom:
                out.append(215 + n % 30)
            else:
                out.append(50 + n % 40 if ridge_at(x, y) else 160 + n % 50)
    return out


def flat(w, h, seed, base, spread):
    g = Lcg(seed)
    return [base + g.next() % spread for _ in range(w * h)]


def pale_stripes(w, h, seed, bottom, ridge_low):
    """Faint straight ridges on rows above `bottom`, bare sensor below."""
    g = Lcg(seed)
    out = []
    for y in range(h):
        for x in range(w):
            n = g.next()
            if y < bottom:
                out.append(ridge_low + n % 20 if stripe_at(x, y) else ridge_low + 30 + n % 15)
            else:
                out.append(235 + n % 10)
    return out


def dark_spots(w, h, seed, percent):
    """Bright capture with scattered dark pixels."""
    g = Lcg(seed)
    out = []
    for _ in range(w * h):
        n = g.next()
        out.append(20 + n % 15 if n % 100 < percent else 120 + n % 100)
    return out


# ---------------------------------------------------------------------------
# Shared steps

def box_mean(img, w, h, r):
    """Mean over the (2r + 1) square window clipped to the image (prefix sums)."""
    P = [[0] * (w + 1) for _ in range(h + 1)]
    for y in range(h):
        run = 0
        for x in range(w):
            run += img[y * w + x]
            P[y + 1][x + 1] = P[y][x + 1] + run
    out = []
    for y in range(h):
        y0, y1 = max(0, y - r), min(h - 1, y + r)
        for x in range(w):
            x0, x1 = max(0, x - r), min(w - 1, x + r)
            s = P[y1 + 1][x1 + 1] - P[y0][x1 + 1] - P[y1 + 1][x0] + P[y0][x0]
            out.append(s // ((y1 - y0 + 1) * (x1 - x0 + 1)))
    return out


def stretch(img):
    mn, mx = min(img), max(img)
    if mx == mn:
        return list(img)
    k = 261120 // (mx - mn)
    return [((p - mn) * k + 512) // 1024 for p in img]


def mirror_box(img, w, h, a):
    mw, mh = w + 2 * a, h + 2 * a
    s = box_mean(idr.mirror(img, w, h, a), mw, mh, a)
    return [s[y * mw + x] for y in range(a, a + h) for x in range(a, a + w)]


def crop(img, w, h, n):
    return [img[y * w + x] for y in range(n, h - n) for x in range(n, w - n)]


# ---------------------------------------------------------------------------
# Empty detection

def empty_score_general(rng, mid1, spread1):
    if spread1 <= 4 and mid1 > 235 and rng <= 21:
        return ((3 * mid1 - 630) >> 2) + 70
    if 22 <= rng <= 100 and mid1 > 190 and spread1 <= 15:
        return int(idr.f32(idr.f32(1.0 - idr.f32(idr.f32(rng - 21) / idr.f32(79.0))) * idr.f32(40.0))) + 45
    return int(idr.f32(idr.f32(mid1 / idr.f32(255.0)) * idr.f32(50.0)))


def empty_score_616(rng, mid1, spread1, mid3, spread3, mid2):
    k = (50 * 1024 // 10 + 512) >> 10
    if rng <= k + 16 and mid1 >= 241 - k and spread1 <= 4:
        return tdiv(3 * mid1 - 630, 4) + 70
    if mid1 > 149 and spread1 <= 39:
        v = mid1 - spread1
        return 70 + tdiv(5 * tdiv(v, 2) - 350, 8)
    if spread3 > 19:
        return spread3 // 10
    if mid3 <= 189:
        return 3 * mid3 // 23 + 10
    if mid2 <= 209:
        return mid2 // 25 + 40
    return ((3 * mid2 - 630) >> 2) + 40


def empty_detect(img, w, h, high, low):
    rng = idr.range_roi(img, w, h)
    c = crop(img, w, h, 2)
    cw, ch = w - 4, h - 4
    spread1, mid1 = idr.variant_mean(c, cw, ch)
    spread2, mid2 = idr.variant_mean(idr.rank(c, cw, ch, 7, max), cw, ch)
    spread3, mid3 = idr.variant_mean(mirror_box(img, w, h, 20), w, h)
    if w == 108 and h == 21:
        score = empty_score_616(rng, mid1, spread1, mid3, spread3, mid2)
    else:
        score = empty_score_general(rng, mid1, spread1)
    cls = 1 if score >= high else (5 if score >= low else 0)
    return score, cls


# ---------------------------------------------------------------------------
# Partial detection

def split(eroded, thr, n):
    dark = [v for v in eroded if v < thr]
    bright = [v for v in eroded if v >= thr]
    mean_d = sum(dark) // len(dark) if sum(dark) else 0
    mean_b = sum(bright) // len(bright) if sum(bright) else 0
    measure = float(mean_d - mean_b) ** 2 * (len(dark) / n) * (len(bright) / n)
    return [255 if v < thr else 0 for v in eroded], len(dark), measure


def partial_detect(raw, stretched, rng, w, h, cell):
    n = w * h
    _, midrange = idr.variant_mean(raw, w, h)
    src = raw if rng > 199 else stretched
    eroded = idr.rank(src, w, h, 12, min)
    hist = [0] * 256
    for v in eroded:
        hist[v] += 1
    thr = idr.otsu_float(hist, n)
    mask, dark, measure = split(eroded, thr, n)
    if measure < 1500.0:
        if midrange > 210:
            return [0] * n, 0, thr
        return [255] * n, 100, thr
    cov = (cell + dark) * 100 // n
    if 1 <= cov <= 99:
        u = [sum(mask[y * w:(y + 1) * w]) * 100 // (w * 255) for y in range(h)]
        filled = []
        for y in range(h):
            p, s = max(u[:y + 1]), max(u[y:])
            filled.append(min(p, s) if u[y] < p and u[y] < s else u[y])
        cov = max(cov, sum(filled) // h)
    return mask, cov, thr


def partial_light(img, w, h, cell):
    n = w * h
    rng = idr.range_roi(img, w, h)
    src = stretch(img) if rng < 200 else img
    eroded = idr.rank(src, w, h, 7, min)
    hist = [0] * 256
    for v in eroded:
        hist[v] += 1
    mask, dark, measure = split(eroded, idr.otsu_float(hist, n), n)
    if measure < 1500.0:
        return [255] * n, 100
    return mask, (cell + dark) * 100 // n


# ---------------------------------------------------------------------------
# Water detection

def water_planes(img, w, h, ww, wh):
    def at(x, y):
        return img[y * w + x] if 0 <= x < w and 0 <= y < h else 0
    top, left = (h - wh) // 2, (w - ww) // 2
    grey, lap = [], []
    for y in range(top, top + wh):
        for x in range(left, left + ww):
            v = at(x, y)
            grey.append(20 * v - 2550)
            lap.append(20 * (at(x + 1, y) + at(x - 1, y) + at(x, y - 1) + at(x, y + 1) - 4 * v) - 2550)
    return grey + lap


def water_net(planes, W, H, weights, shift=0):
    x, used = nn.conv_std(planes, W, H, 2, 4, weights, 2)
    pos = used
    W2, H2 = nn.ceil_div(W, 2), nn.ceil_div(H, 2)
    x, used = nn.conv_std(x, W2, H2, 4, 8, weights[pos:], 2)
    pos += used
    W3, H3 = nn.ceil_div(W2, 2), nn.ceil_div(H2, 2)
    v = nn.flatten(x, W3, H3, 8)
    v, used = nn.dense(v, len(v), 16, weights[pos:])
    pos += used
    v = [max(0, t) for t in v]
    last = list(weights[pos:pos + 34])
    last[32] = nn.w32(last[32] + shift)
    last[33] = nn.w32(last[33] - shift)
    out, _ = nn.dense(v, 16, 2, last)
    probs = nn.softmax(out)
    best, cls = -65535, -1
    for k in range(2):
        if out[k] > best:
            best, cls = out[k], k
    return probs, cls


# ---------------------------------------------------------------------------
# Five-class image type of the 120 x 25 sensor

def five_classes(plane, weights):
    x, p, W, H = dn.conv(plane, 120, 25, 1, 4, weights, 0, 1)
    s, p, W, H = dn.conv(x, W, H, 4, 8, weights, p, 2)
    y, p, _, _ = dn.conv(s, W, H, 8, 8, weights, p, 1)
    x = dn.add(y, s)
    s, p, W, H = dn.conv(x, W, H, 8, 16, weights, p, 2)
    y, p, _, _ = dn.conv(s, W, H, 16, 16, weights, p, 1)
    x = dn.add(y, s)
    x, W, H = nn.pool(x, W, H, 16, True)
    out, p = dn.head(x, 128, 5, weights, p)
    assert p == 128061
    best, cls = 0, -1
    for k in range(5):
        if out[k] > best:
            best, cls = out[k], k
    return cls


# ---------------------------------------------------------------------------
# Wet-finger measures

LOG = [0] + [math.floor(65536 * math.log10(i) + 0.5) for i in range(1, 129)]


def dark_flat_percent(img, w, h, radius, dark_max, flat_max, bias):
    s = stretch(img)
    m = box_mean(s, w, h, radius)
    d = box_mean([abs(a - b) for a, b in zip(m, s)], w, h, radius)
    thr = min(dark_max, idr.otsu_int(m, 0)[0])
    mask = [255 if m[i] < thr and d[i] < flat_max else 0 for i in range(w * h)]
    n = sum(1 for v in mask if v)
    return min(n * 100 // (w * h) + bias, 100), mask


def entropy100(hist, n):
    d = 0
    for c in hist:
        if c == 0:
            continue
        L = LOG[c] - LOG[n]
        d = d + tdiv(tdiv(c * 65536, n) * L, 19728)
    return (32768 - 100 * d) >> 16 if d < 0 else (32767 - 100 * d) >> 16


def wet_percentage(img, w, h):
    rows = [sum(1 for x in range(1, w - 1) if img[y * w + x] <= 39) for y in range(1, h - 1)]
    cols = [sum(1 for y in range(1, h - 1) if img[y * w + x] <= 39) for x in range(1, w - 1)]
    hr = [rows.count(v) for v in range(w)]
    hc = [cols.count(v) for v in range(h)]
    e = entropy100(hr, h - 2) + entropy100(hc, w - 2)
    return min((e - 575) // 5, 100) if e >= 575 else 0


# ---------------------------------------------------------------------------
# Fingerprint-likeness score

def vrb_foot3(img, w, h, c):
    budget = w * h // c
    hist = [0] * 256
    for v in img:
        hist[v] += 1
    for level in range(255, -1, -1):
        budget -= hist[level]
        if budget < 1:
            return [255 if v >= level else v for v in img]
    return [255] * len(img)


def window_mean(img, w, x, y, n):
    return sum(img[(y + j) * w + x + i] for j in range(n) for i in range(n)) // (n * n)


def likeness(img, w, h, want_corners, want_edges, mode):
    bw, bh = w // 16, h // 16
    avg = sum(img) // (w * h)
    if avg >= 245:
        return 0, 0, 0, list(img)
    corners = edges = 0
    probes = []
    use_edges = want_edges and bw > 3
    if (want_corners or want_edges) and w >= 17 and h >= 17:
        thr, high, _ = idr.otsu_int(vrb_foot3(img, w, h, 8), 0)
        limit = max(245, high - tdiv(high - thr, 8))
        R, B = w - 17, h - 17
        spots = [(0, 0, 0, 0), (R, 0, bw - 1, 0), (R, B, bw - 1, bh - 1), (0, B, 0, bh - 1)]
        if use_edges:
            u = (bw - 4) // 3
            nx, fx = 16 * u + 15, w - 16 * u - 33
            spots += [(nx, 0, u + 1, 0), (fx, 0, bw - u - 2, 0), (fx, B, bw - u - 2, bh - 1),
                      (nx, B, u + 1, bh - 1)]
        for k, (x, y, bx, by) in enumerate(spots):
            mean = window_mean(img, w, x, y, 16)
            dark = mean < limit
            probes.append((k, mean, dark, bx, by))
            if dark and k < 4 and want_corners:
                corners += 1
            if dark and use_edges:
                edges += 1
    a = idr.putty(img, w, h)
    b = idr.normalize(a, box_mean(a, w, h, 4), w, h, 64)
    out = list(b) if mode == 1 else list(img)
    b = idr.putty(b, w, h)
    dirs, cohs = idr.blocked_orient(b, w, h, 50)
    bad, dirs = idr.blocked_bad_area(bw, bh, cohs, 80, dirs)
    if mode == 2:
        out[:bw * bh] = dirs
    elif mode == 3:
        out[:bw * bh] = cohs
    for k, mean, dark, bx, by in probes:
        if dark and mean >= avg and cohs[by * bw + bx] <= 79:
            if k < 4 and want_corners:
                corners -= 1
            if use_edges:
                edges -= 1
    return 256 - bad * 256 // (bw * bh), corners, edges, out


# ---------------------------------------------------------------------------
# Reconstruction and bad-pixel repair

GAUSS = [72, 134, 195, 221]
CDF = [5, 10, 15, 20, 25, 30, 35, 41, 47, 53, 59, 65, 71, 77, 83, 89,
       95, 101, 107, 113, 119, 125, 131, 137, 143, 149, 155, 162, 169, 176, 183, 190,
       197, 204, 210, 216, 222, 228, 234, 240, 246, 252, 258, 264, 270, 276, 282, 288,
       294, 300, 306, 312, 318, 324, 329, 334, 339, 344, 349, 354, 359, 364, 369, 374,
       379, 383, 387, 391, 395, 399, 403, 407, 411, 415, 419, 422, 425, 428, 431, 434,
       437, 440, 443, 446, 449, 452, 454, 456, 458, 460, 462, 464, 466, 468, 470, 472,
       474, 476, 478, 479, 480, 481, 482, 483, 484, 485, 486, 487, 488, 489, 490, 491,
       492, 493, 494, 495, 496, 497, 498, 499, 500, 500, 500, 500, 500, 500, 500, 500,
       500, 500, 501, 502, 503, 504, 505, 506, 507, 508, 509, 510, 511, 512, 513, 514,
       515, 516, 517, 518, 519, 520, 521, 522, 524, 526, 528, 530, 532, 534, 536, 538,
       540, 542, 544, 546, 548, 551, 554, 557, 560, 563, 566, 569, 572, 575, 578, 581,
       585, 589, 593, 597, 601, 605, 609, 613, 617, 621, 626, 631, 636, 641, 646, 651,
       656, 661, 666, 671, 676, 682, 688, 694, 700, 706, 712, 718, 724, 730, 736, 742,
       748, 754, 760, 766, 772, 778, 784, 790, 796, 803, 810, 817, 824, 831, 838, 845,
       851, 857, 863, 869, 875, 881, 887, 893, 899, 905, 911, 917, 923, 929, 935, 941,
       947, 953, 959, 965, 970, 975, 980, 985, 990, 995, 1000, 1005, 1010, 1015, 1020, 1024]


def percentile_bounds(data, percent):
    t = percent * len(data) // 100
    srt = sorted(data)
    low = 255
    for level in range(256):
        if sum(1 for v in srt if v <= level) > t:
            low = level
            break
    high = 0
    for level in range(255, -1, -1):
        if sum(1 for v in srt if v >= level) > t:
            high = level
            break
    return high, low


def norm16(vals, high, low):
    if high - low < 1:
        return list(vals)
    k = 65535 // (high - low)
    return [0 if v < low else (65535 if v > high else (v - low) * k) for v in vals]


def to_bytes16(vals):
    return [(((v & 0xFFFFFFFF) * 255 + 32768) & 0xFFFFFFFF) >> 16 & 0xFF for v in vals]


def reconstruct(img, w, h, passes):
    high, low = percentile_bounds(img, 0)
    st = to_bytes16(norm16(img, high, low))
    sm = list(st)
    for _ in range(passes):
        sm = box_mean(sm, w, h, 2)
    r = [a - b for a, b in zip(st, sm)]
    r = norm16(r, max([0] + r), min([255] + r))
    img2 = to_bytes16(r)
    n = w * h
    hist = [img2.count(v) for v in range(256)]
    mp = list(range(256))
    run, k = 0, 0
    for i in range(256):
        run += hist[i]
        cdf = 1024 * run // n
        for j in range(k, 256):
            if CDF[j] >= cdf:
                mp[i] = j
                k = j
                break
    img3 = [mp[v] for v in img2]

    def refl(i, n_):
        period = 2 * n_ - 2
        i %= period
        return i if i < n_ else period - i

    def blur_line(line):
        n_ = len(line)
        res = []
        for i in range(n_):
            acc = 0
            for d in range(3, 0, -1):
                acc += (line[refl(i - d, n_)] + line[refl(i + d, n_)]) * GAUSS[3 - d] // 1024
            acc += line[i] * GAUSS[3] // 1024
            res.append(acc)
        return res

    rows = [blur_line(img3[y * w:(y + 1) * w]) for y in range(h)]
    cols = [blur_line([rows[y][x] for y in range(h)]) for x in range(w)]
    return [cols[x][y] for y in range(h) for x in range(w)]


WGT = [[0, 0, 0, 16, 16, 0, 0, 0], [8, 0, 0, 8, 8, 0, 0, 8], [16, 0, 0, 0, 0, 0, 0, 16],
       [8, 8, 0, 0, 0, 0, 8, 8], [0, 16, 0, 0, 0, 0, 16, 0], [0, 8, 8, 0, 0, 8, 8, 0],
       [0, 0, 16, 0, 0, 16, 0, 0], [0, 0, 8, 8, 8, 8, 0, 0]]
AROUND = [(-1, -1), (0, -1), (1, -1), (-1, 0), (1, 0), (-1, 1), (0, 1), (1, 1)]


def fix_by_dir(img, mask, w, h, x, y, d):
    s = t = 0
    for k, (dx, dy) in enumerate(AROUND):
        nx, ny = x + dx, y + dy
        if 0 <= nx <= w - 2 and 0 <= ny <= h - 2 and not mask[ny * w + nx] & 1:
            s += WGT[d][k] * img[ny * w + nx]
            t += WGT[d][k]
    return s // t if t else -1


def badpointfix(img, mask, w, h, passes):
    img, mask = list(img), list(mask)
    left = 0
    for _ in range(passes):
        left = 0
        for y in range(h):
            for x in range(w):
                if not mask[y * w + x] & 1:
                    continue
                # the direction estimate takes only windows whose mask bytes are all 0
                o = idr.bad_point_orient(img, mask, x, y, w, h, 16)
                v = -1
                if o != 255:
                    v = fix_by_dir(img, mask, w, h, x, y, ((o * 274 + 1918) // 4096) % 8)
                if v >= 0:
                    img[y * w + x] = v
                    mask[y * w + x] = 2
                else:
                    left += 1
        if left == 0:
            return 0, img, mask
    return left, img, mask


# ---------------------------------------------------------------------------
# Area resampling

def area_resample(img, w, h, nw, nh):
    """Each output pixel: the exact area integral of the source pixels its
    box covers, computed with fractions, rounded half up."""
    from fractions import Fraction
    out = []
    for j in range(nh):
        y0, y1 = Fraction(j * h, nh), Fraction((j + 1) * h, nh)
        for i in range(nw):
            x0, x1 = Fraction(i * w, nw), Fraction((i + 1) * w, nw)
            s = Fraction(0)
            for y in range(math.floor(y0), math.ceil(y1)):
                oy = min(y1, y + 1) - max(y0, y)
                for x in range(math.floor(x0), math.ceil(x1)):
                    ox = min(x1, x + 1) - max(x0, x)
                    s += oy * ox * img[y * w + x]
            mean = s / ((x1 - x0) * (y1 - y0))
            out.append(math.floor(mean + Fraction(1, 2)))
    return out


# ---------------------------------------------------------------------------
# Navigation measures

def dilate(img, w, h, limit, step):
    img = list(img)
    cnt = [0] * (w * h)
    for y in range(h - 1):
        for x in range(w - 1):
            k = y * w + x
            if img[k] < limit and cnt[k] <= 1:
                for t in (k + w, k + 1):
                    if img[t] > limit:
                        img[t] = max(0, img[t] - step)
                        cnt[t] += 2 if cnt[k] else 1
    return img


def navi_percentage(img, w, h):
    m = medium_filter(img, w, h)
    _, high, low = idr.otsu_int(m, 0)
    thr, bright, _ = idr.otsu_int(m, 1)
    if thr == 0:
        return -2, high - low
    c = [max(0, v - bright) if v < bright else v for v in m]
    c = dilate(dilate(c, w, h, bright, bright), w, h, bright, bright)
    return sum(1 for v in c if v < thr) * 100 // (w * h), high - low


def fp_raw(img, w, h, c):
    _, high, low = idr.otsu_int(img, 1)
    g = (high - low) & 0xFF
    e, f = (g // 2, g // 2 * 3 // 2) if g != 0 and g // 2 > 17 else (18, 27)
    found = 0
    for level in (e, f):
        for y, x in zip((5, h // 2, h - 5), (w // 4, w // 2, 3 * w // 4)):
            found += idr.row_ridge(img, w, h, y, c, level)
            found += idr.column_ridge(img, w, h, x, c, level)
    return found


def bsd2(img, w, h):
    cov, mask = idr.bsd_opt2(img, w, h, 2, 128, 0)
    edge = 0
    for y in range(h - 1):
        for x in range(w - 1):
            if mask[y * w + x] != 0 and (mask[y * w + x + 1] == 0 or mask[(y + 1) * w + x] == 0):
                edge += 1
    return (edge * 100 // cov if cov > 0 else edge * 100), mask


# ---------------------------------------------------------------------------

def main():
    out = []

    def put(name, value):
        out.append((name, value & ((1 << 64) - 1)))

    def img_hash(name, px):
        put(name, fnv1a64(px))

    # Empty detection
    empties = {
        'finger120x25': (120, 25, finger(120, 25, 31)),
        'wet120x25': (120, 25, wet(120, 25, 32)),
        'pale120x25': (120, 25, flat(120, 25, 33, 226, 8)),
        'bright120x25': (120, 25, flat(120, 25, 38, 239, 6)),
        'finger108x21': (108, 21, finger(108, 21, 34)),
        'pale108x21': (108, 21, flat(108, 21, 35, 238, 6)),
        'grey108x21': (108, 21, flat(108, 21, 36, 120, 40)),
        'half108x21': (108, 21, covered(108, 21, 37, 0, 10)),
    }
    for name, (w, h, img) in empties.items():
        score, cls = empty_detect(img, w, h, 85, 45)
        put('empty/%s/score' % name, score)
        put('empty/%s/class' % name, cls)

    # The scores behind the image-type decision
    for name, (w, h, img) in {'pale170_120x25': (120, 25, pale_stripes(120, 25, 5, 20, 170)),
                              'pale170_121x25': (121, 25, pale_stripes(121, 25, 5, 20, 170)),
                              'pale190_120x25': (120, 25, pale_stripes(120, 25, 5, 20, 190)),
                              'half120x25': (120, 25, covered(120, 25, 39, 0, 9))}.items():
        score, cls = empty_detect(img, w, h, 85, 45)
        _, cov, _ = partial_detect(img, stretch(img), idr.range_roi(img, w, h), w, h, 0)
        put('type/%s/empty' % name, score)
        put('type/%s/empty_class' % name, cls)
        put('type/%s/coverage' % name, cov)

    # Partial detection
    partials = {
        'finger': (120, 80, finger(120, 80, 41)),
        'half': (64, 60, covered(64, 60, 42, 0, 30)),
        'band': (64, 200, banded(64, 200, 43, 90, 110)),
        'wet': (120, 80, wet(120, 80, 44)),
        'small': (24, 12, covered(24, 12, 45, 0, 5)),
    }
    for name, (w, h, img) in partials.items():
        rng = idr.range_roi(img, w, h)
        for cell in (0, 7):
            mask, cov, thr = partial_detect(img, stretch(img), rng, w, h, cell)
            key = 'partial/%s/%d' % (name, cell)
            put(key + '/coverage', cov)
            put(key + '/threshold', thr)
            img_hash(key + '/mask', mask)
        mask, cov = partial_light(img, w, h, 0)
        put('partial_light/%s/coverage' % name, cov)
        img_hash('partial_light/%s/mask' % name, mask)

    # Water detection with seeded weights
    for name, (w, h, img, ww, wh, words, seed) in {
            'w120x25': (120, 25, finger(120, 25, 51), 108, 20, 17702, 52),
            'w108x20': (108, 20, wet(108, 20, 53), 108, 20, 17702, 54),
            'w132x32': (132, 32, wet(132, 32, 55), 132, 32, 34214, 56)}.items():
        weights = nn.Lcg(seed).fill(words, 14)
        planes = water_planes(img, w, h, ww, wh)
        for shift in (0, 131072):
            probs, cls = water_net(planes, ww, wh, weights, shift)
            put('water/%s/%d/p0' % (name, shift), probs[0])
            put('water/%s/%d/p1' % (name, shift), probs[1])
            put('water/%s/%d/class' % (name, shift), cls)
        sp = water_planes(stretch(img), w, h, ww, wh)
        probs, _ = water_net(sp, ww, wh, weights)
        put('water/%s/stretched/p0' % name, probs[0])

    # Five-class image type
    for seed in range(1, 7):
        g = nn.Lcg(900 + seed)
        plane = [2 * p - 255 for p in g.pixels(120 * 25)]
        put('five_classes/%d' % (900 + seed), five_classes(plane, g.fill(128061, 14)))
    weights = nn.Lcg(917).fill(128061, 14)
    for name, img in (('finger', finger(120, 25, 912)), ('pale', pale_stripes(120, 25, 5, 20, 170))):
        rng = idr.range_roi(img, 120, 25)
        use = stretch(img) if 33 <= rng <= 100 else img
        put('five_filter/%s/range' % name, rng)
        put('five_filter/%s' % name, five_classes([2 * p - 255 for p in use], weights))
        put('five_filter/%s/unstretched' % name, five_classes([2 * p - 255 for p in img], weights))

    # Wet-finger measures
    for name, (w, h, img) in {'wet': (50, 30, wet(50, 30, 61)), 'finger': (50, 30, finger(50, 30, 62)),
                              'spots': (40, 30, dark_spots(40, 30, 63, 20))}.items():
        for radius, dark_max, flat_max, bias in ((3, 128, 10, 2), (1, 200, 40, 0)):
            p, mask = dark_flat_percent(img, w, h, radius, dark_max, flat_max, bias)
            key = 'dark_flat/%s/%d' % (name, radius)
            put(key, p)
            img_hash(key + '/mask', mask)
    for name, (w, h, img) in {'spots5': (108, 21, dark_spots(108, 21, 64, 5)),
                              'spots30': (108, 21, dark_spots(108, 21, 65, 30)),
                              'wet': (108, 21, wet(108, 21, 66))}.items():
        put('wet_percentage/' + name, wet_percentage(img, w, h))

    # Fingerprint-likeness score
    for name, (w, h, img) in {'stripes120x25': (120, 25, covered(120, 25, 71, 0, 25, stripe_at)),
                              'stripes96x64': (96, 64, covered(96, 64, 72, 0, 64, stripe_at)),
                              'half96x64': (96, 64, covered(96, 64, 73, 0, 40, stripe_at)),
                              'finger96x64': (96, 64, finger(96, 64, 75)),
                              'noise64x48': (64, 48, noise(64, 48, 74))}.items():
        for mode in (0, 1, 2, 3):
            score, corners, edges, img_out = likeness(img, w, h, True, True, mode)
            key = 'likeness/%s/%d' % (name, mode)
            put(key + '/score', score)
            put(key + '/corners', corners)
            put(key + '/edges', edges)
            img_hash(key + '/image', img_out)

    # Reconstruction and bad-pixel repair
    for name, (w, h, img) in {'finger': (40, 30, finger(40, 30, 81)), 'wet': (37, 23, wet(37, 23, 82))}.items():
        for passes in (1, 3):
            img_hash('reconstruct/%s/%d' % (name, passes), reconstruct(img, w, h, passes))
    w, h = 40, 30
    img = finger(w, h, 83)
    mask = [0] * (w * h)
    g = Lcg(84)
    for _ in range(40):
        mask[(g.next() % (h - 4) + 2) * w + g.next() % (w - 4) + 2] = 1
    mask[0] = 1
    mask[w * h - 1] = 1
    for passes in (1, 2, 5):
        left, fixed, fmask = badpointfix(img, mask, w, h, passes)
        put('badpointfix/%d/left' % passes, left)
        img_hash('badpointfix/%d/image' % passes, fixed)
        img_hash('badpointfix/%d/mask' % passes, fmask)

    # Area resampling
    src = noise(23, 17, 91)
    for nw, nh in ((23, 17), (11, 8), (37, 29), (7, 17), (50, 4)):
        img_hash('resample/%dx%d' % (nw, nh), area_resample(src, 23, 17, nw, nh))

    # Navigation measures
    for name, (w, h, img) in {'finger': (60, 40, finger(60, 40, 101)), 'wet': (60, 40, wet(60, 40, 102)),
                              'half': (60, 40, covered(60, 40, 103, 0, 20)),
                              'noise': (40, 30, noise(40, 30, 104))}.items():
        p, gap = navi_percentage(img, w, h)
        put('navi/%s/percent' % name, p)
        put('navi/%s/gap' % name, gap)
        put('fp_raw/%s' % name, fp_raw(img, w, h, 5))
        r, mask = bsd2(img, w, h)
        put('bsd2/%s' % name, r)
        img_hash('bsd2/%s/map' % name, mask)

    idr.write_golden(os.path.join(HERE, '..', 'imagedetect_more_golden.h'),
                     ['Written by reference/detect_reference.py from its own model of the',
                      'image-detection detectors and measures; do not edit by hand. Image results',
                      'are FNV-1a 64 hashes of the output bytes; other values are stored as they',
                      'are (negative ones modulo 2^64).'],
                     '#include "imagedetect_golden.h"\n',
                     'kImageDetectMoreGolden', out)

if __name__ == '__main__':
    main()
