#pragma once
// The descriptors of a HID device: an interface of class 3 with its HID class
// descriptor and an interrupt IN and an interrupt OUT endpoint whose packets
// are one report long.
#include <cstddef>
#include <cstdint>

#include "UsbDeviceModel.h"

namespace hidemu {

constexpr uint8_t HID_CLASS = 3;
constexpr uint8_t INTERRUPT_IN = 0x81;
constexpr uint8_t INTERRUPT_OUT = 0x02;

struct HidInterfaceOptions {
    uint8_t number = 0;
    size_t reportSize = 64;
    bool interruptIn = true;
    bool interruptOut = true;
    uint8_t inAddress = INTERRUPT_IN;
    uint8_t outAddress = INTERRUPT_OUT;
};

// One HID interface (report descriptor length 34, vendor-defined usage).
usbemu::InterfaceSpec hidInterface(const HidInterfaceOptions& options = {});

// A device with one HID interface.
usbemu::DeviceSpec hidDevice(uint16_t vendorId, uint16_t productId, const HidInterfaceOptions& options = {});

}  // namespace hidemu
