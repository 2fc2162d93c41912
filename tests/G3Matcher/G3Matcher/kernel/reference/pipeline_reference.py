#!/usr/bin/env python3
"""Reference model of the whole feature extraction, from one captured image
to its compressed 'G' record.

Written from the description of the pipeline, not from the C++ code. The
image primitives, filters, keypoints, descriptors and uniqueness come from
the other reference models (img_util_reference.py, extract_reference.py);
the block rating from classify_reference.py. The learned border runs on the
neutral tables, which repeat the image's nearest row, and is modelled as
that repetition. Option values are those of the sensor table for the base,
sensor type 19 and sensor type 29.

It cuts the sensor windows from the FVC2002 images (make_extract_fixtures.py;
set VT_FVC2002_DIR where they are) and writes the golden values of each case
to ../extract_pipeline_golden.h:

    python3 pipeline_reference.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from classify_reference import three_type_16, three_type_616  # noqa: E402
from extract_reference import (Options, detect, gaussian_1d, matrix_from_bytes, to_bytes,  # noqa: E402
                               uniqueness, uniqueness_map)
from img_util_reference import (background_subtraction, bsd, count_percentage, dark_bias,  # noqa: E402
                                fnv1a64, moving_normalize, partial_mask, resample, tdiv)
from make_extract_fixtures import window  # noqa: E402
from nnet_reference import Lcg  # noqa: E402

# Option values by sensor type: the table's base, 19 and 29 columns (the
# fields extraction reads).
BASE = dict(sensor_type=0, blur_mode=2, blur_param=16, boundary_extension=0, coverage_mode=1,
            coverage_source=0, bad_block_mode=0, derivative_mode=1, descriptor_type=3,
            extra_orientation_ratio=0, keypoint_border=11, keypoint_min_distance2=7,
            keypoint_threshold=1000, max_keypoints=512, norm_smooth_radius=5, norm_var_param=0,
            norm_var_radius=8, normalize_mode=2, orientation_bins=648, orientation_threshold=0,
            patch_radius=9, preprocess_mode=0, raw_image_mode=0, resample_scale=1792,
            uniqueness_map=0, bilinear_sampling=1)
TYPE19 = dict(BASE, sensor_type=19, blur_param=15, resample_scale=1920)
TYPE29 = dict(BASE, sensor_type=29, blur_param=13, boundary_extension=3, extra_orientation_ratio=900,
              keypoint_border=9, keypoint_threshold=840, orientation_threshold=400,
              raw_image_mode=2, resample_scale=1860, uniqueness_map=2)


def extend_rows(img, w, h, rows):
    """The neutral border: each new row repeats the image row nearest it."""
    out = img[:w] * rows + list(img) + img[(h - 1) * w:] * rows
    return out, w, h + 2 * rows


def detect_options(o):
    return Options(derivative_mode=o['derivative_mode'], blur_param=o['blur_param'],
                   keypoint_border=o['keypoint_border'], keypoint_threshold=o['keypoint_threshold'],
                   min_distance2=o['keypoint_min_distance2'], max_keypoints=o['max_keypoints'],
                   patch_radius=o['patch_radius'], orientation_bins=o['orientation_bins'],
                   orientation_threshold=o['orientation_threshold'],
                   extra_ratio=o['extra_orientation_ratio'], descriptor_type=o['descriptor_type'],
                   bilinear=o['bilinear_sampling'])


def extract(img, w, h, o, qty_weights=None, du616_weights=None):
    """Returns the result code and, on success, the set as a dict."""
    T = o['sensor_type']
    c, q = 128, 0
    e = o['boundary_extension']
    img = list(img)
    W0, H0 = w, h

    # 1. Block rating of the sensor that revokes by block.
    blocks = None
    if o['bad_block_mode'] and T == 23:
        _, _, classes, offs = three_type_616(img, w, h, w // 16 + 1, h // 16 + 1, du616_weights)
        blocks = (classes, offs)

    # 2. Dark measure.
    if T in (23, 29):
        assert o['coverage_source'] == 0
        c, _ = dark_bias(img, w, h, 3, 128, 10, 2)
        q = 100 - c

    # 3. Preprocessing.
    if o['preprocess_mode'] == 2:
        img = background_subtraction(img, w, h, 7)
    assert o['preprocess_mode'] in (0, 2)

    # 4. Border and block quality.
    if e > 0:
        assert e == 3
        img, w, h = extend_rows(img, w, h, 3)
    if (e > 0 and T not in (23, 29, 35)) or (e == 0 and T not in (23, 29)):
        q = three_type_16(img, w, h, w >> 4, h >> 4, qty_weights)[0] if qty_weights else 0

    # 5. Resampling.
    s = o['resample_scale']
    Wr, Hr = (s * w + 512) >> 10, (s * h + 512) >> 10
    img = resample(img, w, h, Wr, Hr)
    mw, mh = (Wr - 16) // 4, (Hr - 16) // 4

    # 6. Maps.
    partial = None
    if T in (23, 29, 35):
        mask = partial_mask(img, Wr, Hr, 4, 128, 14)
        partial = [1 if mask[(8 + 4 * i) * Wr + 8 + 4 * k] else 0
                   for i in range(mh) for k in range(mw)]
    if o['coverage_mode'] == 1:
        c, cover, _ = count_percentage(img, Wr, Hr)
    elif o['coverage_mode'] == 2:
        c, cover = bsd(img, Wr, Hr, 0, 128, 1)
    else:
        cover = [0] * (Wr * Hr)

    # 7. Normalisation.
    assert o['normalize_mode'] == 2
    img = moving_normalize(img, Wr, Hr, o['norm_smooth_radius'], o['norm_var_radius'],
                           o['norm_var_param'])

    # 8 to 10. Intensity, blur, features.
    assert o['blur_mode'] == 2
    I = gaussian_1d(matrix_from_bytes(img, Wr, Hr), o['blur_param'])
    cover2d = [cover[y * Wr:(y + 1) * Wr] for y in range(Hr)]
    feats, _, _ = detect(I, cover2d, detect_options(o))
    if not feats:
        return -1001, None

    # 12. Header, raw image, maps.
    s_ = dict(count=len(feats), width=Wr, height=Hr, dtype=o['descriptor_type'], coverage=c,
              quality=q & 0xFF, feats=feats, raw=None, bit_map=partial, byte_map=None,
              mw=mw, mh=mh)
    if o['raw_image_mode']:
        s_['raw'] = to_bytes(I)
    if o['uniqueness_map'] == 2:
        s_['byte_map'] = uniqueness_map(feats, uniqueness(feats, o['descriptor_type'], 0), mw, mh)

    # 14. Revocation by block (map or rectangles).
    if blocks is not None:
        classes, offs = blocks
        kept = []
        for f in feats:
            bad = False
            if o['bad_block_mode'] == 1:
                m = [0] * (W0 * H0)
                for cls, off in zip(classes, offs):
                    bx, by = off % W0, off // W0
                    for y in range(by, min(by + 16, H0)):
                        for x in range(bx, min(bx + 16, W0)):
                            m[y * W0 + x] += cls
                ox = tdiv(f['x'] * 1024, s) - e // 10
                oy = tdiv(f['y'] * 1024, s) - e % 10
                bad = 0 <= ox < W0 and 0 <= oy < H0 and m[oy * W0 + ox] == 0
            else:
                R = o['patch_radius']
                for cls, off in zip(classes, offs):
                    bx, by = off % W0, off // W0
                    x0 = s * (e // 10 + bx) // 1024 - R
                    x1 = R + (15 * s + s * (e // 10 + bx)) // 1024
                    y0 = s * (e % 10 + by) // 1024 - R
                    y1 = R + (15 * s + s * (e % 10 + by)) // 1024
                    if cls == 0 and x0 <= f['x'] <= x1 and y0 <= f['y'] <= y1:
                        bad = True
            if not bad:
                kept.append(f)
        s_['feats'] = kept
        s_['count'] = len(kept)
    return 0, s_


def g_record(s):
    """The compressed 'G' record of a set."""
    D = (s['dtype'] * 162 + 7) // 8
    version = 2 | (0x80 if s['raw'] else 0) | (0x40 if s['bit_map'] else 0) | \
        (0x20 if s['byte_map'] else 0)
    out = [0x47, version]
    out += [s['count'] & 255, s['count'] >> 8, s['width'] & 255, s['width'] >> 8,
            s['height'] & 255, s['height'] >> 8, s['dtype'], s['coverage'], s['quality']]
    for f in s['feats']:
        x, y, a = f['x'], f['y'], f['angle']
        word = (f['q'] & 0x1FFF) | ((a >> 8) & 1) << 13 | ((y >> 8) & 7) << 14 | \
            (1 if y < 0 else 0) << 17 | ((x >> 8) & 7) << 18 | (1 if x < 0 else 0) << 21
        out += [x & 255, y & 255, a & 255, word & 255, (word >> 8) & 255, (word >> 16) & 255,
                word >> 24, 0]
        out += (f['desc'] + [0] * 64)[:D]
    if s['raw']:
        out += s['raw']
    if s['bit_map']:
        cells = s['bit_map']
        out += [s['mw'], s['mh']]
        packed = [0] * ((len(cells) + 7) // 8)
        for i, v in enumerate(cells):
            packed[i // 8] |= (v & 1) << (i % 8)
        out += packed
    if s['byte_map']:
        out += [s['mw'], s['mh']] + s['byte_map']
    return out


CASES = [
    # name, sensor window, options, block-quality weights seed, DU616 weights seed
    ('t19_101_1', 'type19_db1_101_1', TYPE19, None, None),
    ('t19_102_3', 'type19_db1_102_3', TYPE19, None, None),
    ('t19_105_2', 'type19_db3_105_2', TYPE19, None, None),
    ('t29_101_1', 'type29_db1_101_1', TYPE29, None, None),
    ('t29_104_4', 'type29_db1_104_4', TYPE29, None, None),
    ('t29_108_1', 'type29_db3_108_1', TYPE29, None, None),
    # Variants of the steps the driver's sensors do not take.
    ('t19_rated', 'type19_db1_102_3', TYPE19, 203, None),
    ('t19_bsd_bgsub', 'type19_db1_101_1', dict(TYPE19, coverage_mode=2, preprocess_mode=2), None, None),
    ('t19_no_coverage', 'type19_db1_102_3', dict(TYPE19, coverage_mode=0), None, None),
    ('t23_map', 'type19_db1_101_1', dict(TYPE19, sensor_type=23, bad_block_mode=1), None, 209),
    ('t23_rects', 'type19_db1_101_1', dict(TYPE19, sensor_type=23, bad_block_mode=2), None, 209),
]


def main():
    lines = []
    for name, fixture, opt, qty_seed, du_seed in CASES:
        img, w, h = window(fixture)
        qty = Lcg(qty_seed).fill(4563, 17) if qty_seed else None
        du = Lcg(du_seed).fill(2388, 15) if du_seed else None
        rc, s = extract(img, w, h, opt, qty, du)
        if rc:
            lines.append('    {"%s", %d, 0, 0, 0, 0, 0, 0, 0, 0, 0},' % (name, rc))
            continue
        rec = g_record(s)
        lines.append('    {"%s", 0, %d, %d, %d, %d, %d, %d, %d, %d, 0x%016xull},' % (
            name, s['count'], s['width'], s['height'], s['coverage'], s['quality'], s['mw'],
            s['mh'], len(rec), fnv1a64(rec)))
        print(name, s['count'], s['width'], s['height'], s['coverage'], s['quality'], len(rec))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..',
                        'extract_pipeline_golden.h')
    with open(path, 'w') as f:
        f.write('#pragma once\n')
        f.write('// Written by reference/pipeline_reference.py from its own model of the whole\n')
        f.write('// extraction; do not edit by hand. Per case: result, feature count, size,\n')
        f.write('// coverage and quality bytes, map size, and the length and FNV-1a 64 hash of\n')
        f.write("// the compressed 'G' record.\n")
        f.write('#include <cstdint>\n\n')
        f.write('struct PipelineGolden {\n    const char* name;\n    int result;\n    int count;\n'
                '    int width;\n    int height;\n    int coverage;\n    int quality;\n'
                '    int mapWidth;\n    int mapHeight;\n    int recordLength;\n'
                '    uint64_t recordHash;\n};\n\n')
        f.write('constexpr PipelineGolden kPipelineGolden[] = {\n')
        f.write('\n'.join(lines) + '\n};\n')
    print('wrote', os.path.normpath(path))


if __name__ == '__main__':
    main()
