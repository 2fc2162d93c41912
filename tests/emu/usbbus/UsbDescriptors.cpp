/*
 * Builds the byte images of a device's standard USB descriptors from a DeviceSpec: the device
 * descriptor, one configuration descriptor followed by each interface's descriptor, class bytes
 * and endpoint descriptors, and string descriptors. The constructor registers the strings first so
 * that their indexes can be written into the other descriptors. sysfsBlob joins the device and
 * configuration images, and getDescriptor answers a GET_DESCRIPTOR request by type and index, cut
 * to the requested length. A spec that cannot be encoded throws std::invalid_argument.
 */
#include "UsbDescriptors.h"

#include <set>
#include <stdexcept>

namespace usbemu {
namespace {

constexpr uint8_t kTypeDevice = 1;
constexpr uint8_t kTypeConfiguration = 2;
constexpr uint8_t kTypeString = 3;
constexpr uint8_t kTypeInterface = 4;
constexpr uint8_t kTypeEndpoint = 5;

// Low byte first: 0x0200 becomes 00 02.
void putLe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

UsbDescriptors::UsbDescriptors(const DeviceSpec& spec) {
    // String indexes count from 1 in order of addition and an empty text gets 0, so with an empty
    // manufacturer the product string gets index 1.
    const uint8_t iManufacturer = addString(spec.manufacturer);
    const uint8_t iProduct = addString(spec.product);
    const uint8_t iSerial = addString(spec.serial);

    m_device = {18, kTypeDevice};
    putLe16(m_device, 0x0200);  // bcdUSB
    m_device.insert(m_device.end(), {0x00, 0x00, 0x00, kMaxPacketSize0});  // class per interface
    putLe16(m_device, spec.vendorId);
    putLe16(m_device, spec.productId);
    putLe16(m_device, spec.bcdDevice);
    // The last byte declares a single configuration.
    m_device.insert(m_device.end(), {iManufacturer, iProduct, iSerial, 1});

    std::set<uint8_t> numbers;
    std::vector<uint8_t> body;
    for (const InterfaceSpec& itf : spec.interfaces) {
        // A set counts interface numbers, so alternate settings that share a number count once
        // toward the configuration's interface count.
        numbers.insert(itf.number);
        if (itf.endpoints.size() > 30) throw std::invalid_argument("too many endpoints on one interface");
        body.insert(body.end(), {9, kTypeInterface, itf.number, itf.alternateSetting,
                                 static_cast<uint8_t>(itf.endpoints.size()), itf.interfaceClass,
                                 itf.interfaceSubClass, itf.interfaceProtocol, addString(itf.name)});
        body.insert(body.end(), itf.classDescriptor.begin(), itf.classDescriptor.end());
        for (const EndpointSpec& ep : itf.endpoints) {
            body.insert(body.end(), {7, kTypeEndpoint, ep.address, static_cast<uint8_t>(ep.type)});
            putLe16(body, ep.maxPacketSize);
            body.push_back(ep.interval);
        }
    }
    if (numbers.size() > 32) throw std::invalid_argument("too many interfaces");
    m_numInterfaces = static_cast<uint8_t>(numbers.size());
    // The total covers the 9-byte header and every interface block, and must fit the 16-bit
    // total-length field.
    const size_t total = 9 + body.size();
    if (total > 0xFFFF) throw std::invalid_argument("configuration descriptor too long");

    m_configuration = {9, kTypeConfiguration};
    putLe16(m_configuration, static_cast<uint16_t>(total));
    // Bus powered, 100 mA.
    m_configuration.insert(m_configuration.end(), {m_numInterfaces, kConfigurationValue, 0, 0x80, 50});
    m_configuration.insert(m_configuration.end(), body.begin(), body.end());
}

uint8_t UsbDescriptors::addString(const std::string& text) {
    if (text.empty()) return 0;
    // 126 characters give 2 + 252 = 254 bytes, which still fits the one-byte length field.
    if (text.size() > 126) throw std::invalid_argument("USB string longer than 126 characters");
    if (m_strings.size() >= 254) throw std::invalid_argument("too many USB strings");
    m_strings.push_back(text);
    return static_cast<uint8_t>(m_strings.size());
}

std::vector<uint8_t> UsbDescriptors::sysfsBlob() const {
    std::vector<uint8_t> blob = m_device;
    blob.insert(blob.end(), m_configuration.begin(), m_configuration.end());
    return blob;
}

std::optional<std::vector<uint8_t>> UsbDescriptors::string(uint8_t index) const {
    if (index == 0) {
        // Index 0 is the language table, offered only when the device has strings.
        if (m_strings.empty()) return std::nullopt;
        std::vector<uint8_t> table{4, kTypeString};
        putLe16(table, kLanguageEnglishUs);
        return table;
    }
    if (index > m_strings.size()) return std::nullopt;
    // UTF-16LE of the (ASCII) text.
    const std::string& text = m_strings[index - 1];
    std::vector<uint8_t> out{static_cast<uint8_t>(2 + 2 * text.size()), kTypeString};
    // Each byte becomes one 16-bit unit: "AB" gives 06 03 41 00 42 00.
    for (char c : text) putLe16(out, static_cast<uint8_t>(c));
    return out;
}

std::optional<std::vector<uint8_t>> UsbDescriptors::getDescriptor(uint16_t value, uint16_t length) const {
    const uint8_t type = static_cast<uint8_t>(value >> 8);
    const uint8_t index = static_cast<uint8_t>(value & 0xFF);
    std::optional<std::vector<uint8_t>> out;
    // Device and configuration answer only index 0, and other types give nullopt.
    if (type == kTypeDevice && index == 0) {
        out = m_device;
    } else if (type == kTypeConfiguration && index == 0) {
        out = m_configuration;
    } else if (type == kTypeString) {
        out = string(index);
    }
    // A host that asks for 9 bytes of the configuration gets the header alone, from which it
    // learns the total length.
    if (out && out->size() > length) out->resize(length);
    return out;
}

}  // namespace usbemu
