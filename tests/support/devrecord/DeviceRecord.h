#pragma once
// A device record as the service hands it to the driver's glue: driver name
// "vt209", fingerprint type, and a module connection that is not connected
// (its serial is all zeros), so that the database and callback glue can run
// without a module.
#include <biometric_common.h>

#include <cstdlib>
#include <memory>

#include "FingerDevice.h"

namespace vttest {

class DeviceRecord {
public:
    explicit DeviceRecord(const char* devicePath = "/dev/bus/usb/001/042");
    ~DeviceRecord();
    DeviceRecord(const DeviceRecord&) = delete;
    DeviceRecord& operator=(const DeviceRecord&) = delete;
    bio_dev* get() const { return m_dev.get(); }
    FingerDevice& connection() const { return *m_device; }
    // The record without its connection, as before the first open.
    void dropConnection();

private:
    struct Free {
        void operator()(bio_dev* dev) const { std::free(dev); }
    };
    char m_name[6] = "vt209";
    std::unique_ptr<bio_dev, Free> m_dev;
    std::shared_ptr<FingerDevice> m_device;
};

}  // namespace vttest
