// The built driver as the service loads it: dlopen through the service's own
// driver list, configuration, and discovery.
#include <gtest/gtest.h>

#include "LightHost.h"

// Writes the default configuration, has the host load the driver, and checks the record the driver
// fills in: its names, enable flag, API minor version, bus type, a USB id table whose entry after
// the first has vendor 0, and the open and search entry points.
TEST(LightHost, ServiceLoadsAndConfiguresTheDriver) {
    vttest::ScratchConfig scratch;
    scratch.write(vttest::print(vttest::defaultDocument().get()));
    vttest::LightHost host;
    bio_dev* dev = host.loadDriver();
    ASSERT_NE(dev, nullptr);
    // The host's driver list holds exactly the one driver it loaded.
    EXPECT_EQ(g_list_length(host.drivers()), 1u);
    EXPECT_STREQ(dev->device_name, "vt209");
    EXPECT_STREQ(dev->full_name, "Veltrane VT209");
    EXPECT_EQ(dev->enable, 1);
    EXPECT_EQ(dev->drv_api_version.minor, 10);
    EXPECT_EQ(dev->bioinfo.bustype, 5);
    ASSERT_NE(dev->usb_info.id_table, nullptr);
    EXPECT_EQ(dev->usb_info.id_table[0].idVendor, 0x2c0f);
    EXPECT_EQ(dev->usb_info.id_table[1].idVendor, 0);
    EXPECT_NE(dev->ops_open, nullptr);
    EXPECT_NE(dev->ops_search, nullptr);
}

// An empty JSON object as configuration makes loading return no record, so a driver that cannot
// configure itself is left out.
TEST(LightHost, UnconfigurableDriverIsNotListed) {
    vttest::ScratchConfig scratch;
    scratch.write("{}");
    vttest::LightHost host;
    EXPECT_EQ(host.loadDriver(), nullptr);
}

TEST(LightHost, NoModuleMeansNoDevice) {
    vttest::ScratchConfig scratch;
    scratch.write(vttest::print(vttest::defaultDocument().get()));
    vttest::LightHost host;
    ASSERT_NE(host.loadDriver(), nullptr);
    // With a valid configuration but no emulated module on the bus, discovery returns no list and
    // no feature rows exist.
    EXPECT_EQ(host.discoverDevices(), nullptr);
    EXPECT_EQ(host.featureRowCount(), 0);
}

TEST(LightHost, OpenWithoutModuleFailsAndKeepsNoConnection) {
    vttest::ScratchConfig scratch;
    scratch.write(vttest::print(vttest::defaultDocument().get()));
    vttest::LightHost host;
    bio_dev* dev = host.loadDriver();
    ASSERT_NE(dev, nullptr);
    // The open fails with -1 and leaves bio_priv null, so no connection is held.
    EXPECT_EQ(dev->ops_open(dev), -1);
    EXPECT_EQ(dev->bio_priv, nullptr);
    // The service reads the final statuses against the open in progress.
    EXPECT_EQ(dev->ops_result, 101);
    EXPECT_EQ(dev->notify_mid, 101);
    // Detach and stop still run on the record after the failed open, and stop returns 0.
    dev->ops_detach(dev);
    EXPECT_EQ(dev->ops_stop_by_user(dev, 1000), 0);
}
