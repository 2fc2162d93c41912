#pragma once
// Loads the driver the way the biometric-authentication service does, with
// the service's own library: the driver list from a configuration built in
// memory, then the device list through the drivers' discover entry points.
// The feature database lives in a scratch file for the host's lifetime.
#include <biometric_common.h>

#include <cstdint>
#include <string>

#include "ScratchDatabase.h"
#include "TestConfig.h"

namespace vttest {

// The default configuration announcing one USB module by its ids, as a
// service installation for that module would have it.
Json usbModuleDocument(uint16_t vendorId, uint16_t productId);

class LightHost {
public:
    // The host's driver section is named after the driver's short name, which
    // the service looks up to decide whether the driver is enabled.
    explicit LightHost(const std::string& driverName = "vt209",
                       const std::string& driverPath = VT_DRIVER_LIBRARY);
    ~LightHost();

    // bio_driver_list_init: loads and configures every enabled driver.
    // Returns the first driver's record, or null when none configured.
    bio_dev* loadDriver();
    // bio_device_list_init: the drivers whose discover found a device.
    GList* discoverDevices();
    GList* drivers() const { return m_drivers; }
    GList* devices() const { return m_devices; }

    ScratchDatabase& database() { return m_database; }
    const std::string& databasePath() const { return m_database.path(); }
    // Rows of the feature table, for assertions on what the driver stored.
    int featureRowCount() const { return m_database.featureRowCount(); }

    LightHost(const LightHost&) = delete;
    LightHost& operator=(const LightHost&) = delete;

private:
    GKeyFile* m_conf = nullptr;
    GList* m_drivers = nullptr;
    GList* m_devices = nullptr;
    ScratchDatabase m_database;
};

}  // namespace vttest
