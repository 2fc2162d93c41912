#pragma once
// A USB mass-storage device that speaks the Bulk-Only Transport, from the
// device's side, for the emulated USB bus.
//
// The device waits for a 31-byte Command Block Wrapper on its bulk OUT
// endpoint ("USBC", tag, data length, flags, LUN, CDB length, 16 CDB bytes,
// all little-endian). For a command with data to the device it then takes
// the announced number of bytes from bulk OUT; for data from the device it
// queues the handler's data on bulk IN. Either way a 13-byte Command Status
// Wrapper ("USBS", the command's tag, the residue, the status) follows on
// bulk IN. What a command means is left to a handler.
//
// A wrapper of the wrong size or signature is counted and ignored, as is any
// OUT transfer that arrives while the device expects none.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "UsbDeviceModel.h"

namespace bulkonlyemu {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t BULK_OUT = 0x02;
constexpr uint8_t BULK_IN = 0x81;

// One command as the device read it.
struct Command {
    Bytes wrapper;  // the 31 bytes as they came
    uint32_t tag = 0;
    uint32_t dataLength = 0;
    uint8_t flags = 0;
    uint8_t lun = 0;
    Bytes cdb;       // bCBWCBLength bytes
    Bytes dataOut;   // the data phase to the device
};

// What the device answers.
struct Response {
    uint8_t status = 0;  // 0 passed, 1 failed, 2 phase error
    Bytes dataIn;        // data to the host; padded or cut to the length asked for
};

// Changes to the next answer only.
struct Faults {
    bool foreignTag = false;      // the status carries the command's tag + 1
    bool badSignature = false;    // the status starts "USBX"
    bool shortStatus = false;     // the status wrapper is 12 bytes long
    size_t shortData = 0;         // this many data bytes fewer than asked for
    bool dataWithStatus = false;  // data and status go in one transfer
};

// A Bulk-Only interface (class 8, subclass 6, protocol 0x50) with bulk OUT
// 0x02 and bulk IN 0x81.
usbemu::DeviceSpec bulkOnlySpec(uint16_t vendorId, uint16_t productId, uint8_t interfaceNumber = 0);

class BulkOnlyDevice : public usbemu::UsbDeviceModel {
public:
    using Handler = std::function<Response(const Command&)>;

    explicit BulkOnlyDevice(Handler handler);

    void attached(usbemu::UsbDeviceLink& link) override;
    void onOut(uint8_t endpoint, const Bytes& data) override;

    void setNextFaults(const Faults& faults);
    void setHandler(Handler handler);

    // Commands completed so far, with their data phases.
    std::vector<Command> commands() const;
    // Waits until `count` commands have been answered.
    bool waitForCommands(size_t count) const;
    // Wrappers the device refused (size or signature).
    size_t badWrappers() const;

private:
    void answer(const Command& command);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    Handler m_handler;
    usbemu::UsbDeviceLink* m_link = nullptr;
    Faults m_faults;
    bool m_inDataOut = false;
    Command m_current;
    std::vector<Command> m_done;
    size_t m_badWrappers = 0;
};

}  // namespace bulkonlyemu
