// The image steps per sensor, checked with images whose right answer is
// plain without any resampling code: halves that the transpose must turn,
// and a border that only the right crop window removes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FPAPI_WBFMOHG3FPModule.h"
#include "LocalStorage_BMP.h"
#include "moh_test_support.h"

namespace {

using Image = std::vector<uint8_t>;

// The sensor rows of the cores.
FPAPI_WBFMOHG3FPModule ze520() { return {nullptr, "ZE520", 19, 16, 64, 80, 0, 0, 57, 46, 1, 1, 0}; }
FPAPI_WBFMOHG3FPModule cos181() { return {nullptr, "ZE520", 19, 12, 96, 112, 86, 107, 57, 46, 1, 1, 1}; }
FPAPI_WBFMOHG3FPModule ru528() { return {nullptr, "RU528", 29, 20, 120, 25, 0, 0, 120, 25, 0, 0, 0}; }

TEST(MOHImagePreparation, ZE520TransposesThenRescales) {
    mohtest::ScratchHostFiles files;
    // 64 x 80 raw: the left 32 columns dark. After the transpose the top 32
    // of 64 rows are dark, so the top 23 of 46 rows after the rescale.
    Image raw(64 * 80 * 2, 0xFF);
    for (size_t y = 0; y < 80; ++y)
        for (size_t x = 0; x < 32; ++x) raw[y * 64 + x] = 0x00;
    auto module = ze520();
    ASSERT_EQ(module.preProcessImage(true, raw.data()), COSRet::OK);
    // Every row is even (the split runs across, not down), dark above the
    // middle and light below it; the fixed-point rescale may blur the two
    // rows at the edge a little.
    for (size_t y = 0; y < 46; ++y) {
        for (size_t x = 0; x < 57; ++x) {
            ASSERT_EQ(raw[y * 57 + x], raw[y * 57]) << x << "," << y;
        }
        if (y < 22) EXPECT_EQ(raw[y * 57], 0x00) << y;
        if (y > 23) EXPECT_EQ(raw[y * 57], 0xFF) << y;
        if (y == 22 || y == 23) EXPECT_EQ(raw[y * 57] < 0x80, y == 22) << y;
    }
}

TEST(MOHImagePreparation, Cos181CropsTheWindowAtFiveTwo) {
    mohtest::ScratchHostFiles files;
    // 96 x 112 raw, grey inside the 86 x 107 window at (5, 2) and white
    // around it: a window one pixel off lets white into the result.
    Image raw(96 * 112 * 2, 0xFF);
    for (size_t y = 2; y < 2 + 107; ++y)
        for (size_t x = 5; x < 5 + 86; ++x) raw[y * 96 + x] = 0x40;
    auto module = cos181();
    ASSERT_EQ(module.preProcessImage(false, raw.data()), COSRet::OK);
    for (size_t i = 0; i < 57 * 46; ++i) ASSERT_EQ(raw[i], 0x40) << i;
}

TEST(MOHImagePreparation, RU528IsUsedAsDeliveredAndNamedSo) {
    mohtest::ScratchHostFiles files;
    LocalStorage_BMP::setDebugImagesEnabled(true);
    Image raw(120 * 25 * 2);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7);
    const Image before = raw;
    auto module = ru528();
    ASSERT_EQ(module.preProcessImage(false, raw.data()), COSRet::OK);
    EXPECT_EQ(raw, before);
    auto prepared = ze520();
    Image ze(64 * 80 * 2, 0x80);
    ASSERT_EQ(prepared.preProcessImage(false, ze.data()), COSRet::OK);
    LocalStorage_BMP::setDebugImagesEnabled(false);

    // The debug copies carry the step result: none ran for RU528.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(files.root + "/vtbiometric/verify/"))
        names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 2u);
    const std::string unknown = std::string("_") + LocalStorage_BMP::getRetString(0x80000001u) + ".";
    const std::string ok = std::string("_") + LocalStorage_BMP::getRetString(0) + ".";
    size_t withUnknown = 0, withOk = 0;
    for (const auto& n : names) {
        withUnknown += n.find(unknown) != std::string::npos;
        withOk += n.find(ok) != std::string::npos;
    }
    EXPECT_EQ(withUnknown, 1u);
    EXPECT_EQ(withOk, 1u);
}

}  // namespace
