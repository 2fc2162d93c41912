/*
 * Runs the module's SM4 and SM2 self-tests and its validity check as module commands through the
 * shared aux-command helper, each after guards() passes. The two self-tests share one command code
 * and differ only in the selector byte. For the validity check, m_check decides whether anything
 * is sent at all and whether a fixed timeout replaces the caller's in a local copy of the context.
 */
#include "TestAPI_FPModule.h"

#include <new>

#include "COSOutput.h"
#include "BaseAPIEx.h"
#include "COSFeature_FPModule.h"
#include "FPModuleAuxCommand.h"

TestAPI_FPModule::TestAPI_FPModule(std::unique_ptr<FPModuleLink> link, DeviceCheck check)
    : m_link(std::move(link)), m_parser(new (std::nothrow) RecvParser_SModule), m_check(check) {}

TestAPI_FPModule::~TestAPI_FPModule() = default;

COSRet TestAPI_FPModule::guards() const { return FPModuleAux_Guards(m_link.get(), m_parser.get()); }

// The serial transport's repeating form where it has one.
COSRet TestAPI_FPModule::run(void* devHandle, const void* devCtx, uint8_t code, const uint8_t* data, size_t length,
                             CmdSet_SModule& in) {
    return FPModuleAux_Command(*m_link, FPModuleAuxSend::Repeating, devHandle, devCtx, code, data, length, in);
}

COSRet TestAPI_FPModule::testSM4(void* devHandle, void* devCtx, uint8_t mode) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    // A non-zero mode selects SM4_TEST_NONZERO_MODE, and zero selects SM4_TEST_ZERO_MODE.
    const uint8_t which = mode != 0 ? SM4_TEST_NONZERO_MODE : SM4_TEST_ZERO_MODE;
    CmdSet_SModule in;
    return run(devHandle, devCtx, CMD_SELF_TEST, &which, 1, in);
}

COSRet TestAPI_FPModule::testSM2(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (outLength == nullptr) return COSRet::ARGUMENTBAD;
    const uint8_t which = SM2_TEST;
    CmdSet_SModule in;
    if ((r = run(devHandle, devCtx, CMD_SELF_TEST, &which, 1, in)) != COSRet::OK) return r;
    return COSOutput_HandOut(in.inData.get(), in.inLen, out, outLength);
}

COSRet TestAPI_FPModule::checkDeviceValid(void* devHandle, void* devCtx) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (m_check.onlyWhenAnnounced) {
        const COSFeature_FPModule* features = m_link->features();
        // A link without a feature set counts as not announcing the check, so the call returns OK
        // without sending.
        if (features == nullptr || !features->deviceCheckSupported) return COSRet::OK;
    }
    CmdSet_SModule in;
    // A zero timeout keeps the caller's context unchanged.
    if (m_check.timeoutMs == 0) return run(devHandle, devCtx, CMD_CHECK_DEVICE, nullptr, 0, in);
    _cosDeviceContext ctx{};
    // The caller's context is copied and only the copy gets the fixed timeout, so the caller's own
    // timeout settings are left as they were.
    if ((r = BaseAPIEx::init_cosctx(static_cast<const _cosDeviceContext*>(devCtx), &ctx)) != COSRet::OK) return r;
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = m_check.timeoutMs;
    return run(devHandle, &ctx, CMD_CHECK_DEVICE, nullptr, 0, in);
}
