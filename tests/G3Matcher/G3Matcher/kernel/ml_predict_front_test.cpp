// Match-predictor front ends: the planes they build from the score maps,
// their answers against the reference (reference/classify_reference.py),
// the adapters of the option record and the learned-descriptor fronts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "classify_golden.h"
#include "g3_sensor_config.h"
#include "KernelSysLib.h"
#include "img_util.h"
#include "ml_descriptor.h"
#include "ml_predict_front.h"
#include "nnet_test_util.h"

namespace {

using nnet_test::Lcg;
using V = std::vector<int32_t>;
using U16 = std::vector<uint16_t>;
using Bytes = std::vector<uint8_t>;

// Each plane is pre-filled with -99, so any cell the generator does not write shows up as a
// mismatch. The expected first plane follows A scaled by 256/486 and capped at 256 (243→128, 486
// and 487→256, 1→1), with 0xFFFF giving 0. The third plane follows B/32 rounded half up (15→0,
// 16→1, 47→1, 48→2, 8191→256).
TEST(PredictorPlanes, CellValues) {
    const U16 A = {0xFFFF, 486, 487, 0xFFFE, 243, 1, 0};
    const U16 B = {15, 16, 0xFFFF, 0, 8191, 47, 48};
    const Bytes C = {0, 1, 1, 0, 1, 0, 1};
    const Bytes D = {0, 9, 255, 3, 4, 5, 6};
    const int n = 7;
    V planes(5 * n, -99);
    MLmatch_predict_gen_checkblock_5ch(A.data(), B.data(), C.data(), D.data(), n, 1, planes.data());
    const V distance = {0, 256, 256, 256, 128, 1, 0};
    // Only the 0xFFFF cell of A is marked invalid (-256); every other value, including 0xFFFE and
    // 0, counts as valid (256).
    const V validity = {-256, 256, 256, 256, 256, 256, 256};
    const V quality = {0, 1, 2048, 0, 256, 1, 2};
    EXPECT_EQ(distance, V(planes.begin(), planes.begin() + n));
    EXPECT_EQ(validity, V(planes.begin() + n, planes.begin() + 2 * n));
    EXPECT_EQ(quality, V(planes.begin() + 2 * n, planes.begin() + 3 * n));
    // The fourth plane is C times 256, and the fifth copies D unchanged.
    EXPECT_EQ((V{0, 256, 256, 0, 256, 0, 256}), V(planes.begin() + 3 * n, planes.begin() + 4 * n));
    EXPECT_EQ((V{0, 9, 255, 3, 4, 5, 6}), V(planes.begin() + 4 * n, planes.end()));

    // One cell more than three planes, still holding -99, catches a write past the third plane.
    V three(3 * n + 1, -99);
    MLmatch_predict_gen_checkblock(A.data(), B.data(), n, 1, three.data());
    EXPECT_EQ(V(planes.begin(), planes.begin() + 3 * n), V(three.begin(), three.end() - 1));
    EXPECT_EQ(-99, three.back()) << "three planes only";
}

struct Maps {
    U16 a, b;
    Bytes c, d;
};

// The golden maps are copied into vectors so the tests can pass plain pointers and build variants
// from them.
Maps referenceMaps() {
    using namespace classify_golden;
    return {U16(std::begin(kMapA), std::end(kMapA)), U16(std::begin(kMapB), std::end(kMapB)),
            Bytes(std::begin(kMapC), std::end(kMapC)), Bytes(std::begin(kMapD), std::end(kMapD))};
}

// The weight draws of the reference after its maps.
struct PredictorWeights {
    V five, three, g6;
};

PredictorWeights referenceWeights() {
    // Two draws per cell of A, one per cell of B, C and D.
    Lcg g(131);
    // 500 cells of the 50 x 10 maps at five draws each bring the generator to where the reference
    // starts its weights.
    for (int i = 0; i < 5 * 500; ++i) {
        g.next(8);
    }
    PredictorWeights w;
    // The three tables continue one sequence, so their order and sizes must stay as written or
    // every later table shifts.
    w.five = g.fill(7454, 16);
    w.three = g.fill(7382, 16);
    w.g6 = g.fill(14618, 16);
    return w;
}

TEST(PredictorFronts, MatchTheReference) {
    using namespace classify_golden;
    const Maps m = referenceMaps();
    const PredictorWeights w = referenceWeights();
    // The five-channel predictor also reads C and D, while the 50 x 10 one reads only A and B, and
    // each has its own table.
    EXPECT_EQ(kPredictRU528_5ch, MLmatch_predict_RU528_5ch(m.a.data(), m.b.data(), m.c.data(), m.d.data(), 50, 10, w.five.data()));
    EXPECT_EQ(kPredictRU528_3ch, MLmatch_predict_RU528_50x10(m.a.data(), m.b.data(), 50, 10, w.three.data()));
    // The 31 x 31 maps hold 961 cells, more than the 500 reference cells. A restarts at index 461
    // (cell 960 takes m.a[499]) and keeps 0xFFFF as it is, while other values wrap to 0..199. B
    // wraps with i % 500.
    U16 a31(31 * 31);
    U16 b31(31 * 31);
    for (size_t i = 0; i < a31.size(); ++i) {
        const uint16_t a = i < 461 ? m.a[i] : m.a[i - 461];
        a31[i] = a == 0xFFFF ? a : static_cast<uint16_t>(a % 200);
        b31[i] = m.b[i % 500];
    }
    EXPECT_EQ(kPredictG6Dist128, MLmatch_predict_G6_31p_dist128_Nm(a31.data(), b31.data(), 31, 31, w.g6.data()));
}

TEST(PredictorFronts, AdapterPassesTheMapImages) {
    const Maps m = referenceMaps();
    const PredictorWeights w = referenceWeights();
    uint16_t** a = G3CAllocUShortImage(50, 10);
    uint16_t** b = G3CAllocUShortImage(50, 10);
    uint8_t** c = G3CAllocByteImage(50, 10);
    uint8_t** d = G3CAllocByteImage(50, 10);
    // Each whole map is copied through its first row pointer, which relies on the image's rows
    // lying in one block (1000 bytes = 500 uint16 cells).
    std::memcpy(a[0], m.a.data(), 1000);
    std::memcpy(b[0], m.b.data(), 1000);
    std::memcpy(c[0], m.c.data(), 500);
    std::memcpy(d[0], m.d.data(), 500);
    void* maps[4] = {a, b, c, d};
    g3_option o{};
    // Sensor type 29 installs the RU528 adapter, and with all four maps present it gives the
    // five-channel answer.
    ASSERT_EQ(0, g3api_set_opt(29, &o));
    ASSERT_EQ(&IMLmatch_predict_RU528_50x10, o.match_predictor_callback);
    EXPECT_EQ(classify_golden::kPredictRU528_5ch, o.match_predictor_callback(maps, 50, 10, w.five.data()));
    // No table installed yet, or no maps: the neutral answer.
    EXPECT_EQ(0, o.match_predictor_callback(maps, 50, 10, nullptr));
    // A single missing map is enough for the adapter to refuse and return 0.
    void* missing[4] = {a, b, nullptr, d};
    EXPECT_EQ(0, o.match_predictor_callback(missing, 50, 10, w.five.data()));
    EXPECT_EQ(0, IMLmatch_predict_DO523_55x10(nullptr, 55, 10, w.five.data()));
    for (void* image : maps) {
        G3FreeImage(image);
    }
}

TEST(PredictorFronts, FixedSizeNetworksRefuseOtherMaps) {
    // The maps of 10 x 10 would be read as 36 x 36: not run.
    const U16 a(100, 3);
    const U16 b(100, 3);
    // With every weight zero except the last (9 x 256), a run that does happen returns 9, so the 0
    // for the 10 x 10 call shows the network was not run.
    V w(21974, 0);
    w.back() = 9 * 256;
    // Whatever the refused call prints is captured and dropped.
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, MLmatch_predict_RA713_36p(a.data(), b.data(), 10, 10, w.data()));
    testing::internal::GetCapturedStdout();
    const U16 a36(36 * 36, 3);
    EXPECT_EQ(9, MLmatch_predict_RA713_36p(a36.data(), a36.data(), 36, 36, w.data()));
}

TEST(PredictorFronts, LibraryVersion) {
    uint8_t version[16];
    // The 0xCC fill proves all 16 bytes are written: the eight version characters are followed by
    // eight zero bytes.
    std::memset(version, 0xCC, sizeof(version));
    const uint64_t value = get_ML_lib_version(version);
    EXPECT_EQ(0, std::memcmp("1.0.2.31\0\0\0\0\0\0\0\0", version, 16));
    uint64_t expected = 0;
    // The return value equals the first eight bytes of the version text read as a host-order
    // uint64.
    std::memcpy(&expected, "1.0.2.31", 8);
    EXPECT_EQ(expected, value);
}

// ---- Learned descriptors ----

using DescriptorFront = void (*)(const uint8_t*, int, const int32_t*, uint8_t*, void*);

struct DescriptorCase {
    const char* name;
    DescriptorFront front;
    // Side of the square patch the front accepts; the "36" front takes 18 x 18 patches.
    int side;
    size_t workBytes;
};

const DescriptorCase kDescriptors[] = {
    {"36", MLdescriptor_36, 18, ML_DESCRIPTOR_WORK_BYTES},
    {"32", MLdescriptor_32, 32, ML_VGG_DESCRIPTOR_WORK_BYTES},
    {"16", MLdescriptor_16, 16, ML_VGG_DESCRIPTOR_WORK_BYTES},
};

TEST(LearnedDescriptor, ZeroNetworkGivesAllOnes) {
    // Every sum is 0, which counts as non-negative: 128 ones. The weight run
    // and the work area are exactly their documented sizes.
    for (const auto& c : kDescriptors) {
        const Bytes patch(static_cast<size_t>(c.side) * c.side, 100);
        // 33564 weights is the table length every front reads.
        const V w(33564, 0);
        std::vector<uint8_t> work(c.workBytes);
        Bytes descriptor(16, 0);
        c.front(patch.data(), c.side, w.data(), descriptor.data(), work.data());
        // Sixteen bytes of 0xFF are the 128 bits all set.
        EXPECT_EQ(Bytes(16, 0xFF), descriptor) << c.name;
    }
}

TEST(LearnedDescriptor, MatchesTheReference) {
    using namespace classify_golden;
    const int32_t* golden[] = {kDescriptor36, kDescriptor32, kDescriptor16};
    const uint32_t seeds[] = {121, 122, 123};
    for (size_t k = 0; k < 3; ++k) {
        const DescriptorCase& c = kDescriptors[k];
        Lcg g(seeds[k]);
        // Pixels come first from each seeded generator and the 14-bit weights follow from the same
        // sequence, matching the reference's draw order.
        const V pixels = g.pixels(static_cast<size_t>(c.side) * c.side);
        Bytes patch;
        for (int32_t p : pixels) {
            patch.push_back(static_cast<uint8_t>(p & 255));
        }
        const V w = g.fill(33564, 14);
        std::vector<uint8_t> work(c.workBytes, 0x5A);  // contents on entry do not matter
        Bytes descriptor(16, 0);
        c.front(patch.data(), c.side, w.data(), descriptor.data(), work.data());
        EXPECT_EQ(Bytes(golden[k], golden[k] + 16), descriptor) << c.name;
    }
}

TEST(LearnedDescriptor, OtherSidesOrNoTableWriteNothing) {
    for (const auto& c : kDescriptors) {
        // The 64 x 64 patch is large enough for every side + 2, so only the side check can stop
        // the call.
        const Bytes patch(64 * 64, 100);
        std::vector<uint8_t> work(ML_VGG_DESCRIPTOR_WORK_BYTES);
        Bytes descriptor(16, 0x11);
        // Both calls must be refused, a wrong side or a null table, leaving the 0x11 fill
        // untouched.
        c.front(patch.data(), c.side + 2, V(33564, 0).data(), descriptor.data(), work.data());
        c.front(patch.data(), c.side, nullptr, descriptor.data(), work.data());
        EXPECT_EQ(Bytes(16, 0x11), descriptor) << c.name;
    }
}

TEST(LearnedDescriptor, NetworksReportTheirLastLayer) {
    std::vector<uint8_t> work(ML_VGG_DESCRIPTOR_WORK_BYTES);
    const V w(33564, 0);
    // With zero weights both networks return 32896. The work buffer serves here as both the input
    // and the work area.
    EXPECT_EQ(32896, ml_vgg_descriptor_typical_2input_5layers(reinterpret_cast<int32_t*>(work.data()), 18, 18, w.data(), work.data()));
    EXPECT_EQ(32896, ml_vgg_descriptor_typical_2channel(reinterpret_cast<int16_t*>(work.data()), 0, 0, w.data(), work.data()));
    void* area = ml_vgg_descriptor_init();
    ASSERT_NE(nullptr, area);
    // The area from ml_vgg_descriptor_init comes back zero-filled for the full VGG work size and
    // is released with KSFree.
    EXPECT_EQ(std::vector<uint8_t>(ML_VGG_DESCRIPTOR_WORK_BYTES, 0),
              std::vector<uint8_t>(static_cast<uint8_t*>(area), static_cast<uint8_t*>(area) + ML_VGG_DESCRIPTOR_WORK_BYTES));
    KSFree(area);
    // Sensor type 36 installs the 18 x 18 adapter.
    g3_option o{};
    ASSERT_EQ(0, g3api_set_opt(36, &o));
    EXPECT_EQ(&IMLDescriptor_VU617_18x18, o.descriptor_callback);
}

}  // namespace
