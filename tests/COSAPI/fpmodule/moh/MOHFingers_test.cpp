// Real fingers on the emulated RU528 module (COS 143): the module serves
// FVC2002 sensor windows, the host enrols 20 touches of one finger through
// the facade, and the same finger then verifies while another does not.
// Skipped where the FVC2002 images are not on the machine.
#include <gtest/gtest.h>

#include <atomic>

#include "Fvc2002Gtest.h"
#include "Fvc2002Touches.h"
#include "moh_test_support.h"

namespace {

using namespace mohtest;

constexpr int kDb = 1;
constexpr int kEnrolled = 101;
constexpr int kOther = 104;
constexpr int kVerifyImpression = 5;

// Enrolment touches come from impressions 1 to 3 of the finger; once
// `verifying` is set, every image is impression 5 of the finger.
struct FvcSource {
    std::atomic<bool> verifying{false};

    std::vector<uint8_t> operator()(const fpemu::FingerEvent& e, int touch, int w, int h) const {
        const fvc2002::Loaded l = verifying ? fvc2002::sensorWindow(kDb, e.finger, kVerifyImpression, w, h)
                                            : fvc2002::touchWindow(kDb, e.finger, touch, w, h);
        return l.ok() ? l.image.pixels : std::vector<uint8_t>{};
    }
};

class MOHFingers : public ::testing::Test {
protected:
    void SetUp() override {
        VT_FVC2002_REQUIRE(fvc2002::sensorWindow(kDb, kEnrolled, kVerifyImpression, 120, 25));
        VT_FVC2002_REQUIRE(fvc2002::sensorWindow(kDb, kOther, kVerifyImpression, 120, 25));
        fpemu::FpModuleConfig cfg;
        cfg.rawImageSource = [this](const fpemu::FingerEvent& e, int touch, int w, int h) {
            return source(e, touch, w, h);
        };
        module = std::make_unique<HostModule>(143, cfg);
    }

    // Enrols kEnrolled into `slot` with fresh touches.
    void enrol(size_t slot) {
        std::vector<fpemu::FingerEvent> touches;
        for (int i = 0; i < 40; ++i) touches.push_back(fpemu::good(kEnrolled));
        module->module->presentFingers(touches);
        ASSERT_EQ(module->startEnrol(slot), COSRet::OK);
        size_t reported = 999;
        size_t polls = 0;
        ASSERT_EQ(module->pollEnrol(60, &reported, &polls), COSRet::OK) << "after " << polls << " polls";
        EXPECT_EQ(reported, slot);
        EXPECT_GE(polls, static_cast<size_t>(fvc2002::kSensorType29.touches) - 4);
        module->module->clearFingerEvents();
    }

    // Starts a verification and presents the finger after the finger was off
    // the sensor.
    COSRet verifyOnce(int finger, size_t first, size_t n, size_t capacity, std::vector<_COSAPI_VerifyFPResult>* r,
                      size_t* count) {
        source.verifying = true;
        module->module->presentFingers({fpemu::lifted(), fpemu::good(finger)});
        EXPECT_EQ(module->startVerifyRange(first, n), COSRet::OK);
        EXPECT_EQ(module->pollVerify(capacity, r, count), COSRet::DEV_WAITING);
        HostModule::release(*r);
        return module->pollVerify(capacity, r, count);
    }

    ScratchHostFiles files;
    FvcSource source;
    std::unique_ptr<HostModule> module;
};

TEST_F(MOHFingers, EnrolThenTheSameFingerMatchesAndAnotherDoesNot) {
    enrol(0);
    // The template record and, after the completed enrolment, the decision
    // data are on the host.
    EXPECT_TRUE(std::filesystem::exists(files.templates() + "00000000"));
    ASSERT_TRUE(std::filesystem::exists(files.decisionData("RU528")));
    EXPECT_EQ(std::filesystem::file_size(files.decisionData("RU528")), 64u);
    size_t listed = 0;
    EXPECT_EQ(COSAPI_GetFPList(module->handle, nullptr, nullptr, &listed), COSRet::OK);
    EXPECT_EQ(listed, 1u);

    // Slots 0..4 with only slot 0 on file: the missing files are no
    // candidates.
    std::vector<_COSAPI_VerifyFPResult> results;
    size_t count = 0;
    module->module->clearCommands();
    ASSERT_EQ(verifyOnce(kEnrolled, 0, 5, 2, &results, &count), COSRet::OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(results[0].record.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(results[0].record.index, 0u);
    EXPECT_GT(results[0].score, 0) << "the real score is reported";
    EXPECT_EQ(module->codes().back(), 0xF2) << "a finished verification stops the capture";
    HostModule::release(results);

    EXPECT_EQ(verifyOnce(kOther, 0, 1, 1, &results, &count), COSRet::DEV_FP_COMMON_ERROR);
    HostModule::release(results);
}

TEST_F(MOHFingers, MoreMatchesThanRoomFillTheRoomAndCountThemAll) {
    enrol(0);
    // The same template under a second slot.
    std::filesystem::copy_file(files.templates() + "00000000", files.templates() + "00000001");
    std::vector<_COSAPI_VerifyFPResult> results;
    size_t count = 0;
    module->module->clearCommands();
    ASSERT_EQ(verifyOnce(kEnrolled, 0, 2, 1, &results, &count), COSRet::OK) << "the match stands";
    EXPECT_EQ(count, 2u) << "every match is counted";
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].record.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(results[0].record.index, 0u);
    EXPECT_GT(results[0].score, 0);
    EXPECT_EQ(module->codes().back(), 0xF2) << "the verification is over";
    HostModule::release(results);

    ASSERT_EQ(verifyOnce(kEnrolled, 0, 2, 2, &results, &count), COSRet::OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(results[0].record.index, 0u);
    EXPECT_EQ(results[1].record.index, 1u);
    HostModule::release(results);
}

TEST_F(MOHFingers, AFingerAlreadyOnTheSensorMustBeLiftedFirst) {
    enrol(2);
    source.verifying = true;
    module->module->presentFingers({fpemu::good(kEnrolled), fpemu::lifted(), fpemu::good(kEnrolled)});
    ASSERT_EQ(module->startVerifyRange(2, 1), COSRet::OK);
    std::vector<_COSAPI_VerifyFPResult> results;
    size_t count = 0;
    // The image of the resting finger is discarded; "no image" follows;
    // then the new touch counts.
    EXPECT_EQ(module->pollVerify(1, &results, &count), COSRet::DEV_WAITING);
    EXPECT_EQ(module->pollVerify(1, &results, &count), COSRet::DEV_WAITING);
    EXPECT_EQ(module->pollVerify(1, &results, &count), COSRet::OK);
    EXPECT_EQ(results[0].record.index, 2u);
    HostModule::release(results);
}

TEST_F(MOHFingers, ADataRecordCandidateEndsTheFirstImagePoll) {
    enrol(0);
    source.verifying = true;
    _COSAPI_FPRecord list[2];
    COSAPI_InitFPRecord_Index(&list[0], 0);
    uint8_t id[4] = {9, 9, 9, 9};
    ASSERT_EQ(COSAPI_InitFPRecord_Data(&list[1], id, sizeof(id)), COSRet::OK);
    _COSAPI_VerifyFPMessage v;
    COSAPI_InitVerifyFPMessage(&v);
    v.mode = COSAPI_VERIFY_MODE_LIST;
    v.list.records = list;
    v.list.count = 2;
    module->module->presentFingers({fpemu::lifted(), fpemu::good(kEnrolled)});
    ASSERT_EQ(COSAPI_VerifyFP(module->handle, nullptr, &v), COSRet::OK);
    COSAPI_FreeFPRecord(&list[1]);  // the object keeps copies
    std::vector<_COSAPI_VerifyFPResult> results;
    size_t count = 0;
    EXPECT_EQ(module->pollVerify(1, &results, &count), COSRet::DEV_WAITING);
    EXPECT_EQ(module->pollVerify(1, &results, &count), COSRet::ARGUMENTBAD);
    HostModule::release(results);
}

}  // namespace
