// Opening a module through the entry points, as the service does: discovery,
// the connection with its retries, and the product-id check.
#include "ModuleFixture.h"

using namespace vttest;

TEST_F(ModuleTest, DiscoverReportsTheModule) {
    EXPECT_EQ(ops_discover(m_dev), 0);
    plug(chipId(1));
    EXPECT_EQ(ops_discover(m_dev), 1);
}

TEST_F(ModuleTest, ProductIdFilter) {
    plug(chipId(2));
    ASSERT_EQ(ops_open(m_dev), 0);
    const int32_t productId = connection()->getDevFeature().m_product_id;
    DeviceManager::getInstance()->disconnect();

    Json doc = defaultDocument();
    setMember(doc.get(), "support_pids",
                      ("[" + std::to_string(productId + 1) + "]").c_str());
    configure(doc);
    EXPECT_EQ(ops_open(m_dev), -1);
    EXPECT_EQ(connection(), nullptr);
    EXPECT_EQ(bio_get_ops_result(m_dev), 101);

    setMember(doc.get(), "support_pids",
                      ("[1, " + std::to_string(productId) + "]").c_str());
    configure(doc);
    EXPECT_EQ(ops_open(m_dev), 0);
    EXPECT_NE(connection(), nullptr);
}

// Connect failures that a retry can cure are retried, up to five attempts
// after a clean firmware check; each attempt here is one system-parameter
// read (0xA1) that the fault spoils.
TEST_F(ModuleTest, ConnectionRetries) {
    fpemu::FpModule& module = plug(chipId(3));
    auto spoiled = [&module] {
        size_t n = 0;
        for (const fpemu::CommandRecord& c : module.commands()) n += c.fault.has_value();
        return n;
    };
    // A garbled answer, twice, then the module answers.
    module.armFault({fpemu::FaultKind::BadCrc, 2});
    ASSERT_EQ(ops_open(m_dev), 0);
    EXPECT_EQ(spoiled(), 2u);
    DeviceManager::getInstance()->disconnect();

    // A lost answer runs into the time-out, which is retried as well.
    module.clearCommands();
    module.armFault({fpemu::FaultKind::Silence, 1});
    ASSERT_EQ(ops_open(m_dev), 0);
    EXPECT_EQ(spoiled(), 1u);
    DeviceManager::getInstance()->disconnect();

    // A module whose answers never arrive whole is given up after five.
    module.clearCommands();
    module.armFault({fpemu::FaultKind::BadCrc, 1000});
    EXPECT_EQ(ops_open(m_dev), -1);
    EXPECT_EQ(spoiled(), 5u);
    EXPECT_EQ(connection(), nullptr);
    EXPECT_EQ(bio_get_ops_result(m_dev), 101);

    // A refusal that no retry cures ends the attempt at once.
    module.clearFaults();
    module.clearCommands();
    module.armFault({fpemu::FaultKind::Busy, 1000});
    EXPECT_EQ(ops_open(m_dev), -1);
    EXPECT_EQ(spoiled(), 1u);

    module.clearFaults();
    EXPECT_EQ(ops_open(m_dev), 0);
}

// The service opens again while the module still answers: the same
// connection, whose serial is the module's chip id.
TEST_F(ModuleTest, OpenReusesAnAnsweringConnection) {
    const auto id = chipId(0x10);
    plug(id);
    ASSERT_EQ(ops_open(m_dev), 0);
    FingerDevice* device = connection();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(bio_get_ops_result(m_dev), 100);
    EXPECT_EQ(std::memcmp(device->getDevInfo().pbSerialNumber, id.data(), 32), 0);
    m_module->clearCommands();
    ASSERT_EQ(ops_open(m_dev), 0);
    EXPECT_EQ(connection(), device);
    // One probe of the firmware version, nothing else.
    ASSERT_EQ(m_module->commands().size(), 1u);

    // A module that stopped answering is dropped and found anew.
    m_device->unplug(0);
    ASSERT_TRUE(m_device->waitPresent(2, std::chrono::seconds(5)));
    ASSERT_EQ(ops_open(m_dev), 0);
    EXPECT_NE(connection(), nullptr);
}
