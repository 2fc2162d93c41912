// The match-on-chip device class through the facade, the USB WBF transport
// and libusb, against the emulated module on the emulated USB bus: the
// connect set-up, device information, selective suspend, and the switch to
// loader mode followed by the module's re-enumeration as its loader.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "COSAPI.h"
#include "FacadeConnection.h"
#include "FpModule.h"
#include "FpModuleUsbModel.h"
#include "UsbBus.h"

namespace devclass {
namespace {

using fpemu::FpModule;
using fpemu::FpModuleConfig;
using fpemu::FpModuleUsbModel;

class ModuleOnBus : public ::testing::Test {
protected:
    ModuleOnBus() {
        FpModuleConfig cfg;
        cfg.reenumerateDelayMs = 20;
        module = std::make_shared<FpModule>(cfg);
        model = std::make_shared<FpModuleUsbModel>(module);
        device = &bus.addDevice(model->deviceSpec(), model);
    }

    // Waits, bounded, until the module is back on the bus at a new address.
    bool replugged(uint8_t oldAddress) const {
        for (int i = 0; i < 500; ++i) {
            if (device->present() && device->address() != oldAddress) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    usbemu::UsbBus bus;
    std::shared_ptr<FpModule> module;
    std::shared_ptr<FpModuleUsbModel> model;
    usbemu::EmulatedDevice* device = nullptr;
};

TEST_F(ModuleOnBus, ConnectsReadsItsInformationAndArmsSelectiveSuspend) {
    const auto modules = listed(194);
    ASSERT_EQ(modules.size(), 1u);
    Connection conn(modules[0]);
    ASSERT_EQ(conn.result, COSRet::OK);
    _COSAPI_DevInfo info;
    ASSERT_EQ(COSAPI_GetDeviceInfo(conn.handle, nullptr, 0x369818, &info), COSRet::OK);
    EXPECT_EQ(std::string(info.versionString), module->config().versionText);
    EXPECT_EQ(info.productId, module->config().productId16);

    module->clearCommands();
    EXPECT_EQ(COSAPI_SetUSBSelectiveSuspend(conn.handle, nullptr, 800), COSRet::OK);
    EXPECT_EQ(COSAPI_SetUSBSelectiveSuspend(conn.handle, nullptr, 800), COSRet::OK);
    EXPECT_TRUE(module->commands().empty());
    // The connection goes on serving, whether the monitor closed the handle
    // in between or not.
    EXPECT_EQ(COSAPI_GetDeviceInfo(conn.handle, nullptr, 0x8, &info), COSRet::OK);
}

TEST_F(ModuleOnBus, TheLoaderSwitchBringsTheModuleBackAsItsLoader) {
    const auto modules = listed(194);
    ASSERT_EQ(modules.size(), 1u);
    const uint8_t address = device->address();
    {
        Connection conn(modules[0]);
        ASSERT_EQ(conn.result, COSRet::OK);
        // The driver's COS type: written, not awaited.
        ASSERT_EQ(COSAPI_FPModule_ToLoader_V2(conn.handle, nullptr, 0, 0), COSRet::OK);
    }
    ASSERT_TRUE(replugged(address));
    EXPECT_EQ(module->mode(), fpemu::ModuleMode::Loader);

    const auto asModule = listed(194);
    ASSERT_EQ(asModule.size(), 1u);
    Connection refused(asModule[0]);
    EXPECT_EQ(refused.result, COSRet::DEV_STATE_INVALID);
    const auto asLoader = listed(185);
    ASSERT_EQ(asLoader.size(), 1u);
    Connection loader(asLoader[0]);
    EXPECT_EQ(loader.result, COSRet::OK);
}

}  // namespace
}  // namespace devclass
