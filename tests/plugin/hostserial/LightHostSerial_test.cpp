// The driver pointed at a serial module by its configuration ("hw_type"
// "uart", the port in "uart_paths"): the service's own library loads it,
// discovers and opens the emulated match-on-chip module on a serial port,
// and enrols, verifies and deletes a finger.
#include <gtest/gtest.h>

#include <biometric_common.h>
#include <biometric_storage.h>
#include <dlfcn.h>

#include <memory>
#include <set>
#include <string>

#include "FpModuleSerialLine.h"
#include "LightHost.h"
#include "SerialBed.h"

namespace {

constexpr int kUser = 424242;  // no account: the service writes no home file for it
// The COS type the emulated module reports; the same 20 is written as cos_type into the
// configuration's first support_cos_types entry.
constexpr int kSerialCOSType = 20;

class LightHostSerial : public ::testing::Test {
protected:
    // Puts the emulated module behind a port named ttyUSB0 and writes a configuration that selects
    // the uart hardware type, names /dev/ttyUSB0 as its only path at 57600 baud, and sets the
    // matching COS type, all before any host loads the driver.
    LightHostSerial() {
        // The driver stays mapped, as in the service.
        m_resident = dlopen(VT_DRIVER_LIBRARY, RTLD_NOW | RTLD_NODELETE);
        fpemu::FpModuleConfig cfg;
        cfg.cosType = kSerialCOSType;
        cfg.capacity = 200;
        // Four presses per finger, matching the four presentations the enrol test queues.
        cfg.pressCount = 4;
        cfg.pollWaitDelayMs = 3;
        m_module = std::make_shared<fpemu::FpModule>(cfg);
        // The line joins the module to the port added to the bed, which is created with the name
        // and the "pl2303" text.
        m_line = std::make_unique<fpemu::FpModuleSerialLine>(m_bed.addPort({"ttyUSB0", "pl2303"}), m_module);

        vttest::Json doc = vttest::defaultDocument();
        vttest::setMember(doc.get(), "hw_type", R"("uart")");
        vttest::setMember(doc.get(), "uart_paths", R"(["/dev/ttyUSB0"])");
        vttest::setMember(doc.get(), "uart_baudrate", "57600");
        vttest::setMember(vttest::firstElement(doc.get(), "support_cos_types"), "cos_type", "20");
        m_scratch.write(vttest::print(doc.get()));
    }
    ~LightHostSerial() override {
        // The host is destroyed first, while m_resident still keeps the driver library mapped.
        m_host.reset();
        if (m_resident) dlclose(m_resident);
    }

    // Loads the driver, discovers the port and opens it, stopping at the first step that fails.
    void open() {
        m_host = std::make_unique<vttest::LightHost>();
        m_dev = m_host->loadDriver();
        ASSERT_NE(m_dev, nullptr);
        ASSERT_NE(m_host->discoverDevices(), nullptr);
        ASSERT_EQ(m_dev->ops_open(m_dev), 0);
    }
    // The slot numbers that hold templates on the emulated module, taken from the keys of its
    // template map.
    std::set<uint16_t> moduleSlots() const {
        std::set<uint16_t> out;
        for (const auto& entry : m_module->templates()) out.insert(entry.first);
        return out;
    }

    void* m_resident = nullptr;
    serialemu::SerialBed m_bed;
    std::shared_ptr<fpemu::FpModule> m_module;
    std::unique_ptr<fpemu::FpModuleSerialLine> m_line;
    vttest::ScratchConfig m_scratch;
    std::unique_ptr<vttest::LightHost> m_host;
    bio_dev* m_dev = nullptr;
};

}  // namespace

TEST_F(LightHostSerial, TheConfiguredPortIsTheDevice) {
    m_host = std::make_unique<vttest::LightHost>();
    bio_dev* dev = m_host->loadDriver();
    ASSERT_NE(dev, nullptr);
    // The path from uart_paths is copied into the record's serial_info, and discovery reports that
    // one port as one device.
    EXPECT_STREQ(dev->serial_info.path, "/dev/ttyUSB0");
    GList* devices = m_host->discoverDevices();
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(g_list_length(devices), 1u);
}

TEST_F(LightHostSerial, EnrolVerifyAndDelete) {
    open();
    // Empties the module's command log before the enrol.
    m_module->clearCommands();
    // Four good(3) presses serve the enrol; a later good(3) press matches and a good(8) press does
    // not.
    m_module->presentFingers({fpemu::good(3), fpemu::good(3), fpemu::good(3), fpemu::good(3)});
    char name[] = "right thumb";
    ASSERT_EQ(bio_ops_enroll(m_dev, kUser, 0, name), 0);
    EXPECT_EQ(bio_get_ops_result(m_dev), 200);  // enrolled
    // A successful enrol leaves one feature row in the database and one template slot on the
    // module.
    EXPECT_EQ(m_host->featureRowCount(), 1);
    EXPECT_EQ(moduleSlots().size(), 1u);

    m_module->presentFinger(fpemu::good(3));
    EXPECT_EQ(bio_ops_verify(m_dev, kUser, 0), 0);
    EXPECT_EQ(bio_get_ops_result(m_dev), 300);  // matched
    m_module->presentFinger(fpemu::good(8));
    EXPECT_EQ(bio_ops_verify(m_dev, kUser, 0), -1);
    EXPECT_EQ(bio_get_ops_result(m_dev), 301);  // no match

    // Cleaning the user removes both the feature row and the module's slot.
    EXPECT_EQ(bio_ops_clean(m_dev, kUser, 0, 0), 0);
    EXPECT_EQ(bio_get_ops_result(m_dev), 700);  // cleaned
    EXPECT_EQ(m_host->featureRowCount(), 0);
    EXPECT_TRUE(moduleSlots().empty());
}
