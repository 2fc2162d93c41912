/*
 * Builds the USB descriptors of an emulated HID device: hidInterface makes one class-3 interface
 * with a fixed HID class descriptor and only the interrupt endpoints its options enable, and
 * hidDevice puts that interface into a device with the given ids and fixed strings.
 */
#include "HidDeviceSpec.h"

namespace hidemu {

usbemu::InterfaceSpec hidInterface(const HidInterfaceOptions& options) {
    usbemu::InterfaceSpec itf;
    itf.number = options.number;
    itf.interfaceClass = HID_CLASS;
    // bLength 9, HID descriptor, HID 1.11, no country, one report
    // descriptor of 34 bytes.
    itf.classDescriptor = {0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 34, 0x00};
    // Both endpoints take the report size as their packet size, so each interrupt transfer carries
    // one whole report.
    const uint16_t packet = static_cast<uint16_t>(options.reportSize);
    if (options.interruptIn) {
        itf.endpoints.push_back({options.inAddress, usbemu::EndpointType::Interrupt, packet, 1});
    }
    if (options.interruptOut) {
        itf.endpoints.push_back({options.outAddress, usbemu::EndpointType::Interrupt, packet, 1});
    }
    return itf;
}

usbemu::DeviceSpec hidDevice(uint16_t vendorId, uint16_t productId, const HidInterfaceOptions& options) {
    usbemu::DeviceSpec spec;
    spec.vendorId = vendorId;
    spec.productId = productId;
    spec.manufacturer = "Veltrane";
    spec.product = "HID Key";
    spec.serial = "HID0001";
    spec.interfaces.push_back(hidInterface(options));
    return spec;
}

}  // namespace hidemu
