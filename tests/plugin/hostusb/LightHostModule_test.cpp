// The service's driver loading, discovery and open, run by the real service
// library against the built driver, with the emulated module on the emulated
// USB bus.
#include <gtest/gtest.h>

#include <memory>

#include "FpModuleUsbModel.h"
#include "LightHost.h"
#include "UsbBus.h"

namespace {

// The driver announces the module's USB ids.
vttest::Json moduleDocument(const fpemu::FpModule& module) {
    vttest::Json doc = vttest::defaultDocument();
    char ids[128];
    std::snprintf(ids, sizeof(ids), R"([{"vid": "%04x", "pid": "%04x", "description": "VT209"}])",
                  module.family().vendorId, module.family().productId);
    vttest::setMember(doc.get(), "usb_id_table", ids);
    return doc;
}

class LightHostModule : public ::testing::Test {
protected:
    LightHostModule() {
        fpemu::FpModuleConfig cfg;
        cfg.reenumerateDelayMs = 20;
        m_module = std::make_shared<fpemu::FpModule>(cfg);
        m_model = std::make_shared<fpemu::FpModuleUsbModel>(m_module);
        m_scratch.write(vttest::print(moduleDocument(*m_module).get()));
    }
    void plug() { m_bus.addDevice(m_model->deviceSpec(), m_model); }

    usbemu::UsbBus m_bus;
    vttest::ScratchConfig m_scratch;
    std::shared_ptr<fpemu::FpModule> m_module;
    std::shared_ptr<fpemu::FpModuleUsbModel> m_model;
};

}  // namespace

TEST_F(LightHostModule, DiscoveryFindsThePluggedModule) {
    plug();
    vttest::LightHost host;
    bio_dev* dev = host.loadDriver();
    ASSERT_NE(dev, nullptr);
    GList* devices = host.discoverDevices();
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(g_list_length(devices), 1u);
}

TEST_F(LightHostModule, DiscoveryWithoutTheModule) {
    vttest::LightHost host;
    ASSERT_NE(host.loadDriver(), nullptr);
    EXPECT_EQ(host.discoverDevices(), nullptr);
}
