#include "LightHost.h"

#include <biometric_config.h>
#include <libusb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

// The service library leaks the texts it reads from its configuration while it
// loads drivers; only that is excused. Full stacks are needed to tell it
// apart, as GLib has no frame pointers.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:bio_driver_list_init\n";
}
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace vttest {

Json usbModuleDocument(uint16_t vendorId, uint16_t productId) {
    Json doc = defaultDocument();
    char ids[128];
    std::snprintf(ids, sizeof(ids), R"([{"vid": "%04x", "pid": "%04x", "description": "VT209"}])", vendorId,
                  productId);
    setMember(doc.get(), "usb_id_table", ids);
    return doc;
}

LightHost::LightHost(const std::string& driverName, const std::string& driverPath) {
    m_conf = g_key_file_new();
    g_key_file_set_boolean(m_conf, driverName.c_str(), "Enable", TRUE);
    g_key_file_set_string(m_conf, driverName.c_str(), "Driver", driverPath.c_str());
    bioconf = m_conf;
    libusb_init(nullptr);
}

LightHost::~LightHost() {
    if (m_devices) bio_free_device(m_devices);
    if (m_drivers) bio_free_driver(m_drivers);
    bioconf = nullptr;
    g_key_file_free(m_conf);
    libusb_exit(nullptr);
}

bio_dev* LightHost::loadDriver() {
    m_drivers = bio_driver_list_init();
    return m_drivers ? static_cast<bio_dev*>(m_drivers->data) : nullptr;
}

GList* LightHost::discoverDevices() {
    m_devices = bio_device_list_init(m_drivers);
    return m_devices;
}

}  // namespace vttest
