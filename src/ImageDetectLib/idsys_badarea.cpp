/*
 * Finds the parts of a fingerprint image that lack a clear ridge pattern, and estimates new values
 * for single defective pixels. At block level, a block is marked 255 in its map when too few of
 * its 3 x 3 neighbouring blocks pass a coherence threshold. At pixel level, a pixel gets the top
 * bit of its direction byte set when too few pixels in its window pass a value threshold. For a
 * defective pixel, IDComputeBadPointOrientImage estimates the ridge direction from gradient
 * moments over clean positions. IDFixByDir then takes the IDBO_WGT-weighted mean of the good
 * neighbours for one of eight directions.
 */
#include "idsys_badarea.h"

#include <algorithm>

#include "idsys_orient.h"
#include "idsys_window.h"

const uint8_t IDBO_WGT[8][8] = {
    {0, 0, 0, 16, 16, 0, 0, 0}, {8, 0, 0, 8, 8, 0, 0, 8}, {16, 0, 0, 0, 0, 0, 0, 16},
    {8, 8, 0, 0, 0, 0, 8, 8},   {0, 16, 0, 0, 0, 0, 16, 0}, {0, 8, 8, 0, 0, 8, 8, 0},
    {0, 0, 16, 0, 0, 16, 0, 0}, {0, 0, 8, 8, 8, 8, 0, 0},
};

int IDComputeBlockedBadArea(int blockColumns, int blockRows, uint8_t** map, uint8_t** coherence,
                            uint8_t threshold) {
    int bad = 0;
    for (int by = 0; by < blockRows; ++by) {
        for (int bx = 0; bx < blockColumns; ++bx) {
            int g = 0;
            int s = 0;
            for (int ny = std::max(0, by - 1); ny <= std::min(blockRows - 1, by + 1); ++ny) {
                for (int nx = std::max(0, bx - 1); nx <= std::min(blockColumns - 1, bx + 1); ++nx) {
                    ++g;
                    if (coherence[ny][nx] > threshold) {
                        ++s;
                    }
                }
            }
            // g counts the blocks in the neighbourhood, the block itself included. A corner block
            // has g = 4, so it is marked when 2 or fewer pass; an interior block has g = 9 and is
            // marked when 4 or fewer pass.
            if (s <= g / 2) {
                map[by][bx] = 255;
                ++bad;
            }
        }
    }
    return bad;
}

// windowSums takes two callbacks: the first fills each row with 0/1 flags, and the second gets the
// window's flag sum s[0] and its pixel count n. With r = 1, an interior pixel has n = 9 and is
// good with 5 or more flags.
int IDComputeBadArea(int w, int h, uint8_t** direction, int32_t** value, int r, int threshold) {
    int64_t sum = 0;
    int64_t good = 0;
    idsys::windowSums<int32_t, 1>(
        w, h, r,
        [value, w, threshold](int row, int32_t* v) {
            for (int x = 0; x < w; ++x) {
                v[x] = value[row][x] > threshold ? 1 : 0;
            }
        },
        [&](int y, int x, const int32_t* s, int32_t n) {
            if (s[0] > n / 2) {
                ++good;
                sum += value[y][x];
            } else {
                direction[y][x] |= 0x80;
            }
        });
    // The mean of the good values is truncated, e.g. a sum of 50 over 3 good pixels gives 16.
    return good == 0 ? 0 : static_cast<int>(sum / good);
}

int IDComputeBadPointOrientImage(uint8_t** image, uint8_t** mask, int x, int y, int w, int h,
                                 int d) {
    // The window spans d / 2 pixels each side of the centre, so d = 5 gives 5 x 5. Positions are
    // clipped to 1..w-2 and 1..h-2, which lets every 3 x 3 read stay inside the image.
    const int r = d / 2;
    if (r < 0) {
        return 255;
    }
    int64_t sxx = 0;
    int64_t syy = 0;
    int64_t sxy = 0;
    int64_t m = 0;
    for (int k = std::max(1, y - r); k <= std::min(h - 2, y + r); ++k) {
        for (int i = std::max(1, x - r); i <= std::min(w - 2, x + r); ++i) {
            // Only gradients whose whole 3 x 3 neighbourhood is free of defects.
            bool clean = true;
            for (int ny = k - 1; ny <= k + 1 && clean; ++ny) {
                for (int nx = i - 1; nx <= i + 1; ++nx) {
                    if (mask[ny][nx] != 0) {
                        clean = false;
                        break;
                    }
                }
            }
            if (!clean) {
                continue;
            }
            const uint8_t* up = image[k - 1];
            const uint8_t* mid = image[k];
            const uint8_t* down = image[k + 1];
            // These are unweighted Prewitt differences: gx is the right column minus the left, and
            // gy is the bottom row minus the top.
            const int32_t gx = (up[i + 1] + mid[i + 1] + down[i + 1]) - (up[i - 1] + mid[i - 1] + down[i - 1]);
            const int32_t gy = (down[i - 1] + down[i] + down[i + 1]) - (up[i - 1] + up[i] + up[i + 1]);
            sxx += static_cast<int64_t>(gx) * gx;
            syy += static_cast<int64_t>(gy) * gy;
            sxy += static_cast<int64_t>(gx) * gy;
            ++m;
        }
    }
    if (m == 0) {
        return 255;
    }
    // The moments are averaged with rounding, e.g. sxx = 10 over m = 4 gives (10 + 2) / 4 = 3.
    return IDDirectionFromMoments((sxx + m / 2) / m, (syy + m / 2) / m, (sxy + m / 2) / m);
}

int IDFixByDir(uint8_t** image, uint8_t** mask, int w, int h, int x, int y, int direction) {
    if (direction < 0 || direction > 7) {
        return -1;
    }
    static const int kOffsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                       {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    int32_t sum = 0;
    int32_t total = 0;
    for (int k = 0; k < 8; ++k) {
        const int nx = x + kOffsets[k][0];
        const int ny = y + kOffsets[k][1];
        // A neighbour is dropped when it lies past column w-2 or row h-2, or when bit 0 of its
        // mask is set.
        if (nx < 0 || nx > w - 2 || ny < 0 || ny > h - 2 || (mask[ny][nx] & 1) != 0) {
            continue;
        }
        sum += IDBO_WGT[direction][k] * image[ny][nx];
        total += IDBO_WGT[direction][k];
    }
    // Direction 0 weights only the left and right neighbours, at 16 each. If the left one is
    // masked, the result is just the right pixel (16 v / 16).
    return total == 0 ? -1 : sum / total;
}
