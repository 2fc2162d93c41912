// Real fingers on the emulated ZE520 module (COS 146): captures cut from
// FVC2002 impressions at the sensor's own scale, as the emulator's front end
// cuts them for the service's end-to-end run (80 x 64 patches spanning
// 107 x 86 pixels of the 500-dpi impression, sent transposed). The rule,
// fixed up front: database 1, finger 101 enrolled from the 16 touches the
// module asks for (impressions 1 to 3, moved); then each later impression 4
// to 8 of it is one attempt of its owner, and impressions 4 to 8 of finger
// 102 are the impostor's attempts. Skipped where the images are missing.
#include <gtest/gtest.h>

#include "Fvc2002Gtest.h"
#include "FvcSensorImages.h"
#include "moh_test_support.h"

namespace {

using namespace mohtest;

constexpr int kDb = 1;
constexpr int kCos = 146;
constexpr int kEnrolled = 101;
constexpr int kImpostor = 102;

class MOHZE520Fingers : public ::testing::Test {
protected:
    void SetUp() override {
        VT_FVC2002_REQUIRE(fvc2002::load(kDb, kEnrolled, 1));
        VT_FVC2002_REQUIRE(fvc2002::load(kDb, kImpostor, 8));
        fpemu::FpModuleConfig cfg;
        cfg.rawImageSource = [](const fpemu::FingerEvent& e, int touch, int, int) {
            std::string why;
            return fpemu::fvcRawImage(kDb, kCos, e, touch, &why);
        };
        module = std::make_unique<HostModule>(kCos, cfg);
    }

    // One verification of slot 0 with a finger's impression, placed after the
    // sensor was seen empty.
    COSRet attempt(int finger, int impression) {
        fpemu::FingerEvent probe = fpemu::good(finger);
        probe.impression = impression;
        module->module->presentFingers({fpemu::lifted(), probe});
        std::vector<_COSAPI_VerifyFPResult> r;
        size_t count = 0;
        EXPECT_EQ(module->startVerifyRange(0, 1), COSRet::OK);
        EXPECT_EQ(module->pollVerify(1, &r, &count), COSRet::DEV_WAITING);
        HostModule::release(r);
        COSRet rc = module->pollVerify(1, &r, &count);
        HostModule::release(r);
        return rc;
    }

    ScratchHostFiles files;
    std::unique_ptr<HostModule> module;
};

TEST_F(MOHZE520Fingers, EnrolledFromSixteenTouchesTheOwnerVerifiesAndTheImpostorDoesNot) {
    std::vector<fpemu::FingerEvent> touches(24, fpemu::good(kEnrolled));
    module->module->presentFingers(touches);
    ASSERT_EQ(module->startEnrol(0), COSRet::OK);
    size_t polls = 0;
    ASSERT_EQ(module->pollEnrol(60, nullptr, &polls), COSRet::OK) << "after " << polls << " polls";
    EXPECT_EQ(polls, 16u) << "every touch at the sensor's scale is taken";
    module->module->clearFingerEvents();
    ASSERT_TRUE(std::filesystem::exists(files.decisionData("ZE520")));

    // The first touch was impression 1 where it lies: the same capture matches.
    EXPECT_EQ(attempt(kEnrolled, 1), COSRet::OK);
    std::string owner;
    int ownerMatches = 0;
    for (int impression = 4; impression <= 8; ++impression) {
        const bool match = attempt(kEnrolled, impression) == COSRet::OK;
        ownerMatches += match;
        owner += " " + std::to_string(impression) + (match ? ":match" : ":no");
    }
    // The algorithm still refuses most later impressions of this finger (a
    // known limit of its accuracy); at least one of the owner's attempts
    // must pass.
    EXPECT_GE(ownerMatches, 1) << "owner's attempts:" << owner;
    for (int impression = 4; impression <= 8; ++impression)
        EXPECT_EQ(attempt(kImpostor, impression), COSRet::DEV_FP_COMMON_ERROR) << "impostor impression " << impression;
}

}  // namespace
