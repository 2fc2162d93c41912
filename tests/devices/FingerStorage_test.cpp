#include <gtest/gtest.h>

#include <vector>

#include "FingerStorage.h"

namespace {
std::vector<_COSAPI_FPRecord> indexes(std::initializer_list<size_t> values) {
    std::vector<_COSAPI_FPRecord> records;
    for (size_t v : values) {
        _COSAPI_FPRecord r{};
        r.type = COSAPI_FPDATA_INDEX;
        r.index = v;
        records.push_back(r);
    }
    return records;
}
}  // namespace

TEST(FingerStorage, LowestFreeSlotAtOrAboveStart) {
    struct Case {
        std::initializer_list<size_t> list;
        size_t start;
        size_t expected;
    };
    const Case cases[] = {
        {{}, 0, 0},           {{}, 7, 7},           {{0, 1, 2, 5}, 0, 3},
        {{0, 1, 2, 5}, 1, 3}, {{4, 5}, 1, 1},       {{1, 2, 3}, 1, 4},
        {{3, 10, 12}, 10, 11}, {{0, 1}, 5, 5},
    };
    for (const Case& c : cases) {
        std::vector<_COSAPI_FPRecord> records = indexes(c.list);
        size_t free = 999;
        ASSERT_EQ(FingerStorage::findFreeIndex(c.start, records.data(), records.size(), &free),
                  COSRet::OK);
        EXPECT_EQ(free, c.expected) << "start " << c.start;
    }
}

TEST(FingerStorage, Arguments) {
    size_t free = 0;
    EXPECT_EQ(FingerStorage::findFreeIndex(0, nullptr, 0, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FingerStorage::findFreeIndex(0, nullptr, 2, &free), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FingerStorage::findFreeIndex(4, nullptr, 0, &free), COSRet::OK);
    EXPECT_EQ(free, 4u);
}
