// Callers of the image-type and palm networks, block finger detection and
// the block image-quality score.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ImageDetectLib_models.h"
#include "detect_fixtures.h"
#include "g3_dl_interface.h"
#include "img_util.h"
#include "ml_detect_front.h"
#include "nnet_test_util.h"

namespace {

using detfix::Bytes;
using detfix::golden;
using V = std::vector<int32_t>;

#define EXPECT_GOLDEN(name, value) EXPECT_EQ(static_cast<int64_t>(golden(name)), static_cast<int64_t>(value)) << (name)

// Builds a zero table of `words` entries whose last entries hold the given logits times 256; with
// all else zero the network's answer follows these values, as the tests show, e.g. {5, 7, 7, 0, 0,
// 0} gives class 1.
V fixedLogits(size_t words, const std::vector<int>& logits) {
    V w(words, 0);
    for (size_t k = 0; k < logits.size(); ++k) {
        w[words - logits.size() + k] = logits[k] * 256;
    }
    return w;
}

// IDMaxMinNorImage applied to a copy, leaving the source intact; it gives the expected network
// input of callers that stretch.
Bytes stretched(const Bytes& image, int w, int h) {
    Bytes out(image.size());
    IDMaxMinNorImage(out.data(), image.data(), w, h);
    return out;
}

// Left half at `low`, right half at low + range + 1: a robust range of
// `range` (the top level counts from the last level below which more than
// 1 % of the pixels lie above).
Bytes twoLevels(int w, int h, int low, int range) {
    // For example w = 120, low 60, range 13: columns 0..59 hold 60 and columns 60..119 hold 74.
    Bytes out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(x < w / 2 ? low : low + range + 1);
        }
    }
    return out;
}

// Swaps a weight table of the library for the test's words, and back.
class TableSwap {
public:
    // Saves the first words.size() entries before overwriting them; the table must hold at least
    // that many, and the destructor writes them back so later tests see the library's own table.
    TableSwap(int32_t* table, const V& words) : table_(table), saved_(table, table + words.size()) {
        std::copy(words.begin(), words.end(), table_);
    }
    ~TableSwap() { std::copy(saved_.begin(), saved_.end(), table_); }

private:
    // The library's table, written through but not owned.
    int32_t* table_;
    V saved_;
};

// ---------------------------------------------------------------------------
// Image type

TEST(ImageTypeCallers, GeneralAndTypicalForms) {
    const Bytes image = imgfix::finger(120, 25, 3);
    // 67294 zero words: every output of the network is equal.
    const V neutral(67294, 0);
    int cls = 9;
    ASSERT_EQ(ID_OK, IDimage_type_general(image.data(), 120, 25, neutral.data(), &cls));
    EXPECT_EQ(-1, cls) << "the neutral network has no positive output";
    const V second = fixedLogits(67294, {5, 7, 7, 0, 0, 0});
    ASSERT_EQ(ID_OK, IDimage_type_general(image.data(), 120, 25, second.data(), &cls));
    // 7 appears twice, and the first of the two, index 1, is the answer.
    EXPECT_EQ(1, cls);
    EXPECT_EQ(ID_ERR_NULL, IDimage_type_general(nullptr, 120, 25, second.data(), &cls));
    EXPECT_EQ(ID_ERR_NULL, IDimage_type_general(image.data(), 120, 25, nullptr, &cls));
    EXPECT_EQ(ID_ERR_NULL, IDimage_type_general(image.data(), 120, 25, second.data(), nullptr));

    // The typical form stretches only the 120 x 25 sensor's captures with a
    // moderate range.
    nnet_test::Lcg g(41);
    const V weights = g.fill(67294, 14);
    const Bytes pale = detfix::paleStripes(120, 25, 5, 20, 170);  // range 73
    EXPECT_EQ(MLimage_type_DU616(stretched(pale, 120, 25).data(), 120, 25, weights.data()),
              IPres_image_type_identifier_filter_typical_616(pale.data(), 120, 25, weights.data()));
    const Bytes small = detfix::window(pale, 120, 6, 2, 108, 20);
    // A 108 x 20 window taken at (6, 2) is not stretched: it matches the network on the raw
    // window.
    EXPECT_EQ(MLimage_type_DU616(small.data(), 108, 20, weights.data()),
              IPres_image_type_identifier_filter_typical_616(small.data(), 108, 20, weights.data()));
    EXPECT_EQ(MLimage_type_DU616(image.data(), 120, 25, weights.data()),
              IPres_image_type_identifier_filter_typical_616(image.data(), 120, 25, weights.data()))
        << "a wide range is not stretched";
    // A null image yields -1.
    EXPECT_EQ(-1, IPres_image_type_identifier_filter_typical_616(nullptr, 120, 25, weights.data()));
}

TEST(ImageTypeCallers, FiveClassNetworkOfThe120x25Sensor) {
    for (uint32_t seed = 901; seed <= 906; ++seed) {
        nnet_test::Lcg g(seed);
        V plane = g.pixels(120 * 25);
        for (auto& p : plane) {
            // Maps pixels 0..255 to -255..255.
            p = 2 * p - 255;
        }
        const V w = g.fill(128061, 14);
        // Each of six seeds is checked against its own golden.
        EXPECT_GOLDEN("five_classes/" + std::to_string(seed), rn_inference_five_classes_528(plane.data(), 120, 25, w.data()));
    }
    // The filter stretches a moderate range first.
    nnet_test::Lcg g(917);
    const V w = g.fill(128061, 14);
    const Bytes finger = imgfix::finger(120, 25, 912);
    const Bytes pale = detfix::paleStripes(120, 25, 5, 20, 170);
    EXPECT_GOLDEN("five_filter/finger", IPres_image_type_identifier_filter_528(finger.data(), 120, 25, w.data()));
    EXPECT_GOLDEN("five_filter/pale", IPres_image_type_identifier_filter_528(pale.data(), 120, 25, w.data()));
    // The pale capture's stretched and unstretched goldens differ, so the filter's answer depends
    // on the stretch.
    EXPECT_NE(golden("five_filter/pale"), golden("five_filter/pale/unstretched"));

    const V plane(3000, 0);
    const V zero(128061, 0);
    EXPECT_EQ(-1, rn_inference_five_classes_528(plane.data(), 120, 25, zero.data())) << "no positive output";
    EXPECT_EQ(2, rn_inference_five_classes_528(plane.data(), 120, 25, fixedLogits(128061, {0, 3, 5, 5, 1}).data()))
        << "the first of the largest";
    // 100 x 30 is refused with -1 even with valid weights.
    EXPECT_EQ(-1, rn_inference_five_classes_528(plane.data(), 100, 30, fixedLogits(128061, {0, 3, 5, 5, 1}).data()));
    // Width 121 is refused.
    EXPECT_EQ(-1, IPres_image_type_identifier_filter_528(pale.data(), 121, 25, zero.data()));
}

// ---------------------------------------------------------------------------
// Palm touch

TEST(PalmCallers, DecisionsAndTheirErrors) {
    const Bytes image = imgfix::finger(120, 25, 3);
    const V zero616(26010, 0);
    int palm = 9;
    EXPECT_EQ(ID_OK, IDpalm_touch_general(image.data(), 120, 25, zero616.data(), &palm));
    EXPECT_EQ(1, palm) << "even outputs: the neutral network calls every capture a palm";
    const Bytes small(100 * 20, 80);
    // A 100 x 20 capture fails.
    EXPECT_EQ(ID_ERR_FAILED, IDpalm_touch_general(small.data(), 100, 20, zero616.data(), &palm));
    EXPECT_EQ(-1, palm) << "the negative answer is still stored";
    EXPECT_EQ(ID_ERR_NULL, IDpalm_touch_general(image.data(), 120, 25, nullptr, &palm));

    // Threshold -1 stands for 50; the neutral probability is 50.
    const V zero(37274, 0);
    int score = -9;
    int range = -9;
    // With a score of 50, threshold -1 (50) returns 0 and threshold 51 below returns 1; the range
    // written is image_data_range_roi of the raw capture.
    EXPECT_EQ(0, IPpalm_touch_1Cgeneral(image.data(), 120, 25, zero.data(), &score, -1, &range));
    EXPECT_EQ(50, score);
    EXPECT_EQ(image_data_range_roi(image.data(), 120, 25), range);
    EXPECT_EQ(1, IPpalm_touch_1Cgeneral(image.data(), 120, 25, zero.data(), &score, 51, nullptr));
    // The general form with the same network also returns 0.
    EXPECT_EQ(0, IPpalm_touch_general(image.data(), 120, 25, zero.data()));
    const Bytes wide = imgfix::finger(132, 32, 4);
    EXPECT_EQ(0, IPpalm_touch_VU617(wide.data(), 132, 32, zero.data(), &score, -1));
    // The 132 x 32 form follows the same threshold rule.
    EXPECT_EQ(1, IPpalm_touch_VU617(wide.data(), 132, 32, zero.data(), &score, 51));
    EXPECT_EQ(-1, IPpalm_touch_VU617(image.data(), 120, 25, zero.data(), &score, 51)) << "not 132 x 32";
    EXPECT_EQ(ID_ERR_NULL, IPpalm_touch_general(nullptr, 120, 25, zero.data()));
}

TEST(PalmCallers, StretchWithinTheRangeWindow) {
    nnet_test::Lcg g(51);
    const V weights = g.fill(17818, 14);
    // Ranges 13 and 131 lie just outside 14..130, so only 14 and 130 are stretched before the
    // network.
    for (int r : {13, 14, 130, 131}) {
        const Bytes image = twoLevels(120, 25, 60, r);
        // Guards the fixture: twoLevels must give exactly the requested range.
        ASSERT_EQ(r, image_data_range_roi(image.data(), 120, 25));
        const Bytes expected = r >= 14 && r <= 130 ? stretched(image, 120, 25) : image;
        int want = -1;
        const int decision = MLpalm_touch_general1C(expected.data(), 120, 25, weights.data(), &want, 50);
        int score = -1;
        int range = -1;
        // The caller must give the same decision and score as the network on the expected input,
        // and report the raw range r.
        EXPECT_EQ(decision, IPpalm_touch_1Cgeneral(image.data(), 120, 25, weights.data(), &score, 50, &range)) << r;
        EXPECT_EQ(want, score) << r;
        EXPECT_EQ(r, range);
    }
}

TEST(PalmCallers, TheWideSensorTakesItsOwnNetwork) {
    nnet_test::Lcg g(52);
    const V weights = g.fill(37274, 14);
    const Bytes image = twoLevels(132, 32, 70, 50);
    const Bytes prepared = stretched(image, 132, 32);
    V input;
    for (uint8_t p : prepared) {
        // Maps 0..255 to -2550..2550 in steps of 20.
        input.push_back(20 * p - 2550);
    }
    int want = -1;
    const int decision = MLpalm_touch_VU617(input.data(), 132, 32, weights.data(), &want, 50);
    int score = -1;
    // Threshold -1 must act as the 50 passed to MLpalm_touch_VU617.
    EXPECT_EQ(decision, IPpalm_touch_VU617(image.data(), 132, 32, weights.data(), &score, -1));
    EXPECT_EQ(want, score);
    // On 132 x 32 the general form gives the same decision.
    EXPECT_EQ(decision, IPpalm_touch_general(image.data(), 132, 32, weights.data()));
}

// ---------------------------------------------------------------------------
// Block finger detection

// An image of across x down touching 32 x 32 blocks, each at the level given
// row by row, with a fine texture so that no block is flat.
Bytes blockGrid(int across, int down, const std::vector<int>& levels) {
    const int w = 32 * across;
    Bytes out(static_cast<size_t>(w) * 32 * down);
    for (int y = 0; y < 32 * down; ++y) {
        for (int x = 0; x < w; ++x) {
            // (x + y) % 3 adds 0..2 so no block is flat; the block index is (y / 32) * across + x
            // / 32.
            out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(levels[(y / 32) * across + x / 32] + (x + y) % 3);
        }
    }
    return out;
}

// The finger-block network answering finger for every block it sees.
V fingerEverywhere() {
    V w(292, 0);
    // Only word 290 is non-zero, 5 * 256.
    w[290] = 5 * 256;
    return w;
}

// As the tests read it: byte 0 the finger percentage, byte 1 the block count, one flag per block
// from byte 2, and two-byte block offsets from byte 258.
struct FingerRecord {
    int answer;
    uint8_t record[ID_FINGER_BLOCK_RECORD_BYTES];
};

// Prefilled with 0xEE so unwritten bytes stay visible; the sixth argument is 0 and residual goes
// through as the eighth.
FingerRecord detect(const Bytes& image, int across, int down, const V& weights, int residual = 0) {
    FingerRecord r{};
    std::memset(r.record, 0xEE, sizeof(r.record));
    r.answer = vgg_finger_detect(image.data(), 32 * across, 32 * down, across, down, 0, weights.data(), residual,
                                 r.record);
    return r;
}

TEST(FingerBlocks, SurroundedHolesAreFilled) {
    const int G = 100;  // grey, sent to the network
    const int B = 250;  // bright, never finger
    const struct {
        int across, down;
        std::vector<int> levels;
        int percent;
    } cases[] = {
        {3, 3, {G, G, G, G, B, G, G, G, G}, 100},          // a hole in eight finger blocks
        {4, 3, {G, G, G, G, G, B, B, G, G, G, G, G}, 100},  // two holes side by side
        {3, 3, {B, G, G, G, B, G, G, G, G}, 77},            // seven around, the eighth on the border
        {4, 3, {G, G, G, G, G, B, B, G, G, G, G, B}, 75},   // 7 beside a 6: no fill
        {2, 2, {G, G, G, B}, 75},                           // no interior blocks
    };
    // A bright block is filled only when all eight neighbours are finger blocks; otherwise the
    // share truncates: 7 of 9 gives 77, 9 of 12 and 3 of 4 give 75.
    for (const auto& c : cases) {
        const FingerRecord r = detect(blockGrid(c.across, c.down, c.levels), c.across, c.down, fingerEverywhere());
        EXPECT_EQ(c.percent, r.record[0]) << c.across << "x" << c.down;
        // Byte 1 holds the number of blocks.
        EXPECT_EQ(c.across * c.down, r.record[1]);
        EXPECT_EQ(1, r.answer);
    }
    // Flags: the network's answers, 1 for a filled hole, 0 for a bright block.
    const FingerRecord r = detect(blockGrid(4, 3, {G, G, G, G, G, B, G, G, G, G, G, B}), 4, 3, fingerEverywhere());
    const uint8_t flags[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    // Block 5 at (1, 1) has eight grey neighbours and is filled; block 11 is a corner and stays 0.
    EXPECT_EQ(0, std::memcmp(flags, r.record + 2, 12));
    EXPECT_EQ(0, r.record[2 + 12]) << "the record is written whole";
}

TEST(FingerBlocks, OnlyMidGreyBlocksAreAsked) {
    // Means 34 and 221 are outside 35 .. 220; the texture adds 0 .. 2.
    const FingerRecord r = detect(blockGrid(3, 1, {33, 100, 220}), 3, 1, fingerEverywhere());
    EXPECT_EQ(0, r.record[2]);
    EXPECT_EQ(1, r.record[3]);
    EXPECT_EQ(0, r.record[4]);
    // One finger block of three: 33.3 % truncated to 33.
    EXPECT_EQ(33, r.record[0]);
    EXPECT_EQ(0, r.answer) << "one of three is no majority";
    uint16_t offset = 0;
    std::memcpy(&offset, r.record + 258 + 2, 2);
    // The second block starts 32 pixels into the image.
    EXPECT_EQ(32, offset);
}

TEST(FingerBlocks, ResidualNetworkAndNeutralTables) {
    const Bytes grey = blockGrid(3, 3, std::vector<int>(9, 100));
    // The residual network with zero weights and margin 0 calls nothing finger.
    EXPECT_EQ(0, detect(grey, 3, 3, V(13530, 0), 1).answer);
    FingerRecord r{};
    // With the sixth argument 1 the same zero network calls every block finger: answer 1 and 100
    // %.
    EXPECT_EQ(1, vgg_finger_detect(grey.data(), 96, 96, 3, 3, 1, V(13530, 0).data(), 1, r.record));
    EXPECT_EQ(100, r.record[0]);
    // The library's neutral table calls no block finger.
    const Bytes wide = blockGrid(5, 3, std::vector<int>(15, 100));
    std::memset(r.record, 0xEE, sizeof(r.record));
    // Null weights select the library's table; 160 x 96 holds 5 x 3 blocks.
    EXPECT_EQ(0, IPvgg_finger_detect(nullptr, wide.data(), 160, 96, r.record));
    EXPECT_EQ(0, r.record[0]);
    EXPECT_EQ(15, r.record[1]);
    // Blocks that cannot lie inside a 120 x 25 capture: refused, record untouched.
    const Bytes capture = imgfix::finger(120, 25, 3);
    std::memset(r.record, 0xEE, sizeof(r.record));
    // No 32 x 32 block fits in 25 rows, so 0 is returned and the record keeps its 0xEE bytes.
    EXPECT_EQ(0, IPvgg_finger_detect(nullptr, capture.data(), 120, 25, r.record));
    EXPECT_EQ(0xEE, r.record[0]);
}

TEST(FingerBlocks, SamplingForwardsToThePlacement) {
    const Bytes image(200 * 40, 7);
    // Five 32 x 32 blocks in one row of a 200 x 40 image.
    const ml_block_config s{image.data(), 200, 40, 5, 1, 32};
    V blocks(5 * 1024, 0);
    uint16_t offsets[5] = {};
    ASSERT_EQ(5, vgg_sample_blocks(&s, blocks.data(), offsets));
    // The fifth block's offset, 961, is row 4, column 161.
    EXPECT_EQ(4 * 200 + 161, offsets[4]);
    // Each block takes 1024 = 32 x 32 words; its last word is a pixel of the flat image.
    EXPECT_EQ(7, blocks[4 * 1024 + 1023]);
}

// ---------------------------------------------------------------------------
// Block image quality

TEST(ImageQuality, NeutralTableGradesEveryBlockLowest) {
    int usable = -1;
    int score = -1;
    const Bytes capture = imgfix::finger(120, 25, 3);
    ASSERT_EQ(ID_OK, IDapi_get_img_qty616(capture.data(), 120, 25, &usable, &score));
    // Usable 100 and score 0 on both sensors with the neutral table.
    EXPECT_EQ(100, usable);
    EXPECT_EQ(0, score);
    const Bytes wide = imgfix::finger(132, 32, 4);
    ASSERT_EQ(ID_OK, IDapi_get_img_qty617(wide.data(), 132, 32, &usable, &score));
    EXPECT_EQ(100, usable);
    EXPECT_EQ(0, score);
    score = -1;
    // The size-dispatching form gives the same score on 132 x 32.
    ASSERT_EQ(ID_OK, IDapi_get_img_qty(wide.data(), 132, 32, &score));
    EXPECT_EQ(0, score);
}

TEST(ImageQuality, WindowsAndSizesOfEachSensor) {
    nnet_test::Lcg g(61);
    // A random 2388-word table for the block-quality network, restored when swap leaves scope.
    const TableSwap swap(IDVGG_WEIGHT_BLOCK_QTY_RU528_DU616, g.fill(2388, 15));
    // The 108 x 21 family: the central window in 7 x 2 blocks.
    const Bytes capture = imgfix::finger(120, 25, 5);
    // The central 108 x 21 window starts at (6, 2) of the 120 x 25 capture.
    const Bytes window = detfix::window(capture, 120, 6, 2, 108, 21);
    block_quality_map record{};
    const int expected616 =
        MLfinger_detect_three_type_616_16(window.data(), 108, 21, 7, 2, IDVGG_WEIGHT_BLOCK_QTY_RU528_DU616, &record);
    int usable = -1;
    int score = -1;
    ASSERT_EQ(ID_OK, IDapi_get_img_qty616(capture.data(), 120, 25, &usable, &score));
    // The entry point must match the network on that window in 7 x 2 blocks, for score and usable
    // share alike.
    EXPECT_EQ(expected616, score);
    EXPECT_EQ(record.usable, usable);
    score = -1;
    ASSERT_EQ(ID_OK, IDapi_get_img_qty(capture.data(), 120, 25, &score));
    // The dispatching form takes the same path for 120 x 25.
    EXPECT_EQ(expected616, score);

    // The 132 x 32 sensor: shrunk to 94 x 23, in 6 x 2 blocks.
    const Bytes wide = imgfix::wet(132, 32, 6);
    uint8_t** small = resample_image(wide.data(), 132, 32, 94, 23);
    // resample_image's result is released with G3FreeImage once the expected score is taken.
    ASSERT_NE(nullptr, small);
    const int expected617 =
        MLfinger_detect_three_type_616_16(small[0], 94, 23, 6, 2, IDVGG_WEIGHT_BLOCK_QTY_RU528_DU616, &record);
    G3FreeImage(small);
    // 6 x 2 = 12 blocks.
    EXPECT_EQ(12, record.blocks);
    ASSERT_EQ(ID_OK, IDapi_get_img_qty617(wide.data(), 132, 32, &usable, &score));
    EXPECT_EQ(expected617, score);
    EXPECT_EQ(record.usable, usable);
    ASSERT_EQ(ID_OK, IDapi_get_img_qty(wide.data(), 132, 32, &score));
    EXPECT_EQ(expected617, score);
}

TEST(ImageQuality, RefusesWhatItCannotGrade) {
    const Bytes capture = imgfix::finger(120, 25, 3);
    int usable = 7;
    int score = 8;
    EXPECT_EQ(ID_ERR_NULL, IDapi_get_img_qty616(nullptr, 120, 25, &usable, &score));
    // Width 107 is narrower than the 108-pixel window.
    EXPECT_EQ(ID_ERR_NULL, IDapi_get_img_qty616(capture.data(), 107, 25, &usable, &score)) << "narrower than the window";
    EXPECT_EQ(ID_ERR_NULL, IDapi_get_img_qty617(capture.data(), 120, 25, nullptr, &score));
    EXPECT_EQ(ID_ERR_NULL, IDapi_get_img_qty(nullptr, 132, 32, &score));
    // Every refusal leaves both outputs untouched.
    EXPECT_EQ(7, usable);
    EXPECT_EQ(8, score);
}

}  // namespace
