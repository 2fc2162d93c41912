#include "CcidReaderSpec.h"

#include <algorithm>

namespace ccidemu {
namespace {

void putLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> classDescriptor() {
    std::vector<uint8_t> d = {static_cast<uint8_t>(CLASS_DESCRIPTOR_LENGTH), 0x21, 0x10, 0x01,
                              0x00,   // bMaxSlotIndex: one slot
                              0x07};  // 5 V, 3 V and 1.8 V
    putLe32(d, 0x00000003);           // dwProtocols: T=0, T=1
    putLe32(d, 3580);                 // dwDefaultClock, kHz
    putLe32(d, 3580);                 // dwMaximumClock
    d.push_back(0);                   // bNumClockSupported
    putLe32(d, 9600);                 // dwDataRate, bps
    putLe32(d, 344086);               // dwMaxDataRate
    d.push_back(0);                   // bNumDataRatesSupported
    putLe32(d, 254);                  // dwMaxIFSD
    putLe32(d, 0);                    // dwSynchProtocols
    putLe32(d, 0);                    // dwMechanical
    putLe32(d, 0x000204BA);           // dwFeatures: automatic settings, short APDU exchange
    putLe32(d, 271);                  // dwMaxCCIDMessageLength
    d.push_back(0xFF);                // bClassGetResponse: echo the APDU's class
    d.push_back(0xFF);                // bClassEnvelope
    d.push_back(0);                   // wLcdLayout: none
    d.push_back(0);
    d.push_back(0);  // bPINSupport: none
    d.push_back(1);  // bMaxCCIDBusySlots
    return d;
}

usbemu::InterfaceSpec readerInterface(const ReaderInterfaceOptions& options) {
    usbemu::InterfaceSpec itf;
    itf.number = options.number;
    itf.interfaceClass = CCID_CLASS;
    itf.name = options.name;
    std::vector<uint8_t> descriptor = classDescriptor();
    descriptor.resize(std::min(descriptor.size(), options.classDescriptorLength));
    // A shortened descriptor says its own length, as such a reader would.
    if (!descriptor.empty()) descriptor[0] = static_cast<uint8_t>(descriptor.size());
    itf.classDescriptor = descriptor;
    if (options.bulkOut) itf.endpoints.push_back({BULK_OUT, usbemu::EndpointType::Bulk, 64});
    if (options.bulkIn) itf.endpoints.push_back({BULK_IN, usbemu::EndpointType::Bulk, 64});
    if (options.interruptIn) itf.endpoints.push_back({INTERRUPT_IN, usbemu::EndpointType::Interrupt, 8, 16});
    return itf;
}

usbemu::DeviceSpec readerDevice(uint16_t vendorId, uint16_t productId, const ReaderInterfaceOptions& options) {
    usbemu::DeviceSpec spec;
    spec.vendorId = vendorId;
    spec.productId = productId;
    spec.manufacturer = "Veltrane";
    spec.product = "CCID Reader";
    spec.serial = "CCID0001";
    spec.interfaces.push_back(readerInterface(options));
    return spec;
}

}  // namespace ccidemu
