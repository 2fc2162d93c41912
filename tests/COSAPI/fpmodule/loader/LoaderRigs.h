#pragma once
// The emulated module in one of its loader modes, reached through the facade
// or through a transport made directly on a DeviceIo connection.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "BaseAPIEx_WBFKey.h"
#include "COSAPI.h"
#include "DeviceIo.h"
#include "FacadeConnection.h"
#include "FpModule.h"
#include "FpModuleTestDevice.h"

namespace loadertest {

constexpr auto kWait = std::chrono::seconds(5);

// A module that starts in `mode`, comes back quickly after a restart, and
// takes images without the firmware header unless checkHeader is set.
inline fpemu::FpModuleConfig configIn(fpemu::ModuleMode mode, bool checkHeader) {
    fpemu::FpModuleConfig cfg;
    cfg.initialMode = mode;
    cfg.reenumerateDelayMs = 10;
    cfg.checkImageHeader = checkHeader;
    return cfg;
}

// The module made as cfg says, with a facade connection to it as the COS
// type `cosType` it is listed under.
class EmulatedLoader {
public:
    EmulatedLoader(const fpemu::FpModuleConfig& cfg, _COSAPI_COSTYPE cosType)
        : module(std::make_shared<fpemu::FpModule>(cfg)), device(module) {
        if (!device.registered()) return;
        const auto found = devclass::listed(cosType, device.element().devName);
        if (found.size() == 1) conn.reset(new devclass::Connection(found[0]));
        module->clearCommands();
    }
    bool ready() const { return conn && conn->result == COSRet::OK; }

    std::shared_ptr<fpemu::FpModule> module;
    fpemu::FpModuleTestDevice device;
    std::unique_ptr<devclass::Connection> conn;
};

// A DeviceIo connection to the module and a transport on it with the pause
// of the loader's core, for the class made directly.
class DirectRig : public ::testing::Test {
protected:
    DirectRig(const fpemu::FpModuleConfig& cfg, size_t pauseMs)
        : module(std::make_shared<fpemu::FpModule>(cfg)), device(module), transport(pauseMs) {}

    void SetUp() override {
        ASSERT_TRUE(device.registered());
        const DevEnumElement element = device.element();
        ASSERT_EQ(DeviceIo_Connect_Ex(&element, nullptr, &handle), DevRet::OK);
        module->clearCommands();
    }
    void TearDown() override {
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
    }

    std::shared_ptr<fpemu::FpModule> module;
    fpemu::FpModuleTestDevice device;
    DevHandle* handle = nullptr;
    BaseAPIEx_WBFKey transport;
};

}  // namespace loadertest
