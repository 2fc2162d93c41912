#pragma once
// Binary USB descriptors of an emulated device, built from its DeviceSpec.
//
// The same bytes serve the sysfs "descriptors" attribute that libusb reads at
// enumeration and the GET_DESCRIPTOR requests a host sends on endpoint 0, so
// both views of a device always agree.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "UsbDeviceModel.h"

namespace usbemu {

// Fixed facts of every emulated device: one configuration, value 1, bus
// powered, high speed.
inline constexpr uint8_t kConfigurationValue = 1;
inline constexpr uint16_t kLanguageEnglishUs = 0x0409;
inline constexpr uint8_t kMaxPacketSize0 = 64;

class UsbDescriptors {
public:
    explicit UsbDescriptors(const DeviceSpec& spec);

    // The 18-byte device descriptor.
    const std::vector<uint8_t>& device() const { return m_device; }
    // The configuration descriptor with its interfaces, class descriptors
    // and endpoints (wTotalLength bytes).
    const std::vector<uint8_t>& configuration() const { return m_configuration; }
    // What sysfs shows as "descriptors": device then configuration.
    std::vector<uint8_t> sysfsBlob() const;
    // String descriptor `index` (0 is the language table); nullopt when the
    // device has no such string.
    std::optional<std::vector<uint8_t>> string(uint8_t index) const;

    // Answers a standard GET_DESCRIPTOR request addressed to the device
    // (wValue = type << 8 | index), cut to wLength as a device does;
    // nullopt stalls the request.
    std::optional<std::vector<uint8_t>> getDescriptor(uint16_t value, uint16_t length) const;

    uint8_t numInterfaces() const { return m_numInterfaces; }

private:
    uint8_t addString(const std::string& text);

    std::vector<uint8_t> m_device;
    std::vector<uint8_t> m_configuration;
    std::vector<std::string> m_strings;  // index 1 upward
    uint8_t m_numInterfaces = 0;
};

}  // namespace usbemu
