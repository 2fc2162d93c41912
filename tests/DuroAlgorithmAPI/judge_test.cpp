// Frame judgement: wet measure, block quality of extended and cropped frames,
// the best frame of a burst, and the end of a stacked capture.
#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>

#include "KernelSysLib.h"
#include "algorithm_fixture.h"
#include "classify_golden.h"
#include "g3_dl_interface.h"
#include "judge_golden.h"
#include "nnet_test_util.h"
#include "table_weights.h"

namespace algotest {
namespace {

Bytes bytesOf(const int32_t* values, size_t n) { return Bytes(values, values + n); }

// The seeds of reference/judge_reference.py.
struct SeededBlockNets {
    TableWeights<4563> qty{VGG_WEIGHT_BLOCK_QTY_RU528, 3801, 17};
    TableWeights<2388> du616{VGG_WEIGHT_BLOCK_QTY_RU528_DU616, 3802, 15};
    TableWeights<3101> edge7to3{VGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3, 3803, 13};
    TableWeights<5089> edge5to1{VGG_WEIGHT_RU528_PREDICT_BOUNDARY, 3804, 13};
};

class Judge : public AlgorithmTest {};

TEST_F(Judge, WetMeasureBySensorType) {
    // Sensor type 23: the entropy of dark counts.
    ASSERT_EQ(G3API_OK, open_fresh(23));
    const Bytes entropyFrame = bytesOf(classify_golden::kWetImage, std::size(classify_golden::kWetImage));
    int wet = -1;
    ASSERT_EQ(G3API_OK, g3api_wet_finger_detect(entropyFrame.data(), 120, 25, 0, 0, 0, &wet));
    EXPECT_EQ(classify_golden::kWet[3], wet);
    // A frame the entropy measure cannot serve (taller than wide): refused,
    // the output cleared first.
    wet = -1;
    EXPECT_EQ(G3API_ERR_NO_MEMORY, g3api_wet_finger_detect(entropyFrame.data(), 25, 120, 0, 0, 0, &wet));
    EXPECT_EQ(0, wet);
    close();

    // Other types: the dark percentage with the caller's three settings.
    ASSERT_EQ(G3API_OK, open_fresh(29));
    const Bytes frame = bytesOf(judge_golden::kWetFrame, std::size(judge_golden::kWetFrame));
    const Bytes before = frame;
    ASSERT_EQ(G3API_OK, g3api_wet_finger_detect(frame.data(), 120, 25, 3, 128, 10, &wet));
    EXPECT_EQ(judge_golden::kDark[0], wet);
    ASSERT_EQ(G3API_OK, g3api_wet_finger_detect(frame.data(), 120, 25, 2, 90, 30, &wet));
    EXPECT_EQ(judge_golden::kDark[1], wet);
    EXPECT_EQ(before, frame);

    EXPECT_EQ(G3API_ERR_INTERNAL, g3api_wet_finger_detect(nullptr, 120, 25, 3, 128, 10, &wet));
    EXPECT_EQ(G3API_ERR_INTERNAL, g3api_wet_finger_detect(frame.data(), 120, 25, 3, 128, 10, nullptr));
    EXPECT_EQ(G3API_ERR_NO_MEMORY, g3api_wet_finger_detect(frame.data(), 0, 25, 3, 128, 10, &wet));
}

// A radius reaching past every side covers the whole frame, as one of
// exactly the frame's size does: the answer is the same and costs no more.
TEST_F(Judge, WetRadiusBeyondTheFrameGivesTheWholeFrameAnswer) {
    ASSERT_EQ(G3API_OK, open_fresh(29));
    Bytes frame(32 * 32);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>((i * 37 + i / 32 * 11) % 251);
    }
    int whole = -1;
    ASSERT_EQ(G3API_OK, g3api_wet_finger_detect(frame.data(), 32, 32, 31, 128, 10, &whole));
    for (int radius : {32, 1000, 50000000, INT32_MAX}) {
        SCOPED_TRACE(radius);
        int wet = -1;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(G3API_OK, g3api_wet_finger_detect(frame.data(), 32, 32, radius, 128, 10, &wet));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(whole, wet);
    }
    // A wide, flat frame: the longer side bounds the radius.
    const Bytes wide(200 * 3, 0x40);
    ASSERT_EQ(G3API_OK, g3api_wet_finger_detect(wide.data(), 200, 3, 199, 128, 10, &whole));
    int wet = -1;
    ASSERT_EQ(G3API_OK, g3api_wet_finger_detect(wide.data(), 200, 3, 50000000, 128, 10, &wet));
    EXPECT_EQ(whole, wet);
}

TEST_F(Judge, BlockQualityOfTheExtendedResampledFrame) {
    SeededBlockNets nets;
    const Bytes frame = bytesOf(judge_golden::kFrame, std::size(judge_golden::kFrame));
    const int32_t* r = judge_golden::kResults;
    int usable = -1, score = -1;
    // No extension (sensor type 19): 120 x 25 straight to 218 x 45.
    ASSERT_EQ(G3API_OK, open_fresh(19));
    ASSERT_EQ(0, g_g3_option->boundary_extension);
    ASSERT_EQ(G3API_OK, g3api_get_img_percentage_qty(frame.data(), 120, 25, &usable, &score));
    EXPECT_EQ(r[0], score);
    EXPECT_EQ(r[1], usable);
    // Sensor type 29 extends by three rows a side: 120 x 31, then 218 x 56.
    close();
    ASSERT_EQ(G3API_OK, open_fresh(29));
    ASSERT_EQ(3, g_g3_option->boundary_extension);
    const Bytes before = frame;
    ASSERT_EQ(G3API_OK, g3api_get_img_percentage_qty(frame.data(), 120, 25, &usable, &score));
    EXPECT_EQ(r[4], score);
    EXPECT_EQ(r[5], usable);
    EXPECT_EQ(before, frame);
    // Two rows a side come from the row-by-row generator.
    g_g3_option->boundary_extension = 2;
    ASSERT_EQ(G3API_OK, g3api_get_img_percentage_qty(frame.data(), 120, 25, &usable, &score));
    EXPECT_EQ(r[8], score);
    EXPECT_EQ(r[9], usable);
    // A border no generator makes (five rows), or a frame too short for the
    // generator: the frame cannot be prepared.
    g_g3_option->boundary_extension = 5;
    EXPECT_EQ(G3API_ERR_WORK_COPY, g3api_get_img_percentage_qty(frame.data(), 120, 25, &usable, &score));
    g_g3_option->boundary_extension = 3;
    EXPECT_EQ(G3API_ERR_WORK_COPY, g3api_get_img_percentage_qty(frame.data(), 120, 5, &usable, &score));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_get_img_percentage_qty(nullptr, 120, 25, &usable, &score));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_get_img_percentage_qty(frame.data(), 120, 25, nullptr, &score));
    close();
    EXPECT_EQ(G3API_ERR_STATE, g3api_get_img_percentage_qty(frame.data(), 120, 25, &usable, &score));
}

TEST_F(Judge, BlockQualityOfTheNewerSensors) {
    SeededBlockNets nets;
    const Bytes frame = bytesOf(judge_golden::kFrame, std::size(judge_golden::kFrame));
    const int32_t* r = judge_golden::kResults;
    int usable = -1, score = -1;
    // The central 108 x 21 window, 7 x 2 blocks.
    ASSERT_EQ(G3API_OK, open_fresh(29));
    const Bytes before = frame;
    ASSERT_EQ(G3API_OK, g3api_get_img_qty(frame.data(), 120, 25, &usable, &score));
    EXPECT_EQ(r[12], score);
    EXPECT_EQ(r[13], usable);
    EXPECT_EQ(before, frame);
    // A frame without such a window is refused, not read past.
    EXPECT_EQ(G3API_ERR_LENGTH, g3api_get_img_qty(frame.data(), 107, 25, &usable, &score));
    EXPECT_EQ(G3API_ERR_LENGTH, g3api_get_img_qty(frame.data(), 120, 20, &usable, &score));
    // Sensor type 35 resamples by 5/7: 86 x 18.
    close();
    open_fresh(35);
    g_g3_sensor_type = 35;
    ASSERT_EQ(G3API_OK, g3api_get_img_qty(frame.data(), 120, 25, &usable, &score));
    EXPECT_EQ(r[14], score);
    EXPECT_EQ(r[15], usable);
    EXPECT_EQ(G3API_ERR_WORK_COPY, g3api_get_img_qty(frame.data(), 0, 25, &usable, &score));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_get_img_qty(frame.data(), 120, 25, &usable, nullptr));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_get_img_qty(nullptr, 120, 25, &usable, &score));
}

// A frame wider or taller than any image (65535) is refused before the
// border generator sizes its work area from it: such sides once wrapped the
// size and the generator wrote past a small work area.
TEST_F(Judge, BlockQualityRefusesFramesBeyondTheLargestSide) {
    struct Case {
        unsigned type;
        int width, height;
    };
    const Case cases[] = {
        {30, 13421769, 5},  // one row a side, the row-by-row generator
        {29, 15339856, 7},  // three rows a side
        {29, 65536, 7},
        {29, 120, 65536},
    };
    int usable = -1, score = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + ": " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        ASSERT_EQ(G3API_OK, open_fresh(c.type));
        ASSERT_GT(g_g3_option->boundary_extension, 0);
        const Bytes frame(static_cast<size_t>(c.width) * c.height, 0x80);
        EXPECT_EQ(G3API_ERR_WORK_COPY,
                  g3api_get_img_percentage_qty(frame.data(), c.width, c.height, &usable, &score));
        close();
    }
}

TEST_F(Judge, BestFrameOfABurst) {
    const Bytes finger = bytesOf(judge_golden::kFrame, std::size(judge_golden::kFrame));
    // Three identical frames: later frames win ties.
    Bytes frames;
    for (int k = 0; k < 3; ++k) {
        frames.insert(frames.end(), finger.begin(), finger.end());
    }
    int best = -9;
    ASSERT_EQ(G3API_OK, g3api_algo_get_good_img(frames.data(), 120, 75, 120, 25, 1, 2, &best));
    EXPECT_EQ(2, best);
    // A ridged frame between two flat ones; a partial frame at the end is
    // not counted.
    frames.assign(120 * 25, 128);
    frames.insert(frames.end(), finger.begin(), finger.end());
    frames.insert(frames.end(), 120 * 25 + 120 * 10, 128);
    ASSERT_EQ(G3API_OK, g3api_algo_get_good_img(frames.data(), 120, 85, 120, 25, 0, 0, &best));
    EXPECT_EQ(1, best);
    // Frames narrower than the buffer.
    ASSERT_EQ(G3API_OK, g3api_algo_get_good_img(frames.data(), 120, 85, 60, 25, 0, 0, &best));
    EXPECT_GE(best, 0);

    EXPECT_EQ(G3API_ERR_INTERNAL, g3api_algo_get_good_img(frames.data(), 120, 24, 120, 25, 0, 0, &best));
    EXPECT_EQ(G3API_ERR_INTERNAL, g3api_algo_get_good_img(nullptr, 120, 75, 120, 25, 0, 0, &best));
    EXPECT_EQ(G3API_ERR_INTERNAL, g3api_algo_get_good_img(frames.data(), 120, 75, 120, 25, 0, 0, nullptr));
    // No frame height, or frames wider than the buffer: nothing to take.
    EXPECT_EQ(G3API_ERR_INTERNAL, g3api_algo_get_good_img(frames.data(), 120, 75, 120, 0, 0, 0, &best));
    EXPECT_EQ(G3API_ERR_INTERNAL, g3api_algo_get_good_img(frames.data(), 120, 75, 121, 25, 0, 0, &best));
}

TEST_F(Judge, FingerOffEndsTheStack) {
    g_max_img = static_cast<uint8_t*>(KSAlloc(16));
    g_max_img_feat = g3_alloc_features(4);
    ASSERT_NE(nullptr, g_max_img);
    ASSERT_NE(nullptr, g_max_img_feat);
    g3api_finger_off();
    EXPECT_EQ(nullptr, g_max_img);
    EXPECT_EQ(nullptr, g_max_img_feat);
    g3api_finger_off();
    EXPECT_EQ(nullptr, g_max_img);
    EXPECT_EQ(nullptr, g_max_img_feat);
}

}  // namespace
}  // namespace algotest
