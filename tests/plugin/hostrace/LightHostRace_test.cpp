// What the service does on its hot-plug thread (discovery, notification
// texts, detach) while a client opens the module: the first open of a new
// chip, which calibrates it and records that in the configuration, and an
// open that finds the module back at a new address and replaces the
// connection. Run by the ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "FpModuleUsbModel.h"
#include "LightHost.h"
#include "UsbBus.h"

namespace {

std::array<uint8_t, 32> chipId() {
    std::array<uint8_t, 32> id{};
    for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(0x70 + i);
    return id;
}

class LightHostRace : public ::testing::Test {
protected:
    LightHostRace() {
        // The driver stays mapped once loaded, as in the service.
        m_resident = dlopen(VT_DRIVER_LIBRARY, RTLD_NOW | RTLD_NODELETE);
        fpemu::FpModuleConfig cfg;
        cfg.reenumerateDelayMs = 20;
        cfg.chipId = chipId();
        m_module = std::make_shared<fpemu::FpModule>(cfg);
        m_model = std::make_shared<fpemu::FpModuleUsbModel>(m_module);
        vttest::Json doc = vttest::defaultDocument();
        char ids[128];
        std::snprintf(ids, sizeof(ids), R"([{"vid": "%04x", "pid": "%04x", "description": "VT209"}])",
                      m_module->family().vendorId, m_module->family().productId);
        vttest::setMember(doc.get(), "usb_id_table", ids);
        // Discovery's firmware check reads the configuration's log.
        cJSON* entry = vttest::firstElement(doc.get(), "support_cos_types");
        vttest::setMember(entry, "update_firmware_valid", "1");
        vttest::setMember(entry, "loader_cos_types", "[185]");
        m_scratch.write(vttest::print(doc.get()));
        m_device = &m_bus.addDevice(m_model->deviceSpec(), m_model);
    }
    ~LightHostRace() override {
        if (m_resident) dlclose(m_resident);
    }

    void* m_resident = nullptr;
    usbemu::UsbBus m_bus;
    usbemu::EmulatedDevice* m_device = nullptr;
    vttest::ScratchConfig m_scratch;
    std::shared_ptr<fpemu::FpModule> m_module;
    std::shared_ptr<fpemu::FpModuleUsbModel> m_model;
};

TEST_F(LightHostRace, HotplugThreadWhileOpensCalibrateAndReplaceTheConnection) {
    vttest::LightHost host;
    bio_dev* dev = host.loadDriver();
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(host.discoverDevices(), nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread hotplug([&] {
        while (!stop) {
            dev->ops_discover(dev);
            (void)dev->ops_get_notify_mid_mesg(dev);
            dev->ops_detach(dev);
            ++rounds;
        }
    });
    auto afterRounds = [&](int n) {
        const int target = rounds + n;
        while (rounds < target) std::this_thread::yield();
    };
    afterRounds(1);
    const int first = dev->ops_open(dev);
    afterRounds(1);
    // The module comes back at a new address: the next open replaces the
    // connection.
    m_device->unplug();
    m_device->plug();
    const int second = dev->ops_open(dev);
    afterRounds(1);
    stop = true;
    hotplug.join();

    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_NE(dev->bio_priv, nullptr);
    EXPECT_EQ(m_module->calibrations(), 1u);
    EXPECT_NE(m_scratch.read().find("\"calibrate\""), std::string::npos);
}

}  // namespace
