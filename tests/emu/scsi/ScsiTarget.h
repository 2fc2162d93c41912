#pragma once
// The contract between the emulated SCSI layer and a device model.
//
// The front end (ScsiBed) answers the kernel's SG_IO pass-through on a
// device's nodes: it takes the request apart, answers INQUIRY, TEST UNIT
// READY and REQUEST SENSE itself, as a disk's SCSI layer does, and hands every
// other command to the device's model. Models speak the device side of their
// command protocol (vendor commands inside WRITE BUFFER and READ BUFFER, the
// module's own vendor command blocks) and know nothing of SG_IO or sysfs.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace scsiemu {

using Bytes = std::vector<uint8_t>;

// SCSI status bytes.
inline constexpr uint8_t kStatusGood = 0x00;
inline constexpr uint8_t kStatusCheckCondition = 0x02;
inline constexpr uint8_t kStatusBusy = 0x08;

// Sense keys and additional sense codes the models use.
inline constexpr uint8_t kSenseNoSense = 0x00;
inline constexpr uint8_t kSenseMediumError = 0x03;
inline constexpr uint8_t kSenseHardwareError = 0x04;
inline constexpr uint8_t kSenseIllegalRequest = 0x05;
inline constexpr uint8_t kAscInvalidOpcode = 0x20;
inline constexpr uint8_t kAscInvalidField = 0x24;

// The data direction of a request, as SG_IO names it.
enum class Direction : int { None = -1, ToDevice = -2, FromDevice = -3, Both = -4 };

// One command as the model receives it.
struct ScsiCommand {
    Bytes cdb;
    Direction direction = Direction::None;
    Bytes dataOut;          // the bytes the host sends (ToDevice)
    size_t dataInCapacity;  // the room of the host's buffer (FromDevice)
    uint32_t timeoutMs;     // the request's time-out
};

// A model's answer.
struct ScsiResult {
    uint8_t status = kStatusGood;
    Bytes sense;   // fixed-format sense data with a CHECK CONDITION
    Bytes dataIn;  // the bytes the device returns; at most the host's room is taken
    // The device answers this many milliseconds late. Past the request's
    // time-out the host's layer aborts the command (host status DID_TIME_OUT).
    uint32_t delayMs = 0;

    static ScsiResult good(Bytes data = {}) {
        ScsiResult r;
        r.dataIn = std::move(data);
        return r;
    }
    // CHECK CONDITION with fixed-format sense data.
    static ScsiResult check(uint8_t senseKey, uint8_t asc, uint8_t ascq = 0) {
        ScsiResult r;
        r.status = kStatusCheckCondition;
        r.sense = Bytes(18, 0);
        r.sense[0] = 0x70;
        r.sense[2] = senseKey;
        r.sense[7] = 10;
        r.sense[12] = asc;
        r.sense[13] = ascq;
        return r;
    }
};

// The device behind a logical unit. Commands arrive one at a time, on the
// emulation's worker thread; a model may block there (the host waits on its
// SG_IO as on a slow device).
class ScsiTarget {
public:
    virtual ~ScsiTarget() = default;
    virtual ScsiResult command(const ScsiCommand& cmd) = 0;
};

}  // namespace scsiemu
