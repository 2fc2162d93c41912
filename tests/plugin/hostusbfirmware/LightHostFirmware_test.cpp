// The carried-firmware update as the service meets it: the real service
// library loads the built driver, discovers the emulated module on the
// emulated USB bus and opens it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FpModuleUsbModel.h"
#include "LightHost.h"
#include "UsbBus.h"

namespace {

// A bound on waits for the module, not a pause: a loaded machine may take
// long to write the firmware through the emulated bus.
constexpr auto kWait = std::chrono::seconds(60);
constexpr int kToLoader = 0xFD;

// The notifications the driver sets on the record under watch, in order.
bio_dev* g_watched = nullptr;
std::vector<int>* g_notices = nullptr;

void recordNotice(int, int) {
    if (g_watched == nullptr || g_notices == nullptr) return;
    const int mid = bio_get_notify_mid(g_watched);
    if (g_notices->empty() || g_notices->back() != mid) g_notices->push_back(mid);
}

// A module one patch behind the carried firmware, announced by its USB ids,
// which the driver may update through the loader 185.
class LightHostFirmware : public ::testing::Test {
protected:
    LightHostFirmware() {
        // The driver stays mapped once loaded, as in the service.
        m_resident = dlopen(VT_DRIVER_LIBRARY, RTLD_NOW | RTLD_NODELETE);
        fpemu::FpModuleConfig cfg;
        cfg.reenumerateDelayMs = 20;
        cfg.versionText = "V3.1.68_01|";
        m_module = std::make_shared<fpemu::FpModule>(cfg);
        m_model = std::make_shared<fpemu::FpModuleUsbModel>(m_module);

        vttest::Json doc = vttest::usbModuleDocument(m_module->family().vendorId, m_module->family().productId);
        cJSON* entry = vttest::firstElement(doc.get(), "support_cos_types");
        vttest::setMember(entry, "update_firmware_valid", "1");
        vttest::setMember(entry, "loader_cos_types", "[185]");
        m_scratch.write(vttest::print(doc.get()));
        // The build's stand-in image may go to the emulated module.
        setenv("VTBIO_FIRMWARE_STANDIN_WRITABLE", "1", 1);
        m_bus.addDevice(m_model->deviceSpec(), m_model);
    }
    ~LightHostFirmware() override {
        bio_status_changed_callback = nullptr;
        g_watched = nullptr;
        g_notices = nullptr;
        unsetenv("VTBIO_FIRMWARE_STANDIN_WRITABLE");
        if (m_resident) dlclose(m_resident);
    }
    void watch(bio_dev* dev) {
        g_watched = dev;
        g_notices = &m_notices;
        bio_status_changed_callback = recordNotice;
    }
    bool waitForMode(fpemu::ModuleMode mode) const {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (m_module->mode() != mode) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    void* m_resident = nullptr;
    usbemu::UsbBus m_bus;
    vttest::ScratchConfig m_scratch;
    std::shared_ptr<fpemu::FpModule> m_module;
    std::shared_ptr<fpemu::FpModuleUsbModel> m_model;
    std::vector<int> m_notices;
};

}  // namespace

// The service discovers the module, which the driver switches to its loader;
// the module comes back as its loader, and the service's open writes the
// carried firmware, finds the module again and connects to it. The user is
// shown every step.
TEST_F(LightHostFirmware, DiscoveryAndOpenBringTheModuleToTheCarriedFirmware) {
    vttest::LightHost host;
    bio_dev* dev = host.loadDriver();
    ASSERT_NE(dev, nullptr);
    watch(dev);

    ASSERT_NE(host.discoverDevices(), nullptr);
    ASSERT_TRUE(waitForMode(fpemu::ModuleMode::Loader));
    EXPECT_EQ(m_notices, (std::vector<int>{1095}));
    EXPECT_EQ(m_scratch.read().find("\"update_firmware\""), std::string::npos);

    m_notices.clear();
    ASSERT_EQ(dev->ops_open(dev), 0);
    EXPECT_EQ(bio_get_ops_result(dev), 100);
    EXPECT_EQ(m_module->mode(), fpemu::ModuleMode::Normal);
    EXPECT_EQ(m_module->versionText(), "V3.1.69_01|");
    EXPECT_NE(m_scratch.read().find("\"update_firmware\""), std::string::npos);
    // Writing (with its progress), restarting, updated, then the open's own
    // result.
    ASSERT_GE(m_notices.size(), 4u);
    EXPECT_EQ(std::vector<int>(m_notices.end() - 4, m_notices.end() - 1), (std::vector<int>{1096, 1097, 1098}));

    // The next open keeps the connection, and the module is left alone.
    m_module->clearCommands();
    dev->ops_close(dev);
    ASSERT_EQ(dev->ops_open(dev), 0);
    for (const auto& command : m_module->commands()) EXPECT_NE(command.code, kToLoader);
}

// The service discovers on its hot-plug thread while a client may open the
// module. An open that comes while discovery waits for the updated module to
// restart must wait for the update to end, not find no module (or the loader)
// and fail; it then connects to the updated module.
TEST_F(LightHostFirmware, AnOpenDuringDiscoverysUpdateWaitsForIt) {
    constexpr int kLoaderFinish = 0x33;
    vttest::LightHost host;
    bio_dev* dev = host.loadDriver();
    ASSERT_NE(dev, nullptr);

    ASSERT_NE(host.discoverDevices(), nullptr);
    ASSERT_TRUE(waitForMode(fpemu::ModuleMode::Loader));
    // The updated module stays away for most of the driver's re-plug pause.
    m_module->setReenumerateDelay(700);
    m_module->clearCommands();

    // The second discovery finds the loader and writes the firmware.
    std::thread discovery([&] { host.discoverDevices(); });
    auto finished = [&] {
        for (const auto& command : m_module->commands())
            if (command.code == kLoaderFinish) return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!finished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!finished()) {
        discovery.join();
        FAIL() << "discovery never finished writing the firmware";
    }
    // The module is restarting and discovery waits for it: the client opens.
    const int opened = dev->ops_open(dev);
    discovery.join();

    EXPECT_EQ(opened, 0);
    EXPECT_EQ(bio_get_ops_result(dev), 100);
    EXPECT_EQ(m_module->mode(), fpemu::ModuleMode::Normal);
    EXPECT_EQ(m_module->versionText(), "V3.1.69_01|");
}
