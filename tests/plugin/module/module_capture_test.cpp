// A capture that another caller owns: enrolment and verification are
// refused with a failure result for the service, and the owner's cancel
// frees the capture again.
#include "ModuleFixture.h"

#include <utility>
#include <vector>

using namespace vttest;

namespace {

// Keeps the last status a verification reported and whether it was final.
int recordVerify(int status, uint8_t final, const _COSAPI_VerifyFPResult*, size_t, void* seen) {
    if (seen) *static_cast<std::pair<int, int>*>(seen) = {status, final};
    return 0;
}

TEST_F(ModuleTest, BusyCaptureRefusesEnrolmentAndVerification) {
    fpemu::FpModule& module = plug(chipId(0x21));
    ASSERT_EQ(ops_open(m_dev), 0);
    // A successful operation leaves its result, which a refusal must not
    // let stand.
    bio_set_dev_status(m_dev, 0);
    bio_set_ops_abs_result(m_dev, 200);

    _COSAPI_FPRecord none{};
    ASSERT_EQ(connection()->startVerify(&none, 1, 3, recordVerify, nullptr), COSRet::OK);
    char name[] = "finger";
    EXPECT_EQ(ops_enroll(m_dev, ACTION_START, 424242, 0, name), -1);
    EXPECT_EQ(bio_get_ops_result(m_dev), 202);
    module.clearCommands();
    std::pair<int, int> seen{0, 0};
    EXPECT_EQ(connection()->verify(&none, 1, 3, recordVerify, &seen), COSRet::DEV_STATE_INVALID);
    EXPECT_EQ(seen, (std::pair<int, int>{static_cast<int>(0x8000002Cu), 1}));
    EXPECT_TRUE(module.commands().empty());

    // The owner's cancel frees it: the enrolment now reaches the module.
    EXPECT_EQ(connection()->stopVerify(), COSRet::OK);
    module.clearCommands();
    module.presentFingers(std::vector<fpemu::FingerEvent>(module.config().pressCount, fpemu::good(3)));
    EXPECT_EQ(ops_enroll(m_dev, ACTION_START, 424242, 0, name), 0);
    EXPECT_EQ(bio_get_ops_result(m_dev), 200);
}

}  // namespace
