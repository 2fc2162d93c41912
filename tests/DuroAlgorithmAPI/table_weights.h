#pragma once
// Seeded weights in one of the library's global weight tables for the length
// of a test, so that a whole entry can be compared with a reference that
// runs the same network on the same weights; the table's own words come back
// afterwards.
#include <array>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nnet_test_util.h"

namespace algotest {

template <size_t N>
class TableWeights {
public:
    TableWeights(int32_t (&table)[N], uint32_t seed, int bits) : table_(table) {
        std::copy(std::begin(table), std::end(table), saved_.begin());
        const std::vector<int32_t> w = nnet_test::Lcg(seed).fill(N, bits);
        std::copy(w.begin(), w.end(), std::begin(table));
    }
    ~TableWeights() { std::copy(saved_.begin(), saved_.end(), std::begin(table_)); }
    TableWeights(const TableWeights&) = delete;
    TableWeights& operator=(const TableWeights&) = delete;

private:
    int32_t (&table_)[N];
    std::array<int32_t, N> saved_{};
};

}  // namespace algotest
