/*
 * Builds deterministic test images from a small seeded generator, so each image depends only on
 * its size and seed, and hashes images and value arrays with 64-bit FNV-1a for comparison with
 * stored values. noise, finger, wet, levels and binary each draw one generator value per pixel in
 * row-major order, so changing the order or number of draws changes every later pixel and every
 * stored hash. Block owns an image allocated by G3CAllocTypeImage, hands it out in the row-pointer
 * form the primitives take, and treats its pixels as one contiguous run from the first row, which
 * is what flat, pixels and hashOf hash.
 */
#pragma once
// Test images of the image-primitive tests, generated exactly as the
// reference model (reference/img_util_reference.py) generates them, and the
// hash its golden values use.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "img_util.h"

namespace imgfix {

using Bytes = std::vector<uint8_t>;

class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    // Advances the 32-bit state with wrapping unsigned arithmetic and returns bits 16 to 30, so
    // every value lies in 0..32767.
    uint32_t next() {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 16) & 0x7FFF;
    }

private:
    uint32_t state_;
};

inline Bytes noise(int w, int h, uint32_t seed) {
    Lcg g(seed);
    Bytes out(static_cast<size_t>(w) * h);
    for (auto& v : out) {
        // Keeps the low byte of each draw, giving 0..255.
        v = static_cast<uint8_t>(g.next() & 0xFF);
    }
    return out;
}

// Dark ridges and pale valleys inside an ellipse on a bright background.
inline Bytes finger(int w, int h, uint32_t seed) {
    Lcg g(seed);
    Bytes out;
    out.reserve(static_cast<size_t>(w) * h);
    const int64_t W = w;
    const int64_t H = h;
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const uint32_t n = g.next();
            // ex and ey are twice the offset from the centre, so a centre between two pixels needs
            // no fractions; 64-bit keeps the ellipse products from overflowing.
            const int64_t ex = 2 * x - W + 1;
            const int64_t ey = 2 * y - H + 1;
            // Rearranged, this is (ex/W)² * 4/3 + (ey/H)² < 1: for 218x56 the middle rows are
            // inside up to about 94 pixels either side of the centre, and the middle columns reach
            // every row.
            const bool inside = 4 * ex * ex * H * H + 3 * ey * ey * W * W < 3 * W * W * H * H;
            // Stripes of period 8 along 3x + 2y, bent by the x*y/23 term; every operand is
            // non-negative, so the remainder is 0..7 and half of each period is ridge.
            const bool ridge = ((3 * x + 2 * y + (x * y) / 23) % 8) < 4;
            if (inside) {
                // Ridges get 50..89, valleys 160..209 and the background 215..244; the draw above
                // is taken for every pixel, inside or not, which keeps the sequence aligned.
                out.push_back(static_cast<uint8_t>(ridge ? 50 + n % 40 : 160 + n % 50));
            } else {
                out.push_back(static_cast<uint8_t>(215 + n % 30));
            }
        }
    }
    return out;
}

// A finger with a flat dark patch, as left by a wet touch.
inline Bytes wet(int w, int h, uint32_t seed) {
    Bytes out = finger(w, h, seed);
    // A second generator seeded one higher; it also draws for every pixel, not only those in the
    // patch.
    Lcg g(seed + 1);
    const int cx = w / 3;
    const int cy = h / 2;
    const int r = h / 3;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t n = g.next();
            // Disc centred at a third of the width and half the height with radius h/3, all
            // integer division: 218x56 gives centre (72, 28) and radius 18; its pixels become
            // 60..65 whatever they were.
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
                out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(60 + n % 6);
            }
        }
    }
    return out;
}

// Folds the noise into k levels 0..k-1; k must be non-zero.
inline Bytes levels(int w, int h, uint32_t seed, int k) {
    Bytes out = noise(w, h, seed);
    for (auto& v : out) {
        v = static_cast<uint8_t>(v % k);
    }
    return out;
}

inline Bytes binary(int w, int h, uint32_t seed, int percent) {
    Lcg g(seed);
    Bytes out(static_cast<size_t>(w) * h);
    for (auto& v : out) {
        // With percent between 0 and 100, about that share of pixels is 255 and the rest 0.
        v = g.next() % 100 < static_cast<uint32_t>(percent) ? 255 : 0;
    }
    return out;
}

// FNV-1a: xor each byte into the hash, then multiply by the 64-bit prime.
inline uint64_t fnv1a64(const uint8_t* data, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= data[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

inline uint64_t fnv1a64(const Bytes& b) { return fnv1a64(b.data(), b.size()); }

// Hash of 16- or 32-bit values as 4-byte little-endian words.
template <typename T>
uint64_t fnv1a64Words(const T* values, size_t n) {
    Bytes bytes;
    bytes.reserve(n * 4);
    for (size_t i = 0; i < n; ++i) {
        // Converting to uint32_t sign-extends signed values: int16_t -1 becomes FF FF FF FF, while
        // uint16_t 65535 becomes FF FF 00 00.
        const auto v = static_cast<uint32_t>(values[i]);
        for (int k = 0; k < 4; ++k) {
            bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
    }
    return fnv1a64(bytes);
}

// An owned image block of any element type.
template <typename T>
class Block {
public:
    Block(int w, int h)
        : w_(w), h_(h), rows_(reinterpret_cast<T**>(G3CAllocTypeImage(w, h, sizeof(T)))) {}
    // Copies the bytes as one run from the first row, so pixels must hold no more than w*h bytes.
    Block(int w, int h, const Bytes& pixels) : Block(w, h) {
        static_assert(sizeof(T) == 1, "byte images only");
        std::memcpy(rows_[0], pixels.data(), pixels.size() * sizeof(T));
    }
    ~Block() { G3FreeImage(rows_); }
    // Not copyable, so each allocation is freed by exactly one Block.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    T** get() const { return rows_; }
    // Lets a Block be passed straight where the primitives expect T**.
    operator T**() const { return rows_; }
    T* flat() const { return rows_[0]; }
    size_t size() const { return static_cast<size_t>(w_) * h_; }
    std::vector<T> pixels() const { return std::vector<T>(flat(), flat() + size()); }
    T at(int y, int x) const { return rows_[y][x]; }

private:
    int w_;
    int h_;
    T** rows_;
};

using Image = Block<uint8_t>;

inline uint64_t hashOf(const Image& image) { return fnv1a64(image.flat(), image.size()); }

}  // namespace imgfix
