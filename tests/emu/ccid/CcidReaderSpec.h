#pragma once
// The descriptors of a CCID reader: an interface of class 0x0B with its
// 54-byte CCID class descriptor, a bulk OUT, a bulk IN and an interrupt IN
// endpoint.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "UsbDeviceModel.h"

namespace ccidemu {

constexpr uint8_t CCID_CLASS = 0x0B;
constexpr uint8_t BULK_OUT = 0x02;
constexpr uint8_t BULK_IN = 0x81;
constexpr uint8_t INTERRUPT_IN = 0x83;
constexpr size_t CLASS_DESCRIPTOR_LENGTH = 54;

struct ReaderInterfaceOptions {
    uint8_t number = 0;
    std::string name = "Smart Card Reader";  // the interface string; empty: none
    bool bulkIn = true;
    bool bulkOut = true;
    bool interruptIn = true;
    // Bytes of the class descriptor the interface carries: 54, fewer for a
    // reader whose descriptor is cut short, 0 for none.
    size_t classDescriptorLength = CLASS_DESCRIPTOR_LENGTH;
};

// The reader's CCID class descriptor (bLength 0x36, type 0x21, CCID 1.10, one
// slot, T=0 and T=1, short-APDU exchanges, messages of up to 271 bytes).
std::vector<uint8_t> classDescriptor();

usbemu::InterfaceSpec readerInterface(const ReaderInterfaceOptions& options = {});

// A device with one reader interface.
usbemu::DeviceSpec readerDevice(uint16_t vendorId, uint16_t productId, const ReaderInterfaceOptions& options = {});

}  // namespace ccidemu
