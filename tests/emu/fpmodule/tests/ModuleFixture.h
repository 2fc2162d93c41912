/*
 * Builds an FpModule lazily from cfg on the first call to module(), so a test must change cfg
 * before anything touches the module. send() and status() frame one module command and decode its
 * single reply, and apdu() does the same for an APDU frame. Each stores the raw DeviceResponse in
 * last, so a test can still inspect its transfers and reenumerate request.
 */
#pragma once
// A module with fixed identity values, and the host's half of one exchange.
#include "FpModule.h"
#include "HostSide.h"

#include <gtest/gtest.h>

#include <memory>

class ModuleFixture : public ::testing::Test {
protected:
    // Chip id bytes run 0xC0 to 0xDF and the link IV runs 0x10 to 0x1F, which are the replies
    // FpModule_test expects from 0xFC and 0xB1.
    static fpemu::FpModuleConfig fixedConfig() {
        fpemu::FpModuleConfig cfg;
        std::array<uint8_t, 32> chip{};
        for (size_t i = 0; i < chip.size(); ++i)
            chip[i] = static_cast<uint8_t>(0xC0 + i);
        cfg.chipId = chip;
        cfg.linkIv = std::array<uint8_t, 16>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                             0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
        return cfg;
    }

    // After the first call, later edits to cfg have no effect on this instance.
    fpemu::FpModule& module() {
        if (!module_)
            module_ = std::make_unique<fpemu::FpModule>(cfg);
        return *module_;
    }

    // Sends one module command and reads its one reply frame.
    hostside::ModuleReply send(uint8_t code, const hostside::Bytes& data = {},
                               const hostside::LinkKey* key = nullptr) {
        last = module().onHostData(hostside::moduleFrame(code, data, key));
        // Zero or several transfers count as a test failure and give the sentinel status 0xEE with
        // empty data.
        if (last.transfers.size() != 1) {
            ADD_FAILURE() << "command 0x" << std::hex << int(code) << " gave " << last.transfers.size()
                          << " transfers";
            return {0xEE, {}, false};
        }
        // The same key deciphers an enciphered reply; a reply that cannot be read also yields
        // status 0xEE.
        auto reply = hostside::readModuleReply(last.transfers[0], key);
        return reply ? *reply : hostside::ModuleReply{0xEE, {}, false};
    }

    uint8_t status(uint8_t code, const hostside::Bytes& data = {}, const hostside::LinkKey* key = nullptr) {
        return send(code, data, key).status;
    }

    hostside::ApduReply apdu(const hostside::Bytes& bytes) {
        last = module().onHostData(hostside::apduFrame(bytes));
        if (last.transfers.size() != 1) {
            ADD_FAILURE() << "APDU gave " << last.transfers.size() << " transfers";
            return {};
        }
        auto reply = hostside::readApduReply(last.transfers[0]);
        return reply ? *reply : hostside::ApduReply{};
    }

    // Tests and SetUp overrides change fields here before the module is first built.
    fpemu::FpModuleConfig cfg = fixedConfig();
    fpemu::DeviceResponse last;

private:
    std::unique_ptr<fpemu::FpModule> module_;
};
