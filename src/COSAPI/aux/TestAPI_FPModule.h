#pragma once
// The self-tests that every fingerprint-module family answers alike: the
// module's SM4 and SM2 self-tests (command 0xFE) and its validity check
// (command 0x08). The families differ only in the link they are sent on and
// in two details of the validity check, which each family's class sets.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FPModuleLink.h"
#include "RecvParser_SModule.h"
#include "TestAPI.h"

class TestAPI_FPModule : public TestAPI {
public:
    static constexpr uint8_t CMD_SELF_TEST = 0xFE;
    static constexpr uint8_t CMD_CHECK_DEVICE = 0x08;
    static constexpr uint8_t SM2_TEST = 0x00;
    static constexpr uint8_t SM4_TEST_NONZERO_MODE = 0x01;
    static constexpr uint8_t SM4_TEST_ZERO_MODE = 0x02;

    ~TestAPI_FPModule() override;

    COSRet testSM4(void* devHandle, void* devCtx, uint8_t mode) override;
    // The module's reply data, unchanged, under the output rule.
    COSRet testSM2(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength) override;
    COSRet checkDeviceValid(void* devHandle, void* devCtx) override;

protected:
    struct DeviceCheck {
        // Only modules whose feature set announces the check are asked; the
        // others pass without a word sent.
        bool onlyWhenAnnounced;
        // Non-zero: the check waits this long for its reply, whatever the
        // caller's context says.
        uint64_t timeoutMs;
    };

    TestAPI_FPModule(std::unique_ptr<FPModuleLink> link, DeviceCheck check);

private:
    COSRet guards() const;
    COSRet run(void* devHandle, const void* devCtx, uint8_t code, const uint8_t* data, size_t length,
               CmdSet_SModule& in);

    std::unique_ptr<FPModuleLink> m_link;
    std::unique_ptr<RecvParser_SModule> m_parser;
    DeviceCheck m_check;
};
