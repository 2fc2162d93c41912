// The service's driver loading, discovery and open, run by the real service
// library against the built driver, with the emulated module on the emulated
// USB bus; also the service's hot-plug thread beside a client's open (these
// tests run in the ThreadSanitizer build too).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <future>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FpModuleUsbModel.h"
#include "LightHost.h"
#include "UsbBus.h"

namespace {

// The driver announces the module's USB ids.
vttest::Json moduleDocument(const fpemu::FpModule& module) {
    return vttest::usbModuleDocument(module.family().vendorId, module.family().productId);
}

constexpr int kUser = 424242;  // no account: the service writes no home file for it

std::array<uint8_t, 32> chipId() {
    std::array<uint8_t, 32> id{};
    for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(0xC0 + i);
    return id;
}

// The sample the driver keeps for a module slot, laid out byte by byte: format
// 1, a zero word, the module's chip id, type 1, length 4, the slot most
// significant byte first, zeros up to 30765 bytes; then Base64.
std::string slotSample(const std::array<uint8_t, 32>& serial, uint32_t slot) {
    std::vector<uint8_t> record(30765, 0);
    record[0] = 1;
    std::memcpy(&record[8], serial.data(), serial.size());
    record[40] = 1;
    record[41] = 4;
    record[45] = static_cast<uint8_t>(slot >> 24);
    record[46] = static_cast<uint8_t>(slot >> 16);
    record[47] = static_cast<uint8_t>(slot >> 8);
    record[48] = static_cast<uint8_t>(slot);
    std::vector<char> text(41021 + 16);
    bio_base64_encode(record.data(), text.data(), static_cast<int>(record.size()));
    return text.data();
}

class LightHostModule : public ::testing::Test {
protected:
    LightHostModule() {
        // The driver stays mapped once loaded, as in the service, which keeps
        // its drivers for its whole life: the USB transport's table of
        // per-path locks lives as long as the library by design, and leak
        // reports name the driver's own frames.
        m_resident = dlopen(VT_DRIVER_LIBRARY, RTLD_NOW | RTLD_NODELETE);
        fpemu::FpModuleConfig cfg;
        cfg.reenumerateDelayMs = 20;
        cfg.chipId = chipId();
        cfg.templates = {{3, {1}}, {5, {2}}};
        m_module = std::make_shared<fpemu::FpModule>(cfg);
        m_model = std::make_shared<fpemu::FpModuleUsbModel>(m_module);
        m_scratch.write(vttest::print(moduleDocument(*m_module).get()));
    }
    ~LightHostModule() override {
        if (m_resident) dlclose(m_resident);
    }
    void plug() { m_device = &m_bus.addDevice(m_model->deviceSpec(), m_model); }

    void* m_resident = nullptr;
    usbemu::UsbBus m_bus;
    usbemu::EmulatedDevice* m_device = nullptr;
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

// The service opens the module: the driver connects, calibrates the new chip,
// and brings the service's database and the module's records into line.
TEST_F(LightHostModule, OpenThroughTheService) {
    plug();
    vttest::LightHost host;
    bio_dev* dev = host.loadDriver();
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(host.discoverDevices(), nullptr);

    char driver[] = "vt209";
    for (const auto& [index, slot] : {std::pair<int, uint32_t>{0, 3}, {1, 7}}) {
        std::string name = "finger" + std::to_string(index);
        std::string sample = slotSample(chipId(), slot);
        feature_info* f = bio_sto_new_feature_info(kUser, BioT_FingerPrint, driver, index, &name[0]);
        f->sample = bio_sto_new_feature_sample(1, &sample[0]);
        sqlite3* db = bio_sto_connect_db();
        ASSERT_EQ(bio_sto_set_feature_info(db, f), 0);
        bio_sto_disconnect_db(db);
        bio_sto_free_feature_info_list(f);
    }

    ASSERT_EQ(dev->ops_open(dev), 0);
    EXPECT_NE(dev->bio_priv, nullptr);
    EXPECT_EQ(bio_get_ops_result(dev), 100);
    EXPECT_EQ(m_module->calibrations(), 1u);
    EXPECT_NE(m_scratch.read().find("\"calibrate\""), std::string::npos);
    // The feature of the empty slot 7 is gone, and so is slot 5, which no
    // feature names.
    EXPECT_EQ(host.featureRowCount(), 1);
    std::set<uint16_t> slots;
    for (const auto& entry : m_module->templates()) slots.insert(entry.first);
    EXPECT_EQ(slots, std::set<uint16_t>{3});

    // Closing keeps the connection for the next open.
    dev->ops_close(dev);
    ASSERT_EQ(dev->ops_open(dev), 0);
    EXPECT_EQ(m_module->calibrations(), 1u);
}

// The module comes back at a new address: the next open finds the old
// connection dead, destroys it and connects anew. The service may ask for the
// notification text, or detach, on another thread meanwhile; the record must
// not point to the destroyed connection then (the address sanitizer showed
// both reading freed memory).
TEST_F(LightHostModule, AskingDuringAnOpenThatReplacesTheConnection) {
    constexpr int kCmdChipId = 0xFC;
    plug();
    vttest::LightHost host;
    bio_dev* dev = host.loadDriver();
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(host.discoverDevices(), nullptr);
    ASSERT_EQ(dev->ops_open(dev), 0);
    void* const first = dev->bio_priv;
    ASSERT_NE(first, nullptr);

    m_device->unplug();
    m_device->plug();
    // The new connection reads the chip id once the old one is gone.
    m_module->holdAnswer(kCmdChipId);
    auto opened = std::async(std::launch::async, [&] { return dev->ops_open(dev); });
    ASSERT_TRUE(m_module->waitAnswerHeld(std::chrono::seconds(60)));
    EXPECT_EQ(dev->bio_priv, nullptr);
    bio_set_notify_abs_mid(dev, 1041);
    EXPECT_STREQ(dev->ops_get_notify_mid_mesg(dev), "请按压传感器");
    dev->ops_detach(dev);
    m_module->releaseAnswer();
    EXPECT_EQ(opened.get(), 0);
    EXPECT_NE(dev->bio_priv, nullptr);
    EXPECT_EQ(bio_get_ops_result(dev), 100);
}

// What the service does on its hot-plug thread (discovery, notification
// texts, detach) while a client opens the module: the first open of a new
// chip, which calibrates it and records that in the configuration, then an
// open that finds the module back at a new address and replaces the
// connection. The ThreadSanitizer build runs it too.
TEST_F(LightHostModule, HotplugThreadWhileOpensCalibrateAndReplaceTheConnection) {
    vttest::Json doc = moduleDocument(*m_module);
    // Discovery's firmware check reads the configuration's log.
    cJSON* entry = vttest::firstElement(doc.get(), "support_cos_types");
    vttest::setMember(entry, "update_firmware_valid", "1");
    vttest::setMember(entry, "loader_cos_types", "[185]");
    m_scratch.write(vttest::print(doc.get()));
    plug();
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
    auto afterARound = [&] {
        const int target = rounds + 1;
        while (rounds < target) std::this_thread::yield();
    };
    afterARound();
    const int first = dev->ops_open(dev);
    afterARound();
    m_device->unplug();
    m_device->plug();
    const int second = dev->ops_open(dev);
    stop = true;
    hotplug.join();

    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_NE(dev->bio_priv, nullptr);
    EXPECT_EQ(m_module->calibrations(), 1u);
    EXPECT_NE(m_scratch.read().find("\"calibrate\""), std::string::npos);
}
