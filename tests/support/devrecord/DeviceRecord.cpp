/*
 * Builds a zeroed bio_dev named from the record's own name buffer and attaches a FingerDevice made
 * from an element carrying the device path. The destructor and dropConnection both detach that
 * connection again, so the record never leaves a connection behind.
 */
#include "DeviceRecord.h"

#include <cstring>

#include "vtbio_connection.h"

namespace vttest {

DeviceRecord::DeviceRecord(const char* devicePath)
    : m_dev(static_cast<bio_dev*>(std::calloc(1, sizeof(bio_dev)))) {
    m_dev->device_name = m_name;
    m_dev->bioinfo.biotype = BioT_FingerPrint;
    _COSAPI_ENUM_ELEMENT element{};
    element.cosType = 194;
    // The element is zero-initialised and the copy stops one byte short, so devName always ends in
    // a zero byte, even for an overlong path.
    std::strncpy(element.devName, devicePath, sizeof(element.devName) - 1);
    m_device = std::make_shared<FingerDevice>(&element);
    vtbio_set_connection(m_dev.get(), m_device);
}

DeviceRecord::~DeviceRecord() { vtbio_set_connection(m_dev.get(), nullptr); }

void DeviceRecord::dropConnection() { vtbio_set_connection(m_dev.get(), nullptr); }

}  // namespace vttest
