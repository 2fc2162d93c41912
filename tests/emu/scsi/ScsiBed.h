#pragma once
// SCSI devices in an umockdev testbed: each logical unit shows in sysfs as
// the kernel shows a USB disk (its host and target, the H:C:T:L folder under
// /sys/bus/scsi/devices with "type", "vendor", "model" and "rev", and its
// block/, scsi_generic/ and scsi_device/ children with their "dev" numbers),
// with its nodes under /dev, and an ioctl handler on every node that answers
// SG_IO for the unit's device model (ScsiTarget.h).
//
// The program must run under the umockdev preload (usbemu::runUnderPreload
// from main; link `usbemu_main` into the test program), which shows the
// testbed in place of /sys and /dev.
//
//     scsiemu::ScsiBed bed;
//     auto disk = std::make_shared<scsiemu::SectorDiskModel>();
//     std::string node = bed.addDevice({"2:0:0:0"}, disk);   // "/dev/sda"
//     ... the host enumerates and opens node ...
//
// One testbed per process: a ScsiBed may not live beside a UsbBus. Every
// member may be called from any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ScsiTarget.h"

namespace scsiemu {

struct ScsiDeviceSpec {
    std::string hctl = "2:0:0:0";  // host:channel:target:lun
    int peripheralType = 0;        // 0 disk, 5 CD/DVD, 1 tape ...
    std::string vendor = "VTRN";   // INQUIRY vendor; sysfs shows it blank-padded to 8 characters
    std::string model = "Emulated Disk";
    std::string revision = "1.00";
    bool blockNode = true;    // a block/ child with its node (sdX, or srN for type 5)
    bool genericNode = true;  // a scsi_generic/ child with its node (sgN)
};

// One request as the host's SG_IO carried it.
struct SgRequest {
    std::string node;
    int interfaceId = 0;
    int direction = 0;
    unsigned cmdLen = 0;
    unsigned maxSenseLen = 0;
    unsigned dataLen = 0;
    bool hasData = false;  // the request named a data area
    unsigned timeoutMs = 0;
    unsigned flags = 0;
    Bytes cdb;
    Bytes dataOut;
};

class ScsiBed {
public:
    // Creates the testbed. Throws std::runtime_error when umockdev cannot.
    ScsiBed();
    // Releases the testbed and its folder; later calls of a node's handler
    // fail with ENODEV.
    ~ScsiBed();
    ScsiBed(const ScsiBed&) = delete;
    ScsiBed& operator=(const ScsiBed&) = delete;

    // Adds a logical unit served by `target`. Returns its block node
    // ("/dev/sda"), or its generic node when it has no block node, or ""
    // for a unit without nodes.
    std::string addDevice(const ScsiDeviceSpec& spec, std::shared_ptr<ScsiTarget> target);
    // The nodes of a unit added before ("" where it has none).
    std::string blockNode(const std::string& hctl) const;
    std::string genericNode(const std::string& hctl) const;

    // Another node with the numbers of an existing one (as a node made later
    // by hand), served by the same unit. Returns its path.
    std::string addNodeAlias(const std::string& existingNode, const std::string& aliasName);
    // Sets a node's modification time, in seconds since the epoch.
    void setNodeTime(const std::string& node, int64_t seconds);

    // Sysfs content no real unit has. `path` is relative to /sys (e.g.
    // "bus/scsi/devices/9:0:0:0/type"); folders on the way are made.
    void writeSysFile(const std::string& path, const std::string& content);
    void makeSysDir(const std::string& path);
    void makeSysLink(const std::string& path, const std::string& target);

    // Faults of the front end: the next `count` SG_IO calls on the node fail
    // with errno `error` before the model sees them.
    void failNextIoctls(const std::string& node, int count, int error);

    // Every SG_IO request so far, in order.
    std::vector<SgRequest> requests() const;
    void clearRequests();

    // The testbed's folder (what UMOCKDEV_DIR names).
    const std::string& rootDir() const;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

}  // namespace scsiemu
