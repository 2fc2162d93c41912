#pragma once
// The contract between the emulated USB bus and a device model.
//
// The bus answers the kernel's usbdevfs calls for a device it holds and hands
// the model what the host writes; the model answers through the link the bus
// gives it. Models speak the device side of their protocol and know nothing of
// usbdevfs or of the host code under test.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace usbemu {

enum class EndpointType : uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

struct EndpointSpec {
    uint8_t address;          // bit 7 set for IN
    EndpointType type;
    uint16_t maxPacketSize;
    uint8_t interval = 0;     // interrupt endpoints
};

struct InterfaceSpec {
    uint8_t number = 0;
    uint8_t interfaceClass = 0xFF;  // vendor specific by default
    uint8_t interfaceSubClass = 0;
    uint8_t interfaceProtocol = 0;
    std::vector<EndpointSpec> endpoints;
    // Class-specific descriptor bytes placed before the endpoints (a HID
    // descriptor, a CCID class descriptor); empty for vendor interfaces.
    std::vector<uint8_t> classDescriptor;
    // Alternate setting of this entry; several entries with one number and
    // different settings describe one interface's alternate settings.
    uint8_t alternateSetting = 0;
    // The interface's string (iInterface); empty for none.
    std::string name;
};

struct DeviceSpec {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t bcdDevice = 0x0100;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::vector<InterfaceSpec> interfaces;
};

// One USB control request (the 8-byte setup packet, decoded).
struct ControlRequest {
    uint8_t requestType;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};

// What a model may do to the bus. Every call is safe from any thread,
// including from inside a model callback.
class UsbDeviceLink {
public:
    virtual ~UsbDeviceLink() = default;
    // Queues bytes for the host's next read on an IN endpoint (bulk or
    // interrupt). One call is one transfer: a host read of at least this
    // size gets exactly these bytes; a shorter read gets the first part and
    // the rest stays queued, as a real device's packets would.
    virtual void queueIn(uint8_t endpoint, std::vector<uint8_t> data) = 0;
    // Drops everything queued on an IN endpoint.
    virtual void clearIn(uint8_t endpoint) = 0;
    // The device leaves the bus; after delayMs it comes back with the given
    // descriptors at a new address (a loader switch, a firmware reboot).
    // A negative delay means it stays away.
    virtual void replug(const DeviceSpec& spec, int delayMs) = 0;
};

class UsbDeviceModel {
public:
    virtual ~UsbDeviceModel() = default;
    // The device was added to the bus (first plug or after a replug); the
    // link stays valid until the model is removed from the bus.
    virtual void attached(UsbDeviceLink& link) { (void)link; }
    // The host completed a write on an OUT endpoint (bulk or interrupt).
    virtual void onOut(uint8_t endpoint, const std::vector<uint8_t>& data) = 0;
    // A control transfer other than the standard requests the bus answers
    // itself. Return the IN data (device-to-host) or an empty vector for an
    // OUT request; std::nullopt stalls the request.
    virtual std::optional<std::vector<uint8_t>> onControl(const ControlRequest& request,
                                                          const std::vector<uint8_t>& outData) {
        (void)request;
        (void)outData;
        return std::nullopt;
    }
    // The host reset the device (USBDEVFS_RESET).
    virtual void onReset() {}
};

}  // namespace usbemu
