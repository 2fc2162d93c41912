/*
 * Emulates Linux SCSI devices for tests inside a umockdev testbed. addDevice writes the sysfs
 * records of the host, target and unit, then makes block and generic nodes under /dev whose ioctl
 * handler passes SG_IO requests to the shared Core. handleSgIo resolves the caller's sg_io_hdr and
 * buffers, applies the kernel's checks and any injected failure, logs the request, then runs
 * frontEnd while holding commandMutex. frontEnd answers INQUIRY, TEST UNIT READY and REQUEST SENSE
 * itself and hands every other opcode to the unit's ScsiTarget, keeping the last sense. Handlers
 * hold Core weakly, so an ioctl that arrives after the bed is gone gets ENODEV.
 */
#include "ScsiBed.h"

#include <openssl/crypto.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace scsiemu {

namespace {

// The Linux majors of SCSI disks, SCSI CD-ROMs and SCSI generic devices; each node's dev attribute
// is built from them.
constexpr unsigned kDiskMajor = 8;
constexpr unsigned kCdromMajor = 11;
constexpr unsigned kGenericMajor = 21;
// Longest command block accepted; a cmd_len above this is refused with EINVAL, as the kernel does.
constexpr size_t kMaxCdb = 16;
// Host status of a command the host's layer aborted at its time-out.
constexpr unsigned short kDidTimeOut = 0x03;

// SCSI commands the front end answers itself.
constexpr uint8_t kOpTestUnitReady = 0x00;
constexpr uint8_t kOpRequestSense = 0x03;
constexpr uint8_t kOpInquiry = 0x12;

// Frees the GError so callers only keep the text; a null error yields "unknown error".
std::string takeError(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

// Cuts to n characters, then pads with blanks to exactly n: padded("ab", 4) is "ab  " and
// padded("abcdef", 4) is "abcd", as the fixed-width INQUIRY fields need.
std::string padded(const std::string& s, size_t n) {
    std::string out = s.substr(0, n);
    out.resize(n, ' ');
    return out;
}

struct Hctl {
    unsigned h = 0, c = 0, t = 0, l = 0;
};

// All four unsigned fields must parse, so "2:0:0" throws; text after the fourth number is ignored.
Hctl parseHctl(const std::string& s) {
    Hctl v;
    if (std::sscanf(s.c_str(), "%u:%u:%u:%u", &v.h, &v.c, &v.t, &v.l) != 4) {
        throw std::invalid_argument("scsiemu: not an H:C:T:L name: " + s);
    }
    return v;
}

// "sda", "sdb", ..., "sdz", "sdaa", ...
std::string diskName(unsigned index) {
    // Bijective base 26: the post-decrement makes the next letter count from 'a'. Index 25 gives
    // "sdz"; index 26 inserts 'a', n becomes 1 then 0, inserts 'a' again, giving "sdaa"; index 27
    // gives "sdab".
    std::string suffix;
    unsigned n = index;
    do {
        suffix.insert(suffix.begin(), static_cast<char>('a' + n % 26));
        n = n / 26;
    } while (n-- > 0);
    return "sd" + suffix;
}

}  // namespace

// ---------------------------------------------------------------------------
// State

struct Unit {
    ScsiDeviceSpec spec;
    std::shared_ptr<ScsiTarget> target;
    std::string sysPath;
    std::string blockNode;
    std::string genericNode;
    // Sense of the last command that ended in CHECK CONDITION, empty after any other result;
    // REQUEST SENSE returns it.
    Bytes lastSense;
};

struct Node;

// Derives from enable_shared_from_this so addNode can hand each handler a weak reference, which
// requires Core to be owned by a shared_ptr, as the constructor does.
struct ScsiBed::Core : std::enable_shared_from_this<ScsiBed::Core> {
    UMockdevTestbed* testbed = nullptr;
    std::string root;
    // Guards the state below; never held while a model runs.
    mutable std::mutex mutex;
    // Held through unique_ptr so Unit and Node addresses stay fixed as the vectors grow; nodes and
    // handler bindings point at them.
    std::vector<std::unique_ptr<Unit>> units;
    std::vector<std::unique_ptr<Node>> nodes;
    // Every SG_IO request whose header could be read, including those refused by checks or
    // injected failures.
    std::vector<SgRequest> requests;
    // Host and target sysfs paths already written, so a second unit on the same host or target
    // adds no duplicate record.
    std::vector<std::string> hosts;
    std::vector<std::string> targets;
    // Next index per node kind; they only grow, so names and minors are never reused.
    unsigned nextDisk = 0;
    unsigned nextCdrom = 0;
    unsigned nextGeneric = 0;
    // One command at a time per bed, as one device answers one at a time.
    std::mutex commandMutex;

    void handleIoctl(Node& node, UMockdevIoctlClient* client);
    void handleSgIo(Node& node, UMockdevIoctlClient* client);
    ScsiResult frontEnd(Unit& unit, const ScsiCommand& cmd);
    std::string addNode(Unit& unit, const std::string& parentSys, const std::string& folder, const std::string& name,
                        const std::string& subsystem, unsigned major, unsigned minor, bool block);
    Unit* unitOf(const std::string& hctl) const;
    Node* nodeOf(const std::string& path) const;
};

struct Node {
    std::string path;  // "/dev/sda"
    Unit* unit = nullptr;
    unsigned major = 0;
    unsigned minor = 0;
    bool block = false;
    // How many of the next SG_IO requests that pass validation fail with failErrno instead of
    // reaching the model.
    int failCount = 0;
    int failErrno = 0;
    // The node's reference to its handler, released in the bed's destructor.
    UMockdevIoctlBase* handler = nullptr;
};

}  // namespace scsiemu

// ---------------------------------------------------------------------------
// The GObject ioctl handler of a node. It holds the core weakly: once the bed
// is gone, late calls get ENODEV.

namespace {
// Owned by the handler and deleted when it is finalized; node stays valid as long as Core keeps
// its nodes list.
struct HandlerBinding {
    std::weak_ptr<scsiemu::ScsiBed::Core> core;
    scsiemu::Node* node;
};
}  // namespace

extern "C" {
// GObject instance layout: the parent must come first so the casts between ScsiEmuHandler,
// UMockdevIoctlBase and GObject hold.
typedef struct {
    UMockdevIoctlBase parent;
    HandlerBinding* binding;
} ScsiEmuHandler;

typedef struct {
    UMockdevIoctlBaseClass parent_class;
} ScsiEmuHandlerClass;

G_DEFINE_TYPE(ScsiEmuHandler, scsiemu_handler, UMOCKDEV_TYPE_IOCTL_BASE)

static gboolean scsiemu_handler_handle_ioctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client) {
    // A binding not yet set or a Core already destroyed both end in ENODEV; returning TRUE claims
    // the request either way.
    HandlerBinding* binding = reinterpret_cast<ScsiEmuHandler*>(base)->binding;
    if (auto core = binding ? binding->core.lock() : nullptr) {
        core->handleIoctl(*binding->node, client);
    } else {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
    }
    return TRUE;
}

static void scsiemu_handler_finalize(GObject* object) {
    // Dropping the binding also drops its weak reference to Core.
    delete reinterpret_cast<ScsiEmuHandler*>(object)->binding;
    G_OBJECT_CLASS(scsiemu_handler_parent_class)->finalize(object);
}

static void scsiemu_handler_class_init(ScsiEmuHandlerClass* klass) {
    klass->parent_class.handle_ioctl = scsiemu_handler_handle_ioctl;
    G_OBJECT_CLASS(klass)->finalize = scsiemu_handler_finalize;
}

static void scsiemu_handler_init(ScsiEmuHandler* self) { self->binding = nullptr; }
}

namespace scsiemu {

namespace {

// A resolved pointer of the client's memory, released when it goes.
struct ClientData {
    UMockdevIoctlData* data = nullptr;
    ~ClientData() {
        if (data != nullptr) g_object_unref(data);
    }
    uint8_t* bytes() const { return data != nullptr ? data->data : nullptr; }
};

// Maps the pointer stored at offset inside the parent buffer to length bytes of the caller's
// memory; the error detail is discarded and only success is reported.
bool resolve(UMockdevIoctlData* parent, size_t offset, size_t length, ClientData* out) {
    GError* error = nullptr;
    out->data = umockdev_ioctl_data_resolve(parent, offset, length, &error);
    if (error != nullptr) g_error_free(error);
    return out->data != nullptr;
}

}  // namespace

// SG_IO is the only request served; any other ioctl gets ENOTTY.
void ScsiBed::Core::handleIoctl(Node& node, UMockdevIoctlClient* client) {
    if (umockdev_ioctl_client_get_request(client) == SG_IO) {
        handleSgIo(node, client);
        return;
    }
    // A disk node under the emulation knows nothing else.
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
}

void ScsiBed::Core::handleSgIo(Node& node, UMockdevIoctlClient* client) {
    ClientData hdrData;
    // An unreadable header fails with EFAULT before anything is logged.
    if (!resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(sg_io_hdr_t), &hdrData)) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    auto* hdr = reinterpret_cast<sg_io_hdr_t*>(hdrData.bytes());
    // The record is filled before validation so refused requests appear in requests() too.
    SgRequest record;
    record.node = node.path;
    record.interfaceId = hdr->interface_id;
    record.direction = hdr->dxfer_direction;
    record.cmdLen = hdr->cmd_len;
    record.maxSenseLen = hdr->mx_sb_len;
    record.dataLen = hdr->dxfer_len;
    record.hasData = hdr->dxferp != nullptr;
    record.timeoutMs = hdr->timeout;
    record.flags = hdr->flags;

    // The kernel's own checks of the request, with its error numbers.
    int error = 0;
    // 'S' is the sg version 3 interface id; anything else is refused with ENOSYS.
    if (hdr->interface_id != 'S') {
        error = ENOSYS;
    } else if (hdr->cmd_len == 0 || hdr->cmd_len > kMaxCdb || hdr->cmdp == nullptr) {
        // A null command pointer gives EFAULT even when cmd_len is also out of range.
        error = hdr->cmdp == nullptr ? EFAULT : EINVAL;
    } else if (hdr->iovec_count != 0) {
        error = EINVAL;  // the emulation takes flat buffers only
    }
    ClientData cmdData;
    ClientData xfer;
    ClientData senseData;
    // Each pointer is resolved through its field offset in the already resolved header.
    if (error == 0 && !resolve(hdrData.data, offsetof(sg_io_hdr_t, cmdp), hdr->cmd_len, &cmdData)) error = EFAULT;
    // A length with a null buffer, or a buffer with zero length, transfers nothing.
    const bool withData = hdr->dxfer_len != 0 && hdr->dxferp != nullptr;
    if (error == 0 && withData && !resolve(hdrData.data, offsetof(sg_io_hdr_t, dxferp), hdr->dxfer_len, &xfer)) {
        error = EFAULT;
    }
    if (error == 0 && hdr->mx_sb_len != 0 && hdr->sbp != nullptr &&
        !resolve(hdrData.data, offsetof(sg_io_hdr_t, sbp), hdr->mx_sb_len, &senseData)) {
        error = EFAULT;
    }
    if (error == 0) record.cdb.assign(cmdData.bytes(), cmdData.bytes() + hdr->cmd_len);
    const Direction direction = static_cast<Direction>(hdr->dxfer_direction);
    // Only data going to the device is copied into the log; read buffers are filled later.
    if (error == 0 && withData && direction == Direction::ToDevice) {
        record.dataOut.assign(xfer.bytes(), xfer.bytes() + hdr->dxfer_len);
    }

    {
        // The request is logged before an injected failure is applied, and injection only consumes
        // a count when the kernel checks passed.
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(record);
        if (error == 0 && node.failCount > 0) {
            --node.failCount;
            error = node.failErrno;
        }
    }
    if (error != 0) {
        umockdev_ioctl_client_complete(client, -1, error);
        return;
    }

    ScsiCommand cmd;
    cmd.cdb = record.cdb;
    cmd.direction = direction;
    cmd.dataOut = record.dataOut;
    // Zero capacity for writes or when no buffer was given, so the model returns no data.
    cmd.dataInCapacity = withData && direction != Direction::ToDevice ? hdr->dxfer_len : 0;
    cmd.timeoutMs = hdr->timeout;

    ScsiResult result;
    {
        // Serializes commands across all nodes of the bed while keeping Core::mutex free for
        // accessors during the model's run.
        std::lock_guard<std::mutex> serial(commandMutex);
        result = frontEnd(*node.unit, cmd);
        // Models run on umockdev's worker thread, which is never joined:
        // what OpenSSL keeps for this thread goes now.
        OPENSSL_thread_stop();
    }

    hdr->status = 0;
    hdr->masked_status = 0;
    hdr->msg_status = 0;
    hdr->sb_len_wr = 0;
    hdr->host_status = 0;
    hdr->driver_status = 0;
    // resid starts at the full length so a timed-out command reports nothing transferred.
    hdr->resid = static_cast<int>(hdr->dxfer_len);
    hdr->duration = result.delayMs;
    hdr->info = 0;
    // A timeout of zero is treated as 60 s. With delayMs 70000 and timeout 0 the thread sleeps
    // 60000 ms and the header reports host status 0x03 with duration 60000.
    const uint32_t timeout = hdr->timeout == 0 ? 60000u : hdr->timeout;
    if (result.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(result.delayMs, timeout)));
    if (result.delayMs > timeout) {
        // The host's layer gave up on the command: nothing was transferred.
        hdr->host_status = kDidTimeOut;
        hdr->duration = timeout;
        hdr->info = SG_INFO_CHECK;
    } else {
        if (withData && direction != Direction::ToDevice) {
            // Short replies leave a residue: a 36-byte buffer receiving 20 bytes gets resid 16.
            const size_t n = std::min<size_t>(result.dataIn.size(), hdr->dxfer_len);
            if (n != 0) std::memcpy(xfer.bytes(), result.dataIn.data(), n);
            hdr->resid = static_cast<int>(hdr->dxfer_len - n);
        } else if (direction == Direction::ToDevice) {
            hdr->resid = 0;
        }
        hdr->status = result.status;
        // masked_status is the status shifted right by one, so CHECK CONDITION 0x02 becomes 0x01.
        hdr->masked_status = static_cast<unsigned char>((result.status >> 1) & 0x7F);
        if (result.status != kStatusGood) hdr->info = SG_INFO_CHECK;
        // Sense is copied only when the caller supplied a sense buffer, truncated to mx_sb_len.
        if (!result.sense.empty() && senseData.data != nullptr) {
            const size_t n = std::min<size_t>(result.sense.size(), hdr->mx_sb_len);
            std::memcpy(senseData.bytes(), result.sense.data(), n);
            hdr->sb_len_wr = static_cast<unsigned char>(n);
        }
    }
    // The ioctl itself succeeds even for SCSI errors and timeouts; the outcome lives in the header
    // fields.
    umockdev_ioctl_client_complete(client, 0, 0);
}

ScsiResult ScsiBed::Core::frontEnd(Unit& unit, const ScsiCommand& cmd) {
    ScsiResult result;
    switch (cmd.cdb[0]) {
        case kOpInquiry: {
            // Blocks shorter than six bytes and requests with the EVPD bit set get INVALID FIELD.
            if (cmd.cdb.size() < 6 || (cmd.cdb[1] & 0x01) != 0) {
                result = ScsiResult::check(kSenseIllegalRequest, kAscInvalidField);
                break;
            }
            // Standard INQUIRY data: peripheral type, removable medium, SPC-3,
            // then vendor, product and revision, blank-padded.
            Bytes data(36, 0);
            data[0] = static_cast<uint8_t>(unit.spec.peripheralType & 0x1F);
            // RMB set, version 05 for SPC-3, response format 2, additional length 31 (36 minus the
            // first 5 bytes).
            data[1] = 0x80;
            data[2] = 0x05;
            data[3] = 0x02;
            data[4] = 31;
            const std::string id = padded(unit.spec.vendor, 8) + padded(unit.spec.model, 16) +
                                   padded(unit.spec.revision, 4);
            std::copy(id.begin(), id.end(), data.begin() + 8);
            // Allocation length from bytes 3 and 4: 00 24 returns all 36 bytes, 00 05 returns the
            // first five.
            const size_t allocation = static_cast<size_t>(cmd.cdb[3]) << 8 | cmd.cdb[4];
            data.resize(std::min(data.size(), allocation));
            result = ScsiResult::good(data);
            break;
        }
        case kOpTestUnitReady:
            result = ScsiResult::good();
            break;
        case kOpRequestSense: {
            // With no stored sense a NO SENSE block is returned.
            Bytes sense = unit.lastSense.empty() ? ScsiResult::check(kSenseNoSense, 0).sense : unit.lastSense;
            // A block shorter than five bytes has no allocation length and gets zero sense bytes.
            const size_t allocation = cmd.cdb.size() >= 5 ? cmd.cdb[4] : 0;
            sense.resize(std::min(sense.size(), allocation));
            result = ScsiResult::good(sense);
            break;
        }
        default:
            // A unit registered without a model answers unknown opcodes with INVALID OPCODE.
            result = unit.target ? unit.target->command(cmd) : ScsiResult::check(kSenseIllegalRequest, kAscInvalidOpcode);
            break;
    }
    // Every command except REQUEST SENSE replaces the stored sense, so reading sense twice returns
    // the same block.
    if (cmd.cdb[0] != kOpRequestSense) unit.lastSense = result.status == kStatusCheckCondition ? result.sense : Bytes{};
    return result;
}

// ---------------------------------------------------------------------------
// The testbed

ScsiBed::ScsiBed() : m_core(std::make_shared<Core>()) {
    m_core->testbed = umockdev_testbed_new();
    if (m_core->testbed == nullptr) throw std::runtime_error("scsiemu: cannot create the umockdev testbed");
    // The root is copied and the GLib string freed at once.
    gchar* root = umockdev_testbed_get_root_dir(m_core->testbed);
    m_core->root = root;
    g_free(root);
}

ScsiBed::~ScsiBed() {
    std::vector<UMockdevIoctlBase*> handlers;
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        // Handlers are collected under the lock and released only after the testbed is gone,
        // outside the lock.
        for (auto& node : m_core->nodes) handlers.push_back(node->handler);
    }
    g_object_unref(m_core->testbed);  // removes the testbed folder
    for (UMockdevIoctlBase* h : handlers) g_object_unref(h);
}

const std::string& ScsiBed::rootDir() const { return m_core->root; }

// Linear search; callers hold Core::mutex.
Unit* ScsiBed::Core::unitOf(const std::string& hctl) const {
    for (const auto& u : units) {
        if (u->spec.hctl == hctl) return u.get();
    }
    return nullptr;
}

// Linear search by full /dev path; callers hold Core::mutex.
Node* ScsiBed::Core::nodeOf(const std::string& path) const {
    for (const auto& n : nodes) {
        if (n->path == path) return n.get();
    }
    return nullptr;
}

std::string ScsiBed::Core::addNode(Unit& unit, const std::string& parentSys, const std::string& folder,
                                   const std::string& name, const std::string& subsystem, unsigned major,
                                   unsigned minor, bool block) {
    auto node = std::make_unique<Node>();
    node->path = "/dev/" + name;
    node->unit = &unit;
    node->major = major;
    node->minor = minor;
    node->block = block;
    auto* handler = static_cast<ScsiEmuHandler*>(g_object_new(scsiemu_handler_get_type(), nullptr));
    // The binding takes a weak reference to Core so the handler never keeps the bed's state alive.
    handler->binding = new HandlerBinding{shared_from_this(), node.get()};
    node->handler = reinterpret_cast<UMockdevIoctlBase*>(handler);

    // The handler goes in before the node exists: a node opened in between
    // would keep umockdev's default handler.
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, node->path.c_str(), node->handler, &error)) {
        g_object_unref(node->handler);
        throw std::runtime_error("scsiemu: cannot attach the ioctl handler: " + takeError(error));
    }
    // An empty folder puts the node directly under parentSys, as aliases do.
    const std::string sysPath = parentSys + (folder.empty() ? "" : "/" + folder) + "/" + name;
    // substr(4) drops the leading "/sys" because umockdev records take device paths relative to
    // sysfs.
    std::string record = "P: " + sysPath.substr(4) + "\nN: " + name + "\nE: SUBSYSTEM=" + subsystem +
                         "\nE: DEVNAME=" + node->path + "\n" + (block ? "E: DEVTYPE=disk\n" : "") +
                         "A: dev=" + std::to_string(major) + ":" + std::to_string(minor) + "\n";
    if (!umockdev_testbed_add_from_string(testbed, record.c_str(), &error)) {
        // A failed add undoes the attachment and the handler reference so no half-made node
        // remains.
        umockdev_testbed_detach_ioctl(testbed, node->path.c_str(), nullptr);
        g_object_unref(node->handler);
        throw std::runtime_error("scsiemu: cannot add the node: " + takeError(error));
    }
    // The path is copied before the node is moved into the list.
    const std::string path = node->path;
    {
        std::lock_guard<std::mutex> lock(mutex);
        nodes.push_back(std::move(node));
    }
    return path;
}

std::string ScsiBed::addDevice(const ScsiDeviceSpec& spec, std::shared_ptr<ScsiTarget> target) {
    Core& c = *m_core;
    const Hctl id = parseHctl(spec.hctl);
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // A second unit with the same H:C:T:L is refused.
        if (c.unitOf(spec.hctl) != nullptr) throw std::invalid_argument("scsiemu: unit exists: " + spec.hctl);
    }
    // The unit sits below its USB interface, SCSI host and target, as the
    // usb-storage driver shows a disk.
    const std::string hostName = "host" + std::to_string(id.h);
    const std::string targetName =
        "target" + std::to_string(id.h) + ":" + std::to_string(id.c) + ":" + std::to_string(id.t);
    // For "2:0:0:0" this yields /sys/devices/scsiemu/usb1/1-2/1-2:1.0/host2, with target2:0:0 and
    // then 2:0:0:0 below it.
    const std::string hostSys = "/sys/devices/scsiemu/usb1/1-" + std::to_string(id.h) + "/1-" +
                                std::to_string(id.h) + ":1.0/" + hostName;
    const std::string targetSys = hostSys + "/" + targetName;
    const std::string unitSys = targetSys + "/" + spec.hctl;

    std::string records;
    bool newHost = false;
    bool newTarget = false;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // Host and target records are written only the first time their path is seen.
        newHost = std::find(c.hosts.begin(), c.hosts.end(), hostSys) == c.hosts.end();
        newTarget = std::find(c.targets.begin(), c.targets.end(), targetSys) == c.targets.end();
        if (newHost) c.hosts.push_back(hostSys);
        if (newTarget) c.targets.push_back(targetSys);
    }
    if (newHost) records += "P: " + hostSys.substr(4) + "\nE: SUBSYSTEM=scsi\nE: DEVTYPE=scsi_host\n\n";
    if (newTarget) records += "P: " + targetSys.substr(4) + "\nE: SUBSYSTEM=scsi\nE: DEVTYPE=scsi_target\n\n";
    records += "P: " + unitSys.substr(4) + "\nE: SUBSYSTEM=scsi\nE: DEVTYPE=scsi_device\n\n";
    records += "P: " + unitSys.substr(4) + "/scsi_device/" + spec.hctl + "\nE: SUBSYSTEM=scsi_device\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(c.testbed, records.c_str(), &error)) {
        throw std::runtime_error("scsiemu: cannot add the unit: " + takeError(error));
    }
    // The attributes as the kernel shows them: the INQUIRY fields padded to
    // their width, each with its newline.
    const std::pair<const char*, std::string> attributes[] = {
        {"type", std::to_string(spec.peripheralType) + "\n"},
        {"vendor", padded(spec.vendor, 8) + "\n"},
        {"model", padded(spec.model, 16) + "\n"},
        {"rev", padded(spec.revision, 4) + "\n"},
    };
    // Attributes are set after the unit's record exists so they land in its sysfs folder.
    for (const auto& a : attributes) umockdev_testbed_set_attribute(c.testbed, unitSys.c_str(), a.first, a.second.c_str());

    auto unit = std::make_unique<Unit>();
    unit->spec = spec;
    unit->target = std::move(target);
    unit->sysPath = unitSys;
    Unit& u = *unit;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.units.push_back(std::move(unit));
    }
    if (spec.blockNode) {
        // Peripheral type 5 is an optical drive and gets an sr node; every other type gets an sd
        // name.
        const bool cdrom = spec.peripheralType == 5;
        unsigned index = 0;
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            index = cdrom ? c.nextCdrom++ : c.nextDisk++;
        }
        const std::string name = cdrom ? "sr" + std::to_string(index) : diskName(index);
        // Disk minors step by 16 to leave room for partitions, so the second disk is 8:16; sr
        // minors equal the index.
        u.blockNode = c.addNode(u, unitSys, "block", name, "block", cdrom ? kCdromMajor : kDiskMajor,
                                cdrom ? index : index * 16, true);
    }
    if (spec.genericNode) {
        unsigned index = 0;
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            index = c.nextGeneric++;
        }
        u.genericNode = c.addNode(u, unitSys, "scsi_generic", "sg" + std::to_string(index), "scsi_generic",
                                  kGenericMajor, index, false);
    }
    // The block node when one was made, else the generic node, else an empty string.
    return !u.blockNode.empty() ? u.blockNode : u.genericNode;
}

std::string ScsiBed::blockNode(const std::string& hctl) const {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    const Unit* u = m_core->unitOf(hctl);
    return u != nullptr ? u->blockNode : std::string();
}

std::string ScsiBed::genericNode(const std::string& hctl) const {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    const Unit* u = m_core->unitOf(hctl);
    return u != nullptr ? u->genericNode : std::string();
}

// The alias shares the unit, major and minor, so its commands reach the same model, but it keeps
// its own failure counter.
std::string ScsiBed::addNodeAlias(const std::string& existingNode, const std::string& aliasName) {
    Unit* unit = nullptr;
    unsigned major = 0;
    unsigned minor = 0;
    bool block = false;
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        const Node* n = m_core->nodeOf(existingNode);
        if (n == nullptr) throw std::invalid_argument("scsiemu: no node " + existingNode);
        unit = n->unit;
        major = n->major;
        minor = n->minor;
        block = n->block;
    }
    return m_core->addNode(*unit, "/sys/devices/virtual/scsiemu", "", aliasName, block ? "block" : "scsi_generic",
                           major, minor, block);
}

// Sets both access and modification times of the node under the testbed root, changing a symlink
// itself rather than its target.
void ScsiBed::setNodeTime(const std::string& node, int64_t seconds) {
    const std::string path = m_core->root + node;
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("scsiemu: cannot set the time of " + node);
    }
}

void ScsiBed::makeSysDir(const std::string& path) {
    const std::string full = m_core->root + "/sys/" + path;
    g_mkdir_with_parents(full.c_str(), 0755);
}

// Parent folders are created first; an existing file is overwritten.
void ScsiBed::writeSysFile(const std::string& path, const std::string& content) {
    const std::string full = m_core->root + "/sys/" + path;
    const std::string dir = full.substr(0, full.rfind('/'));
    g_mkdir_with_parents(dir.c_str(), 0755);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("scsiemu: cannot write " + path);
}

void ScsiBed::makeSysLink(const std::string& path, const std::string& target) {
    const std::string full = m_core->root + "/sys/" + path;
    const std::string dir = full.substr(0, full.rfind('/'));
    g_mkdir_with_parents(dir.c_str(), 0755);
    // Fails, and throws, when something already exists at the path.
    if (symlink(target.c_str(), full.c_str()) != 0) throw std::runtime_error("scsiemu: cannot link " + path);
}

// Replaces any previous count; a count of zero stops the injection.
void ScsiBed::failNextIoctls(const std::string& node, int count, int error) {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    Node* n = m_core->nodeOf(node);
    if (n == nullptr) throw std::invalid_argument("scsiemu: no node " + node);
    n->failCount = count;
    n->failErrno = error;
}

// Returns a copy so callers can read it while commands keep arriving.
std::vector<SgRequest> ScsiBed::requests() const {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    return m_core->requests;
}

void ScsiBed::clearRequests() {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    m_core->requests.clear();
}

}  // namespace scsiemu
