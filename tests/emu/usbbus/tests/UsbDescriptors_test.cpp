// Descriptor bytes against the layouts of the USB 2.0 standard, written out
// by hand.
#include <gtest/gtest.h>

#include "UsbDescriptors.h"

namespace usbemu {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a device with one interface: number 1, class 0x0B, a 4-byte class descriptor and three
// endpoints, where the fourth value, 16, becomes the interrupt endpoint's bInterval. There is no
// manufacturer or serial, so the product takes string index 1 and the interface name takes index
// 2, as the expected bytes below show.
DeviceSpec ccidReader() {
    DeviceSpec spec;
    spec.vendorId = 0x163C;
    spec.productId = 0x0417;
    spec.bcdDevice = 0x0100;
    spec.product = "Reader";
    InterfaceSpec itf;
    itf.number = 1;
    itf.interfaceClass = 0x0B;
    itf.name = "Smart Card Reader";
    itf.classDescriptor = {4, 0x21, 0x10, 0x01};
    itf.endpoints = {{0x81, EndpointType::Bulk, 64}, {0x02, EndpointType::Bulk, 64}, {0x83, EndpointType::Interrupt, 8, 16}};
    spec.interfaces.push_back(itf);
    return spec;
}

// Multi-byte fields go low byte first. For example, vendorId 0x163C is written as 0x3C, 0x16, and
// bcdDevice 0x0100 as 0x00, 0x01.
TEST(UsbDescriptors, DeviceDescriptorLayout) {
    const UsbDescriptors d(ccidReader());
    const Bytes expected = {18,   1,    0x00, 0x02,  // bLength, DEVICE, bcdUSB 2.00
                            0,    0,    0,    64,    // class per interface, ep0 64 bytes
                            0x3C, 0x16, 0x17, 0x04,  // idVendor, idProduct
                            0x00, 0x01,              // bcdDevice
                            0,    1,    0,    1};    // no manufacturer, product 1, no serial, 1 config
    EXPECT_EQ(expected, d.device());
}

// The alternate setting keeps interface number 1, so bNumInterfaces stays 1. wTotalLength is 9
// (config) + 9 + 4 + 3×7 (setting 0) + 9 + 7 (setting 1) = 59. Because the name was cleared,
// setting 1 gets iInterface 0.
TEST(UsbDescriptors, ConfigurationHoldsInterfacesClassDescriptorsAndEndpoints) {
    DeviceSpec spec = ccidReader();
    InterfaceSpec alt = spec.interfaces[0];
    alt.alternateSetting = 1;
    alt.name.clear();
    alt.classDescriptor.clear();
    alt.endpoints.resize(1);
    spec.interfaces.push_back(alt);
    const UsbDescriptors d(spec);
    const Bytes expected = {
        9, 2, 59, 0, 1, 1, 0, 0x80, 50,            // config: total 59, one interface, value 1, 100 mA
        9, 4, 1, 0, 3, 0x0B, 0, 0, 2,              // interface 1 setting 0, 3 endpoints, string 2
        4, 0x21, 0x10, 0x01,                       // class descriptor as given
        7, 5, 0x81, 2, 64, 0, 0,                   // bulk IN
        7, 5, 0x02, 2, 64, 0, 0,                   // bulk OUT
        7, 5, 0x83, 3, 8, 0, 16,                   // interrupt IN, interval 16
        9, 4, 1, 1, 1, 0x0B, 0, 0, 0,              // interface 1 setting 1, 1 endpoint
        7, 5, 0x81, 2, 64, 0, 0,
    };
    EXPECT_EQ(expected, d.configuration());
    EXPECT_EQ(1, d.numInterfaces());
    // The sysfs blob is the device descriptor followed directly by the full configuration.
    Bytes blob = d.device();
    blob.insert(blob.end(), expected.begin(), expected.end());
    EXPECT_EQ(blob, d.sysfsBlob());
}

// String 0 is the language table holding 0x0409. "Reader" is 6 characters, giving 2 + 6×2 = 14
// bytes. "Smart Card Reader" is 17 characters, giving 2 + 34 = 36 bytes.
TEST(UsbDescriptors, StringsAreUtf16WithAnEnglishLanguageTable) {
    const UsbDescriptors d(ccidReader());
    EXPECT_EQ((Bytes{4, 3, 0x09, 0x04}), d.string(0));
    EXPECT_EQ((Bytes{14, 3, 'R', 0, 'e', 0, 'a', 0, 'd', 0, 'e', 0, 'r', 0}), d.string(1));
    EXPECT_EQ(36u, d.string(2)->size());
    EXPECT_EQ(std::nullopt, d.string(3));
    EXPECT_EQ(std::nullopt, UsbDescriptors(DeviceSpec{}).string(0));  // no strings, no table
}

// The high byte of value is the descriptor type and the low byte is the index. The answer is cut
// to the requested length. A full configuration without the alternate setting is 9 + 9 + 4 + 21 =
// 43 bytes, the language table is 4 bytes, and string 5 does not exist.
TEST(UsbDescriptors, GetDescriptorAnswersAndCutsToTheRequestedLength) {
    const UsbDescriptors d(ccidReader());
    struct Case {
        uint16_t value;
        uint16_t length;
        std::optional<size_t> size;
    };
    const Case cases[] = {
        {0x0100, 64, 18}, {0x0100, 8, 8},  {0x0200, 9, 9},          {0x0200, 255, 43},
        {0x0300, 255, 4}, {0x0301, 2, 2},  {0x0305, 255, std::nullopt},
        {0x0201, 255, std::nullopt},       {0x0600, 10, std::nullopt},  // no second configuration, no qualifier
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto got = d.getDescriptor(c.value, c.length);
        ASSERT_EQ(c.size.has_value(), got.has_value());
        if (c.size) {
            EXPECT_EQ(*c.size, got->size());
        }
    }
}

// A string descriptor's bLength is a single byte, so 127 characters would need 2 + 254 = 256
// bytes. Adding forty more interfaces (numbers 2 to 41) must also throw.
TEST(UsbDescriptors, RefusesWhatDescriptorsCannotHold) {
    DeviceSpec longName = ccidReader();
    longName.product = std::string(127, 'x');
    EXPECT_THROW(UsbDescriptors{longName}, std::invalid_argument);
    DeviceSpec many = ccidReader();
    for (int i = 0; i < 40; i++) {
        InterfaceSpec itf;
        itf.number = static_cast<uint8_t>(i + 2);
        many.interfaces.push_back(itf);
    }
    EXPECT_THROW(UsbDescriptors{many}, std::invalid_argument);
}

}  // namespace
}  // namespace usbemu
