// A capture that another caller owns: enrolment and verification are
// refused with a failure result for the service, and the owner's cancel
// frees the capture again.
#include "ModuleFixture.h"

#include <new>
#include <utility>
#include <vector>

using namespace vttest;

namespace {

// The next non-throwing array allocation of this many bytes on this thread
// fails, as when memory runs out.
thread_local size_t t_failArrayOfSize = 0;

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (size != 0 && size == t_failArrayOfSize) {
        t_failArrayOfSize = 0;
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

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

namespace {

// A verification that cannot even build its request still stops the module's
// capture, as every failed verification does, and reports its failure.
TEST_F(ModuleTest, VerificationWithoutMemoryForItsRequestStillAborts) {
    fpemu::FpModule& module = plug(chipId(0x31), {{3, {3}}});
    storeFeature(kUser, 0, 3, chipId(0x31));
    ASSERT_EQ(ops_open(m_dev), 0);
    module.clearCommands();
    const _COSAPI_FPRecord candidate = indexRecord(3);
    std::pair<int, int> seen{0, 0};
    t_failArrayOfSize = sizeof(_COSAPI_VerifyFPMessage);
    EXPECT_EQ(connection()->verify(&candidate, 1, 3, recordVerify, &seen), COSRet::HOST_MEMORY);
    t_failArrayOfSize = 0;
    EXPECT_EQ(seen, (std::pair<int, int>{static_cast<int>(cosRaw(COSRet::HOST_MEMORY)), 1}));
    constexpr int kCmdAbort = 0xF2;
    const auto commands = module.commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].code, kCmdAbort);

    // The capture is free again.
    module.presentFinger(fpemu::good(3));
    EXPECT_EQ(connection()->verify(&candidate, 1, 3, recordVerify, &seen), COSRet::OK);
}

}  // namespace
