// The serial match-on-host modules through the facade against the emulated
// serial modules on a pseudo-terminal: the G3 module with the RU528 sensor
// (COS 157, and 156 with the plain device object) and the fixed-geometry
// ZE520 module (COS 144). The module only captures; the host enrols,
// verifies, lists and deletes with its own algorithm and files. Enrolment
// touches are FVC2002 sensor windows (skipped where they are not on the
// machine); a probe is the window of the first enrolment touch again, so
// that a match does not depend on the algorithm's accuracy across
// impressions. Then the line's faults, which a serial poll meets once: the
// plain exchange is not repeated as the match-on-chip commands are.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "COSAPI.h"
#include "COSAPIRecord.h"
#include "FpModule.h"
#include "Fvc2002Gtest.h"
#include "Fvc2002Touches.h"
#include "LocalStorage_BMP.h"
#include "emulated_serial_line.h"
#include "fpmodule/host_match_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using mohtest::ScratchHostFiles;
using mohtest::enrolmentContinues;
using serialmod::EmulatedLine;

constexpr int kDb = 1;
constexpr int kEnrolled = 101;
constexpr int kOther = 104;

// The sensors of the serial match-on-host modules as the host prepares
// their images.
struct SerialSensor {
    const char* what;
    int cosType;
    // The window an image shows once the host has prepared it (before any
    // rescale), and whether the module sends it transposed.
    int windowWidth;
    int windowHeight;
    bool transposed;
    int touches;
    // The decision-data file, below the host files' root, and the folder
    // that must stay untouched.
    const char* decisionData;
    const char* notDecisionData;
    // The step code the debug images carry in their names.
    uint32_t imageCode;
};

const SerialSensor kRU528{"RU528 G3", 157, 120, 25, false, 20, "/vtfingeralg//RU528/dec_data.bin", nullptr,
                          0x80000001u};
const SerialSensor kRU528Pure{"RU528 G3, plain device", 156, 120, 25, false, 20, "/vtfingeralg//RU528/dec_data.bin",
                              nullptr, 0x80000001u};
const SerialSensor kZE520{"ZE520 fixed geometry", 144, 80, 64, true, 16, "/vtfingeralg/vtfingeralg/ZE520/dec_data.bin",
                          "/vtfingeralg/ZE520", 0};

// The module's raw images: touch k of a finger is FVC2002 touch window k;
// once `probing` is set every image is touch window 0 again.
struct TouchSource {
    const SerialSensor* sensor = nullptr;
    std::atomic<bool> probing{false};

    Bytes operator()(const fpemu::FingerEvent& e, int touch, int w, int h) const {
        const fvc2002::Loaded l =
            fvc2002::touchWindow(kDb, e.finger, probing ? 0 : touch, sensor->windowWidth, sensor->windowHeight);
        if (!l.ok()) return {};
        if (!sensor->transposed) return l.image.pixels;
        // The module's rows are the window's columns: the host turns them
        // back.
        Bytes raw(size_t(w) * h);
        for (int r = 0; r < h; ++r)
            for (int i = 0; i < w; ++i) raw[size_t(r) * w + i] = l.image.at(r, i);
        return raw;
    }
};

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    return names;
}

class SerialMOHFingers : public ::testing::TestWithParam<const SerialSensor*> {
protected:
    void SetUp() override {
        const SerialSensor& s = *GetParam();
        VT_FVC2002_REQUIRE(fvc2002::touchWindow(kDb, kEnrolled, 0, s.windowWidth, s.windowHeight));
        VT_FVC2002_REQUIRE(fvc2002::touchWindow(kDb, kOther, 0, s.windowWidth, s.windowHeight));
        source.sensor = &s;
        fpemu::FpModuleConfig cfg;
        cfg.rawImageSource = [this](const fpemu::FingerEvent& e, int touch, int w, int h) {
            return source(e, touch, w, h);
        };
        line = std::make_unique<EmulatedLine>(s.cosType, cfg);
        ASSERT_EQ(line->result, COSRet::OK);
        line->module->clearCommands();
        LocalStorage_BMP::setDebugImagesEnabled(true);
    }
    void TearDown() override { LocalStorage_BMP::setDebugImagesEnabled(false); }

    size_t sent(int code) const {
        size_t n = 0;
        for (const auto& c : line->module->commands()) n += c.code == code;
        return n;
    }

    // Enrols kEnrolled into `slot` touch by touch; the polls it took.
    size_t enrol(size_t slot) {
        std::vector<fpemu::FingerEvent> touches;
        for (int i = 0; i < 40; ++i) touches.push_back(fpemu::good(kEnrolled));
        line->module->presentFingers(touches);
        EXPECT_EQ(line->startEnrol(slot, 0), COSRet::OK);
        _COSAPI_FPRecord record;
        COSAPI_InitFPRecord(&record);
        COSRet r = COSRet::DEV_WAITING;
        size_t polls = 0;
        while (polls < 60 && enrolmentContinues(r)) {
            r = COSAPI_GetEnrollFPState(line->handle, &line->ctx, &record);
            ++polls;
        }
        EXPECT_EQ(r, COSRet::OK) << "after " << polls << " polls";
        EXPECT_EQ(record.type, COSAPI_FPDATA_INDEX);
        EXPECT_EQ(record.index, slot);
        COSAPI_FreeFPRecord(&record);
        line->module->clearFingerEvents();
        return polls;
    }

    // A verification over `n` slots from `first` with the finger lifted
    // first and then placed; its final result and the matched slots.
    COSRet verify(int finger, size_t first, size_t n, std::vector<size_t>* matched, int32_t* score = nullptr) {
        source.probing = true;
        line->module->presentFingers({fpemu::lifted(), fpemu::good(finger)});
        _COSAPI_VerifyFPMessage v;
        COSAPI_InitVerifyFPMessage(&v);
        v.mode = COSAPI_VERIFY_MODE_RANGE;
        COSAPI_InitFPRecord_Index(&v.range.start, first);
        v.range.count = n;
        EXPECT_EQ(COSAPI_VerifyFP(line->handle, &line->ctx, &v), COSRet::OK);
        std::vector<_COSAPI_VerifyFPResult> results(2);
        for (auto& r : results) COSAPI_InitVerifyFPResult(&r);
        COSRet r = COSRet::DEV_WAITING;
        size_t count = 0;
        for (int polls = 0; polls < 10 && r == COSRet::DEV_WAITING; ++polls) {
            count = results.size();
            r = COSAPI_GetVerifyFPState(line->handle, &line->ctx, results.data(), &count);
        }
        matched->clear();
        if (r == COSRet::OK)
            for (size_t i = 0; i < count; ++i) matched->push_back(results[i].record.index);
        if (score != nullptr) *score = results[0].score;
        for (auto& res : results) COSAPI_FreeVerifyFPResult(&res);
        return r;
    }

    ScratchHostFiles files;
    TouchSource source;
    std::unique_ptr<EmulatedLine> line;
};

TEST_P(SerialMOHFingers, EnrolVerifyListAndDelete) {
    const SerialSensor& s = *GetParam();
    // The sensor's touch count: one capture for the whole enrolment, one
    // image per press until the algorithm has what it needs.
    const size_t polls = enrol(3);
    EXPECT_GE(polls, static_cast<size_t>(s.touches) - 4);
    EXPECT_EQ(sent(0x20), 1u);
    EXPECT_EQ(line->module->commands().back().code, 0xF2) << "a completed enrolment stops the capture";
    EXPECT_FALSE(line->module->hostCaptureArmed());

    // The template, the decision data in the module's own folder, and the
    // debug images named by the preparation's step code.
    EXPECT_TRUE(std::filesystem::exists(files.templates() + "00000003"));
    ASSERT_TRUE(std::filesystem::exists(files.root + s.decisionData));
    EXPECT_EQ(std::filesystem::file_size(files.root + s.decisionData), 64u);
    if (s.notDecisionData != nullptr) EXPECT_FALSE(std::filesystem::exists(files.root + s.notDecisionData));
    const std::vector<std::string> images = namesIn(files.root + "/vtbiometric/enroll/");
    EXPECT_GE(images.size(), 1u);
    const std::string code = std::string("_") + LocalStorage_BMP::getRetString(s.imageCode) + ".";
    for (const std::string& name : images) EXPECT_NE(name.find(code), std::string::npos) << name;
    EXPECT_EQ(line->slots(), (std::vector<size_t>{3}));

    // The same touch again matches its slot; another finger does not. Slots
    // without a file are no candidates.
    std::vector<size_t> matched;
    int32_t score = 0;
    line->module->clearCommands();
    ASSERT_EQ(verify(kEnrolled, 0, 5, &matched, &score), COSRet::OK);
    EXPECT_EQ(matched, (std::vector<size_t>{3}));
    EXPECT_GT(score, 0);
    EXPECT_EQ(sent(0x20), 1u);
    EXPECT_EQ(line->module->commands().back().code, 0xF2) << "a finished verification stops the capture";
    EXPECT_EQ(verify(kOther, 3, 1, &matched), COSRet::DEV_FP_COMMON_ERROR);
    EXPECT_TRUE(matched.empty());

    // Deleting every record empties the list; the finger then matches
    // nothing.
    line->module->clearCommands();
    EXPECT_EQ(COSAPI_DeleteFP(line->handle, &line->ctx, nullptr, 0), COSRet::OK);
    EXPECT_TRUE(line->slots().empty());
    EXPECT_FALSE(std::filesystem::exists(files.templates() + "00000003"));
    EXPECT_TRUE(line->module->commands().empty()) << "list and delete stay on the host";
    EXPECT_EQ(verify(kEnrolled, 3, 1, &matched), COSRet::DEV_FP_COMMON_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Sensors, SerialMOHFingers, ::testing::Values(&kRU528, &kRU528Pure, &kZE520),
                         [](const ::testing::TestParamInfo<const SerialSensor*>& info) {
                             return "Cos" + std::to_string(info.param->cosType);
                         });

// Cancelling a running enrolment: the module's capture ends, the enrolment
// is gone, and no decision data are written.
TEST(SerialMOH, CancelEndsTheEnrolment) {
    for (const SerialSensor* s : {&kRU528, &kZE520}) {
        SCOPED_TRACE(s->what);
        ScratchHostFiles files;
        EmulatedLine line(s->cosType);
        ASSERT_EQ(line.result, COSRet::OK);
        ASSERT_EQ(line.startEnrol(0, 0), COSRet::OK);
        _COSAPI_FPRecord record;
        COSAPI_InitFPRecord(&record);
        EXPECT_EQ(COSAPI_GetEnrollFPState(line.handle, &line.ctx, &record), COSRet::DEV_WAITING);
        EXPECT_TRUE(line.module->hostCaptureArmed());
        EXPECT_EQ(COSAPI_AbortFP(line.handle, &line.ctx), COSRet::OK);
        EXPECT_FALSE(line.module->hostCaptureArmed());
        EXPECT_EQ(COSAPI_GetEnrollFPState(line.handle, &line.ctx, &record), COSRet::DEV_STATE_INVALID);
        EXPECT_FALSE(std::filesystem::exists(files.root + s->decisionData));
        COSAPI_FreeFPRecord(&record);
    }
}

// The module's own operations: a frame as image type 4 at the sensor's raw
// size, the three sensor parameters (low bytes only), calibration; image
// type 3 is no image of these modules and nothing is sent.
TEST(SerialMOH, FramesSensorParametersAndCalibration) {
    for (const SerialSensor* s : {&kRU528, &kZE520}) {
        SCOPED_TRACE(s->what);
        EmulatedLine line(s->cosType);
        ASSERT_EQ(line.result, COSRet::OK);
        line.module->clearCommands();
        size_t length = 0;
        EXPECT_EQ(COSAPI_GetSensorImage(line.handle, &line.ctx, 3, nullptr, &length), COSRet::NOT_SUPPORTED);
        EXPECT_TRUE(line.module->commands().empty());
        ASSERT_EQ(COSAPI_GetSensorImage(line.handle, &line.ctx, 4, nullptr, &length), COSRet::OK);
        EXPECT_EQ(length, s->transposed ? 64u * 80u : 120u * 25u);
        Bytes image(length);
        ASSERT_EQ(COSAPI_GetSensorImage(line.handle, &line.ctx, 4, image.data(), &length), COSRet::OK);

        _COSAPI_FPSensorParam param{0x1FF, 2, 3};
        ASSERT_EQ(COSAPI_SetFPSensorParam(line.handle, &line.ctx, &param), COSRet::OK);
        _COSAPI_FPSensorParam read{};
        ASSERT_EQ(COSAPI_GetFPSensorParam(line.handle, &line.ctx, &read), COSRet::OK);
        EXPECT_EQ(read.param1, 0xFFu);
        EXPECT_EQ(read.param2, 2u);
        EXPECT_EQ(read.param3, 3u);
        EXPECT_EQ(COSAPI_CalibrateFP(line.handle, &line.ctx), COSRet::OK);
        EXPECT_EQ(line.module->calibrations(), 1u);

        Bytes setPayload{0xFF, 0x02, 0x03};
        setPayload.resize(16, 0);
        const auto commands = line.module->commands();
        ASSERT_EQ(commands.size(), 5u);
        EXPECT_EQ(commands[0].code, 0x22);
        EXPECT_EQ(commands[0].payload, Bytes{0x00});
        EXPECT_EQ(commands[2].code, 0x47);
        EXPECT_EQ(commands[2].payload, setPayload);
        EXPECT_EQ(commands[3].code, 0x46);
        EXPECT_EQ(commands[4].code, 0x40);
    }
}

// The algorithm is one for the whole process: a serial module cannot open it
// while another match-on-host object holds it.
TEST(SerialMOH, OneModuleHoldsTheAlgorithmAtATime) {
    ScratchHostFiles files;
    EmulatedLine g3(157);
    EmulatedLine fixed(144);
    ASSERT_EQ(g3.result, COSRet::OK);
    ASSERT_EQ(fixed.result, COSRet::OK);
    fixed.module->clearCommands();
    ASSERT_EQ(g3.startEnrol(0, 0), COSRet::OK);
    EXPECT_EQ(fixed.startEnrol(0, 0), COSRet::DEV_STATE_INVALID);
    EXPECT_TRUE(fixed.module->commands().empty());
    EXPECT_EQ(COSAPI_AbortFP(g3.handle, &g3.ctx), COSRet::OK);
    EXPECT_EQ(fixed.startEnrol(0, 0), COSRet::OK);
    EXPECT_EQ(COSAPI_AbortFP(fixed.handle, &fixed.ctx), COSRet::OK);
}

// A short image is refused before anything reads it: 64 x 80 bytes for the
// fixed-geometry module.
TEST(SerialMOH, AShortImageEndsTheEnrolment) {
    ScratchHostFiles files;
    fpemu::FpModuleConfig cfg;
    cfg.rawImageSource = [](const fpemu::FingerEvent&, int, int w, int h) { return Bytes(size_t(w) * h - 1, 0x80); };
    EmulatedLine line(144, cfg);
    ASSERT_EQ(line.result, COSRet::OK);
    line.module->presentFingers({fpemu::good(1)});
    ASSERT_EQ(line.startEnrol(0, 0), COSRet::OK);
    _COSAPI_FPRecord record;
    COSAPI_InitFPRecord(&record);
    EXPECT_EQ(COSAPI_GetEnrollFPState(line.handle, &line.ctx, &record), COSRet::RECEIVE_DATA_INVALID);
    EXPECT_EQ(line.module->commands().back().code, 0xF2);
    COSAPI_FreeFPRecord(&record);
}

// The line's faults on an image poll. Each is met once (the serial
// match-on-chip commands would ask a busy module up to ten more times and a
// silent one up to four) and ends the enrolment with an abort; silence
// costs the poll's own four seconds, not the caller's two.
TEST(SerialMOH, LineFaultsEndThePollAtTheFirstTime) {
    struct Case {
        const char* what;
        fpemu::FaultKind fault;
        COSRet result;
    };
    const Case cases[] = {
        {"busy", fpemu::FaultKind::Busy, COSRet::COMMAND_CRC_ERROR},
        {"damaged reply", fpemu::FaultKind::BadCrc, COSRet::RECEIVE_DATA_INVALID},
        {"silence", fpemu::FaultKind::Silence, COSRet::DEV_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchHostFiles files;
        EmulatedLine line(157);
        ASSERT_EQ(line.result, COSRet::OK);
        ASSERT_EQ(line.startEnrol(0, 0), COSRet::OK);
        line.module->clearCommands();
        line.module->armFault({c.fault, 1, 0x21});
        _COSAPI_FPRecord record;
        COSAPI_InitFPRecord(&record);
        COSRet r = COSRet::OK;
        const auto start = std::chrono::steady_clock::now();
        r = COSAPI_GetEnrollFPState(line.handle, &line.ctx, &record);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r, c.result);
        std::vector<int> codes;
        for (const auto& cmd : line.module->commands()) codes.push_back(cmd.code);
        EXPECT_EQ(codes, (std::vector<int>{0x21, 0xF2}));
        EXPECT_FALSE(line.module->hostCaptureArmed());
        if (c.fault == fpemu::FaultKind::Silence) {
            EXPECT_GE(took, std::chrono::milliseconds(3500));
        }
        EXPECT_LT(took, std::chrono::milliseconds(9000));
        EXPECT_EQ(COSAPI_GetEnrollFPState(line.handle, &line.ctx, &record), COSRet::DEV_STATE_INVALID);
        COSAPI_FreeFPRecord(&record);
    }
}

}  // namespace
