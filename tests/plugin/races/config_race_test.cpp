// The configuration between the service's threads: the first open of a new
// chip records its calibration in the configuration's operation log and
// writes the file, while discovery on the hot-plug thread reads the log (the
// machine's firmware-update flag). Every read and write of the tree holds
// its lock; the ThreadSanitizer build shows any that does not.
#include <atomic>
#include <thread>

#include "ModuleFixture.h"
#include "vtbio_firmware.h"

using namespace vttest;

namespace {

TEST_F(ModuleTest, DiscoveryReadsTheLogWhileTheFirstOpenCalibrates) {
    Json doc = defaultDocument();
    // Discovery's firmware check reads the update flag of this entry.
    setCOSMember(doc, "update_firmware_valid", "1");
    setCOSMember(doc, "loader_cos_types", "[185]");
    configure(doc);
    fpemu::FpModule& module = plug(chipId(0x51));

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    // The hot-plug thread discovers over and over; beside it, the flag check
    // of discovery's firmware check runs without pause. The check logs
    // nothing, so that the logger's own lock does not order it against the
    // calibration's write for the sanitizer: only the configuration's lock
    // may do that.
    std::thread hotplug([&] {
        while (!stop) {
            ops_discover(m_dev);
            ++rounds;
        }
    });
    std::thread flagCheck([&] {
        while (!stop) (void)VTBio_Util_GetUpdateFWFlag();
    });
    // The open starts once discovery runs.
    while (rounds == 0) std::this_thread::yield();
    const int opened = ops_open(m_dev);
    const int before = rounds.load();
    while (rounds < before + 1) std::this_thread::yield();
    stop = true;
    hotplug.join();
    flagCheck.join();

    ASSERT_EQ(opened, 0);
    EXPECT_EQ(module.calibrations(), 1u);
    const std::string file = m_config.read();
    EXPECT_NE(file.find("\"" + upperHex(chipId(0x51)) + "\""), std::string::npos);
    EXPECT_FALSE(VTBio_Util_GetUpdateFWFlag());
}

}  // namespace
