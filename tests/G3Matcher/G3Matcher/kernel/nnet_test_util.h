#pragma once
// Seeded data for the network tests: the same generator as
// reference/nnet_reference.py, so the tests rebuild the reference's inputs
// and weights and compare against its outputs (nnet_golden.h).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nnet_test {

class Lcg {
public:
    explicit Lcg(uint32_t seed) : s_(seed) {}
    // The top `bits` bits of the next state, centred on 0.
    int32_t next(int bits) {
        s_ = s_ * 1664525u + 1013904223u;
        return static_cast<int32_t>(static_cast<int64_t>(s_ >> (32 - bits)) -
                                    (int64_t{1} << (bits - 1)));
    }
    std::vector<int32_t> fill(size_t n, int bits) {
        std::vector<int32_t> v(n);
        for (auto& e : v) {
            e = next(bits);
        }
        return v;
    }
    std::vector<int32_t> pixels(size_t n) {
        std::vector<int32_t> v(n);
        for (auto& e : v) {
            e = next(8) + 128;
        }
        return v;
    }

private:
    uint32_t s_;
};

template <typename T, size_t N>
std::vector<int32_t> as_vector(const T (&a)[N]) {
    return std::vector<int32_t>(a, a + N);
}

// Dense planes into framed ones: C planes of W by H into (W + 2) by (H + 2).
inline std::vector<int32_t> framed(const std::vector<int32_t>& dense, int C, int W, int H) {
    std::vector<int32_t> out(static_cast<size_t>(C) * (W + 2) * (H + 2), 0);
    for (int c = 0; c < C; ++c) {
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                out[(static_cast<size_t>(c) * (H + 2) + y + 1) * (W + 2) + x + 1] =
                    dense[(static_cast<size_t>(c) * H + y) * W + x];
            }
        }
    }
    return out;
}

// The interiors of framed planes as dense planes.
inline std::vector<int32_t> interior(const std::vector<int32_t>& framedPlanes, int C, int W, int H) {
    std::vector<int32_t> out;
    for (int c = 0; c < C; ++c) {
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                out.push_back(framedPlanes[(static_cast<size_t>(c) * (H + 2) + y + 1) * (W + 2) + x + 1]);
            }
        }
    }
    return out;
}

// Whether every frame element of C framed planes is still zero.
inline bool frames_zero(const std::vector<int32_t>& framedPlanes, int C, int W, int H) {
    for (int c = 0; c < C; ++c) {
        for (int y = 0; y < H + 2; ++y) {
            for (int x = 0; x < W + 2; ++x) {
                const bool edge = y == 0 || x == 0 || y == H + 1 || x == W + 1;
                if (edge && framedPlanes[(static_cast<size_t>(c) * (H + 2) + y) * (W + 2) + x] != 0) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace nnet_test
