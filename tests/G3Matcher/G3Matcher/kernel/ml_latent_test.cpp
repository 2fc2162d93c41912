// The separable and three-channel descriptor networks, the latent-pair
// scorers and the fronts of the learned checks, against the answers of
// reference/latent_reference.py and against their networks run on inputs
// the tests prepare themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KernelSysLib.h"
#include "dl_fixed.h"
#include "g3_dl_interface.h"
#include "latent_golden.h"
#include "ml_check_front.h"
#include "ml_classify.h"
#include "ml_descriptor.h"
#include "ml_detect_front.h"
#include "ml_latent.h"
#include "ml_model.h"
#include "nnet_test_util.h"

namespace {

using nnet_test::Lcg;
using V = std::vector<int32_t>;
using Bytes = std::vector<uint8_t>;

// Owns the buffer returned by ml_vgg_descriptor_init and releases it with KSFree. Copying is
// deleted so that each buffer is freed exactly once. result() points at the 128 result bytes found
// at ML_VGG_DESCRIPTOR_RESULT_OFFSET in that same buffer.
struct WorkArea {
    WorkArea() : p(static_cast<uint8_t*>(ml_vgg_descriptor_init())) {}
    ~WorkArea() { KSFree(p); }
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;
    const uint8_t* result() const { return p + ML_VGG_DESCRIPTOR_RESULT_OFFSET; }
    uint8_t* p;
};

// Packs the low bit of each of the 128 result bytes into 16 bytes, least significant bit first:
// byte i goes to bit i % 8 of out[i / 8]. For example, an odd result[9] sets bit 1 of out[1], and
// 128 odd bytes give sixteen 255s.
std::vector<int> packed(const uint8_t* result) {
    std::vector<int> out(16, 0);
    for (int i = 0; i < 128; ++i) {
        out[i / 8] |= (result[i] & 1) << (i % 8);
    }
    return out;
}

// Copies a golden row from index `from` to its end. Golden rows start with their seed and sizes,
// followed by the expected packed bytes.
template <size_t N>
std::vector<int> tail(const int32_t (&row)[N], size_t from) {
    return std::vector<int>(row + from, row + N);
}

// Narrows each value to a byte, keeping it modulo 256, so 300 becomes 44. This turns generated
// pixels and golden tables into byte images.
Bytes bytes(const V& v) {
    Bytes out;
    for (int32_t x : v) {
        out.push_back(static_cast<uint8_t>(x));
    }
    return out;
}

// Each golden row holds the seed, then the 16 expected packed bytes. The generator is drawn from
// in a fixed order: 3 x 16 x 16 input words with bound 9, then 33600 weight words with bound 14.
// Swapping the two draws would change both arrays, so the reference answers would no longer apply.
TEST(DescriptorNets, ThreeChannelMatchesTheReference) {
    for (const auto& c : kDescriptor3Channel) {
        Lcg g(static_cast<uint32_t>(c[0]));
        const V dense = g.fill(3 * 16 * 16, 9);
        const V w = g.fill(33600, 14);
        WorkArea area;
        ASSERT_NE(nullptr, area.p);
        const V framed = nnet_test::framed(dense, 3, 16, 16);
        std::memcpy(area.p, framed.data(), framed.size() * sizeof(int32_t));
        // The work area is its own input, as the fronts pass it.
        EXPECT_EQ(32896, ml_vgg_descriptor_typical_3channel(reinterpret_cast<int32_t*>(area.p), 16,
                                                            16, w.data(), area.p));
        EXPECT_EQ(tail(c, 1), packed(area.result())) << c[0];
    }
}

// Rows hold the seed, W, H, the reference weight-word count and then 16 packed bytes. The word
// count is asserted before any weights are drawn, so a disagreement stops the case instead of
// feeding the network a run of the wrong length.
TEST(DescriptorNets, OneDimentionMatchesTheReference) {
    for (const auto& c : kOneDimention) {
        const int W = c[1];
        const int H = c[2];
        ASSERT_EQ(static_cast<size_t>(c[3]), ml_one_dimention_words(W, H));
        Lcg g(static_cast<uint32_t>(c[0]));
        const V in = g.fill(2 * static_cast<size_t>(W) * H, 9);
        const V w = g.fill(ml_one_dimention_words(W, H), 14);
        WorkArea area;
        ml_one_dimention(in.data(), W, H, w.data(), area.p);
        EXPECT_EQ(tail(c, 4), packed(area.result())) << W << " x " << H;
    }
}

// Odd, zero and negative sizes must leave the result area untouched. It is pre-filled with 7, and
// both its first and last bytes must still read 7 afterwards. The input and weights are sized for
// larger images, so nothing is read short.
TEST(DescriptorNets, OneDimentionRefusesSizesItCannotHalve) {
    const V in(2 * 9 * 6, 5);
    const V w(ml_one_dimention_words(10, 6), 0);
    for (const auto& size : {std::pair<int, int>{9, 6}, {8, 5}, {0, 4}, {4, 0}, {-2, 4}}) {
        WorkArea area;
        std::memset(area.p + ML_VGG_DESCRIPTOR_RESULT_OFFSET, 7, 128);
        ml_one_dimention(in.data(), size.first, size.second, w.data(), area.p);
        EXPECT_EQ(7, area.result()[0]) << size.first << " x " << size.second;
        EXPECT_EQ(7, area.result()[127]);
    }
}

// All three descriptor networks are run here with neutral weights, and each must answer sixteen
// bytes of 255.
TEST(DescriptorNets, ZeroWeightsGiveAllOnes) {
    // A sum of 0 counts as non-negative: every neutral descriptor is all ones.
    WorkArea a;
    ml_vgg_descriptor_typical_3channel(reinterpret_cast<int32_t*>(a.p), 16, 16,
                                       VGG_WEIGHT_DESCRIPTOR_3CHANNEL, a.p);
    EXPECT_EQ(std::vector<int>(16, 255), packed(a.result()));

    // The two-input network has its own buffer, from MLdescriptor_init. That buffer serves as both
    // the 18 x 18 input and the work area, and it is released with MLdescriptor_uninit rather than
    // KSFree.
    void* two = MLdescriptor_init();
    ASSERT_NE(nullptr, two);
    ml_vgg_descriptor_typical_2input_5layers(static_cast<int32_t*>(two), 18, 18,
                                             VGG_WEIGHT_RU528_PREDICT_DESCRIPTOR, two);
    EXPECT_EQ(std::vector<int>(16, 255),
              packed(static_cast<uint8_t*>(two) + ML_DESCRIPTOR_RESULT_OFFSET));
    MLdescriptor_uninit(two);

    WorkArea b;
    const V in(2 * 8 * 8, 3);
    const V w(ml_one_dimention_words(8, 8), 0);
    ml_one_dimention(in.data(), 8, 8, w.data(), b.p);
    EXPECT_EQ(std::vector<int>(16, 255), packed(b.result()));
}

// A kScorers row holds the seed, then the answers of fc4, fc3 and fc6, then the answer of
// MLlatent_predict. The draw order is six, w4, r12, w3, w6. MLlatent_predict_G5_pair must agree
// with fc6 on the same inputs, while MLlatent_predict has its own column. A kCnnLatent row holds
// the seed and the answer for an 800-word input.
TEST(LatentScorers, MatchTheReference) {
    for (const auto& c : kScorers) {
        Lcg g(static_cast<uint32_t>(c[0]));
        const V six = g.fill(6, 16);
        const V w4 = g.fill(ML_FC4_WORDS, 14);
        const V r12 = g.fill(12, 10);
        const V w3 = g.fill(ML_FC3_LATENT_12_WORDS, 16);
        const V w6 = g.fill(ML_FC6_LATENT_12_WORDS, 14);
        EXPECT_EQ(c[1], ml_fc4(six.data(), w4.data())) << c[0];
        EXPECT_EQ(c[2], ml_fc3_latent_12(r12.data(), w3.data())) << c[0];
        EXPECT_EQ(c[3], ml_fc6_latent_12(r12.data(), w6.data())) << c[0];
        EXPECT_EQ(c[3], MLlatent_predict_G5_pair(r12.data(), w6.data())) << c[0];
        EXPECT_EQ(c[4], MLlatent_predict(six.data(), w4.data())) << c[0];
    }
    for (const auto& c : kCnnLatent) {
        Lcg g(static_cast<uint32_t>(c[0]));
        const V x = g.fill(800, 12);
        const V w = g.fill(ML_CNN_LATENT_2X400_WORDS, 17);
        EXPECT_EQ(c[1], ml_cnn_latent_2x400(x.data(), w.data())) << c[0];
    }
}

// A fully connected run whose every weight is 0 and whose last bias makes
// the single output `out`.
V lastBias(size_t words, int32_t out) {
    // The output is the bias shifted down by 8 bits, so out * 256 reads back as out. The fc4 cases
    // below confirm this by returning out unchanged.
    V w(words, 0);
    w.back() = out * 256;
    return w;
}

// fc3 answers 1 only for an output above 0: 1 gives 1, while 0 and -1 give 0. fc6 maps the output
// onto 0..255 with 0 at 128: -1 gives 127 and 256 gives 186, and it reaches 0 by -1599 and 255 by
// 1600. The counts 833, 42497 and 34049 are the full weight-run lengths of fc3, fc6 and fc4.
TEST(LatentScorers, OutputThresholdsAndSigmoidEnds) {
    const V r12(12, 3);
    const struct {
        int32_t out;
        int32_t fc3, fc6;
    } cases[] = {{0, 0, 128}, {1, 1, 128}, {-1, 0, 127}, {-1599, 0, 0}, {-1600, 0, 0},
                 {1600, 1, 255}, {256, 1, 186}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.fc3, ml_fc3_latent_12(r12.data(), lastBias(833, c.out).data())) << c.out;
        EXPECT_EQ(c.fc6, ml_fc6_latent_12(r12.data(), lastBias(42497, c.out).data())) << c.out;
        const V six(6, 1);
        EXPECT_EQ(c.out, ml_fc4(six.data(), lastBias(34049, c.out).data()));
    }
}

// fc6 answers 128 on its neutral table, the same value as an output of 0 in the case above.
TEST(LatentScorers, NeutralTablesAnswerZero) {
    Lcg g(3);
    const V six = g.fill(6, 16);
    const V r12 = g.fill(12, 16);
    const V x = g.fill(800, 16);
    EXPECT_EQ(0, ml_fc4(six.data(), WGT_LATENT_FC4));
    EXPECT_EQ(0, ml_fc3_latent_12(r12.data(), WGT_LATENT_FC3_12));
    EXPECT_EQ(128, ml_fc6_latent_12(r12.data(), WGT_LATENT_FC6_12));
    EXPECT_EQ(0, ml_cnn_latent_2x400(x.data(), WGT_LATENT_CNN_2x400));
    // Fronts called without a table answer as the zero table does.
    EXPECT_EQ(0, MLlatent_predict(six.data(), nullptr));
    EXPECT_EQ(128, MLlatent_predict_G5_pair(r12.data(), nullptr));
    const Bytes image(70 * 57, 5);
    EXPECT_EQ(5000, MLfake_fingerprint_test_516_int8(image.data(), 70, 57, nullptr));
    EXPECT_EQ(0, MLfake_fingerprint_test_516_int16(image.data(), 70, 57, nullptr));
    EXPECT_EQ(0, MLfake_fingerprint_test_516_int16_2(image.data(), 70, 57, nullptr));
    EXPECT_EQ(-1, MLvdm_check(image.data(), 57, 46, nullptr));
    EXPECT_EQ(-1, MLvdm_528_check_crop_116(image.data(), 57, 46, nullptr));
}

// A kDiagonalFront row holds the seed, two parameter words, the weight bound and the answer. The
// parameter words come before the strip network's weights in a single run. Both 200 x 200 maps are
// narrowed to int16 from values drawn with bound 11.
TEST(LatentFronts, DiagonalPixelsMatchTheReference) {
    for (const auto& c : kDiagonalFront) {
        Lcg g(static_cast<uint32_t>(c[0]));
        std::vector<int16_t> P;
        std::vector<int16_t> Q;
        for (int32_t v : g.fill(200 * 200, 11)) {
            P.push_back(static_cast<int16_t>(v));
        }
        for (int32_t v : g.fill(200 * 200, 11)) {
            Q.push_back(static_cast<int16_t>(v));
        }
        V params = {c[1], c[2]};
        const V w = g.fill(ML_CNN_LATENT_2X400_WORDS, c[3]);
        params.insert(params.end(), w.begin(), w.end());
        EXPECT_EQ(c[4], MLlatent_predict_G5_diagonal_pixels(P.data(), Q.data(), 200, 200,
                                                            params.data()))
            << c[0];
    }
}

// With scale 1, these answers fit 127 plus value / 256, truncated toward zero and held to 0..255.
// So -255 gives 127, -256 gives 126, 32767 gives 254, and 40000 and -40000 clamp to 255 and 0.
TEST(LatentFronts, DiagonalPixelsClampAndRefuse) {
    const std::vector<int16_t> map(200 * 200, 9);
    // Output 1 - output 0 of the strip network from its last two biases.
    const struct {
        int32_t value;
        int answer;
    } cases[] = {{-40000, 0}, {0, 127}, {-255, 127}, {-256, 126}, {32767, 254}, {40000, 255}};
    for (const auto& c : cases) {
        V params(2 + ML_CNN_LATENT_2X400_WORDS, 0);
        params[1] = 1;
        params.back() = c.value * 256;
        EXPECT_EQ(c.answer, MLlatent_predict_G5_diagonal_pixels(map.data(), map.data(), 200, 200,
                                                                params.data()))
            << c.value;
    }
    // An all-zero run leaves scale 0, which is refused with -1. Maps of 199 x 199 and a null map
    // are refused as well.
    V params(2 + ML_CNN_LATENT_2X400_WORDS, 0);
    EXPECT_EQ(-1, MLlatent_predict_G5_diagonal_pixels(map.data(), map.data(), 200, 200,
                                                      params.data()))
        << "scale 0";
    params[1] = 4;
    EXPECT_EQ(-1, MLlatent_predict_G5_diagonal_pixels(map.data(), map.data(), 199, 199,
                                                      params.data()));
    EXPECT_EQ(-1, MLlatent_predict_G5_diagonal_pixels(nullptr, map.data(), 200, 200,
                                                      params.data()));
}

// The answer is clamp(output, 0, 256) * 100 >> 8. So 300 gives 100, 128 gives 50, 3 gives 1 (300
// >> 8) and 1 gives 0. A width and height of 0 still produce a percentage here, whereas a null
// image gives -1.
TEST(CheckFronts, VdmPercentages) {
    const Bytes image(57 * 46, 90);
    // 57 x 46 net: every kernel 0, output = last bias.
    const struct {
        int32_t model;
        int percent;
    } cases[] = {{300, 100}, {256, 100}, {128, 50}, {1, 0}, {3, 1}, {-5, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.percent, MLvdm_check(image.data(), 0, 0, lastBias(2617, c.model).data()))
            << c.model;
    }
    EXPECT_EQ(-1, MLvdm_check(nullptr, 57, 46, lastBias(2617, 1).data()));

    // The crop network's answer is clamp(output, 0, 1000) / 10. So 999 gives 99, 505 gives 50 and
    // 9 gives 0.
    const Bytes crop(116 * 20, 33);
    const struct {
        int32_t model;
        int percent;
    } crops[] = {{1200, 100}, {1000, 100}, {999, 99}, {505, 50}, {9, 0}, {-40, 0}};
    for (const auto& c : crops) {
        EXPECT_EQ(c.percent,
                  MLvdm_528_check_crop_116(crop.data(), 116, 20, lastBias(1497, c.model).data()))
            << c.model;
    }
}

// The 57 x 46 front passes pixels to ml_predict_VDM unscaled. The 116 x 20 crop front first maps
// each pixel p to p * 255 >> 6, so 64 becomes 255. Each expected value uses the same percentage
// rule as the cases above.
TEST(CheckFronts, VdmFrontsScaleThePixelsForTheirNetworks) {
    Lcg g(71);
    const V px = g.pixels(57 * 46);
    const V w = g.fill(2617, 12);
    V plane = px;
    const int32_t m = ml_predict_VDM(plane.data(), 57, 46, w.data());
    EXPECT_EQ((std::min(std::max(m, 0), 256) * 100) >> 8, MLvdm_check(bytes(px).data(), 57, 46, w.data()));

    const V px2 = g.pixels(116 * 20);
    const V w2 = g.fill(1497, 12);
    V scaled;
    for (int32_t p : px2) {
        scaled.push_back(p * 255 >> 6);
    }
    const int32_t m2 = ml_vgg_predict_528_VDM_crop_116(scaled.data(), 116, 20, w2.data());
    EXPECT_EQ(std::min(std::max(m2, 0), 1000) / 10,
              MLvdm_528_check_crop_116(bytes(px2).data(), 116, 20, w2.data()));
}

TEST(CheckFronts, CompatibilityReadsTheCentralWindowOfBothMaps) {
    // 201 x 210 maps: window rows 52..151, columns 50..149 into 100 x 105 planes.
    constexpr int W = 201;
    constexpr int H = 210;
    Lcg g(81);
    std::vector<int16_t> A;
    std::vector<int16_t> B;
    // The first W * H values fill map A and the rest fill map B.
    for (int32_t v : g.fill(2 * W * H, 13)) {
        (A.size() < static_cast<size_t>(W) * H ? A : B).push_back(static_cast<int16_t>(v));
    }
    // 152 + 3 x 584 words of convolutions, dense 25 x 26 x 8 -> 8, dense 8 -> 1.
    const V w = g.fill(43521, 13);
    // Each window value becomes ((v + 16) >> 3) / divisor, with C division truncating toward zero.
    // For v = 100 that is 116 >> 3 = 14, which divides to 14, 4 and -7 for the three divisors.
    // Only the first 100 rows of each 100 x 105 plane are filled; the rest stay 0.
    for (int divisor : {1, 3, -2}) {
        V planes(2 * 100 * 105, 0);
        for (int m = 0; m < 2; ++m) {
            const std::vector<int16_t>& map = m == 0 ? A : B;
            for (int y = 0; y < 100; ++y) {
                for (int x = 0; x < 100; ++x) {
                    planes[m * 100 * 105 + y * 100 + x] =
                        ((map[(52 + y) * W + 50 + x] + 16) >> 3) / divisor;
                }
            }
        }
        EXPECT_EQ(ml_vgg6_linear(planes.data(), 100, 105, w.data()),
                  MLbds_compatibility(A.data(), B.data(), W, H, divisor, w.data()))
            << divisor;
    }
    // A divisor of 0 is refused with -1, as is 199 in either dimension.
    EXPECT_EQ(-1, MLbds_compatibility(A.data(), B.data(), W, H, 0, w.data()));
    EXPECT_EQ(-1, MLbds_compatibility(A.data(), B.data(), 199, H, 1, w.data()));
    EXPECT_EQ(-1, MLbds_compatibility(A.data(), B.data(), W, 199, 1, w.data()));
}

// Copies a w x h window whose top-left corner is (left, top) from a row-major byte image of row
// width W, widening each byte to int32.
V cropOf(const Bytes& image, int W, int left, int top, int w, int h) {
    V out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            out.push_back(image[(top + y) * W + left + x]);
        }
    }
    return out;
}

// Both RA516 networks read the 64 x 56 crop at column 3, row 0 of the raw 70 x 57 image. The int8
// front returns its network's answer plus 5000 through dlfix::add32.
TEST(CheckFronts, FakeFingerCrops) {
    Lcg g(1052);
    const Bytes image = bytes(g.pixels(70 * 57));
    const V w16 = g.fill(117742, 12);
    const V w16b = g.fill(6722, 12);
    V c1 = cropOf(image, 70, 3, 0, 64, 56);
    EXPECT_EQ(ml_inference_predict_RA516_int16(c1.data(), 64, 56, w16.data()),
              MLfake_fingerprint_test_516_int16(image.data(), 70, 57, w16.data()));
    EXPECT_EQ(dlfix::add32(ml_inference_predict_RA516_int8(c1.data(), 64, 56, w16.data()), 5000),
              MLfake_fingerprint_test_516_int8(image.data(), 70, 57, w16.data()));
    // The prepared copy (median, 2 per cent stretch) from the reference.
    const Bytes prepared = bytes(V(std::begin(kFakePrepared[0]), std::end(kFakePrepared[0])));
    // The int16_2 front works on the prepared copy rather than the raw image, reading the 56 x 56
    // crop at column 7, row 1.
    V c2 = cropOf(prepared, 70, 7, 1, 56, 56);
    EXPECT_EQ(ml_inference_predict_RA516_int16_2(c2.data(), 56, 56, w16b.data()),
              MLfake_fingerprint_test_516_int16_2(image.data(), 70, 57, w16b.data()));

    // With zero weights the int8 network answers 0, so the front gives 5000.
    const V zero(117742, 0);
    EXPECT_EQ(5000, MLfake_fingerprint_test_516_int8(image.data(), 70, 57, zero.data()));
    // Too small for the crop: the networks' answer to an input they do not take.
    EXPECT_EQ(5000, MLfake_fingerprint_test_516_int8(image.data(), 66, 57, w16.data()));
    EXPECT_EQ(0, MLfake_fingerprint_test_516_int16(image.data(), 70, 55, w16.data()));
    EXPECT_EQ(0, MLfake_fingerprint_test_516_int16_2(image.data(), 70, 56, w16b.data()));
    EXPECT_EQ(0, MLfake_fingerprint_test_516_int16_2(nullptr, 70, 57, w16b.data()));
}

// The plane is rows 5..24 and columns 6..113 of the 120-wide image, giving 108 x 20 values. Each
// pixel p becomes 20 * p - 2550, so 0 maps to -2550 and 255 to 2550. The front must return the
// network's decision and write out[1] into the probability.
TEST(CheckFronts, GeneralPalmFrontsForwardTheirNetworks) {
    Lcg g(91);
    const Bytes image = bytes(g.pixels(120 * 31));
    const V w = g.fill(26010, 14);
    V plane;
    for (int y = 5; y < 25; ++y) {
        for (int x = 6; x < 114; ++x) {
            plane.push_back(20 * image[y * 120 + x] - 2550);
        }
    }
    int32_t out[2] = {0, 0};
    const int d = ml_palm_touch_general(plane.data(), 108, 20, w.data(), out, 60);
    int probability = -1;
    EXPECT_EQ(d, MLpalm_touch_general(image.data(), 120, 31, w.data(), &probability, 60));
    EXPECT_EQ(out[1], probability);
    // A width of 107 cannot hold column 113, so the front returns -1 and leaves the probability at
    // 7.
    probability = 7;
    EXPECT_EQ(-1, MLpalm_touch_general(image.data(), 107, 31, w.data(), &probability, 60));
    EXPECT_EQ(7, probability);

    // The two-channel front takes its planes as they are, and it still answers when given a width
    // and height of 0.
    const V planes = g.fill(2 * 108 * 20, 12);
    const V w2 = g.fill(17854, 14);
    const int d2 = ml_palm_touch_general2C(planes.data(), 108, 20, w2.data(), out, 40);
    EXPECT_EQ(d2, MLpalm_touch_general2C(planes.data(), 0, 0, w2.data(), &probability, 40));
    EXPECT_EQ(out[1], probability);
}

// All three filters work in place on a 13 x 9 image. Each stretch percentage starts again from a
// fresh copy of the input, so the results do not compound.
TEST(InPlaceImageFilters, MatchTheReference) {
    const Bytes input = bytes(V(std::begin(kFilterInput[0]), std::end(kFilterInput[0])));
    Bytes img = input;
    EXPECT_EQ(0, MLimage_median_filter_2x2(img.data(), 13, 9));
    EXPECT_EQ(bytes(V(std::begin(kMedian2x2[0]), std::end(kMedian2x2[0]))), img);
    const int percents[] = {2, 0, 10};
    for (int k = 0; k < 3; ++k) {
        img = input;
        MLcontrast_stretching(img.data(), 13, 9, percents[k]);
        EXPECT_EQ(bytes(V(std::begin(kStretch[k]), std::end(kStretch[k]))), img) << percents[k];
    }
    img = input;
    histogram_equalize(img.data(), 13, 9);
    EXPECT_EQ(bytes(V(std::begin(kEqualize[0]), std::end(kEqualize[0]))), img);
}

TEST(InPlaceImageFilters, SmallCases) {
    Bytes w = {10, 20, 30, 40};
    EXPECT_EQ(0, MLimage_median_filter_2x2(w.data(), 2, 2));
    EXPECT_EQ((Bytes{10, 20, 30, 30}), w) << "edges take the larger neighbour";
    Bytes w3 = {40, 30, 20, 10};
    MLimage_median_filter_2x2(w3.data(), 2, 2);
    EXPECT_EQ((Bytes{40, 40, 40, 30}), w3) << "upper median of 10, 20, 30, 40 is 30";
    EXPECT_EQ(-1, MLimage_median_filter_2x2(nullptr, 2, 2));
    EXPECT_EQ(-1, MLimage_median_filter_2x2(w.data(), 0, 2));

    // Cut 0: every value v becomes (v + 1) * 255 / 257.
    Bytes ramp = {0, 1, 128, 200, 255};
    MLcontrast_stretching(ramp.data(), 5, 1, 0);
    EXPECT_EQ((Bytes{0, 1, 127, 199, 254}), ramp);
    // High equal to low leaves the image as it was (flat image, or a cut
    // that meets in one level).
    Bytes flat(12, 77);
    MLcontrast_stretching(flat.data(), 4, 3, 10);
    EXPECT_EQ(Bytes(12, 77), flat);
    Bytes mostly = {5, 50, 50, 50, 50, 200};
    MLcontrast_stretching(mostly.data(), 6, 1, 40);
    EXPECT_EQ((Bytes{5, 50, 50, 50, 50, 200}), mostly);
    // A cut no level reaches (over 100 per cent) changes nothing either.
    Bytes two = {3, 9};
    MLcontrast_stretching(two.data(), 2, 1, 150);
    EXPECT_EQ((Bytes{3, 9}), two);
    // 20 per cent of 10 pixels: low 20, high 90.
    Bytes spread = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    MLcontrast_stretching(spread.data(), 10, 1, 20);
    EXPECT_EQ((Bytes{0, 0, 36, 72, 109, 145, 182, 218, 255, 255}), spread);

    // Half the pixels are at level 0 or below, so 0 maps to 255 * 2 / 4 = 127.5, rounded up to
    // 128.
    Bytes eq = {0, 0, 255, 255};
    histogram_equalize(eq.data(), 2, 2);
    EXPECT_EQ((Bytes{128, 128, 255, 255}), eq);
}

}  // namespace
