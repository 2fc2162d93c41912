// The kernel's usbdevfs interface of an emulated device node: every ioctl
// libusb issues, answered as the kernel would, with the kernel's error codes.
#include <dirent.h>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "UsbBusCore.h"

namespace usbemu::detail {
namespace {

// A reap that finds nothing waits for the next completed transfer, and is
// answered empty after this pause at the latest: device nodes are plain
// files under umockdev, so libusb's poll never sleeps and it would reap in a
// busy loop while it waits for a transfer (and so would an event loop while
// a handle is merely open). The host's check for more right after a reap
// that took a URB is answered at once, as a real node answers it, so that no
// exchange waits out the pause.
constexpr auto kReapPause = std::chrono::milliseconds(5);

// What usbfs offers on a scatter-gather host controller (any xHCI): libusb
// then submits every bulk transfer as one URB, so one transfer is one model
// callback or one reply, whatever its size.
constexpr uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                   USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_CONNINFO_EX;

// Shown by GETDRIVER while failNextClaims is in force.
constexpr char kBusyDriver[] = "usbemu-busy";
// usbfs itself, as GETDRIVER reports a claimed interface.
constexpr char kUsbfsDriver[] = "usbfs";

// Maps `length` bytes at `offset` inside the caller's ioctl argument into this process through
// umockdev. Any error detail is dropped; callers test the result for null and answer EFAULT.
DataRef resolve(UMockdevIoctlData* parent, size_t offset, size_t length) {
    GError* error = nullptr;
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(parent, offset, length, &error);
    if (error) g_error_free(error);
    return DataRef::adopt(data);
}

// Reinterprets the resolved bytes in place as a T, so fields written through the pointer form the
// record the ioctl hands back to the caller.
template <typename T>
T* as(const DataRef& d) {
    return reinterpret_cast<T*>(d->data);
}

// Little-endian 16-bit read, the layout of setup-packet fields: the bytes {0x34, 0x12} give
// 0x1234.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Both reap variants share parking and the pause timer. They differ in what happens when the pause
// ends empty: REAPURBNDELAY answers EAGAIN, while REAPURB rearms and keeps waiting.
bool isReap(unsigned long request) {
    return request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
}

// Warns once per request code for the whole process. The static mutex guards the set because every
// client's ioctl can reach this function.
void warnUnhandled(unsigned long request) {
    static std::mutex m;
    static std::set<unsigned long> seen;
    std::lock_guard<std::mutex> lock(m);
    if (seen.insert(request).second)
        std::fprintf(stderr, "usbemu: usbdevfs ioctl 0x%lx is not emulated (ENOTTY)\n", request);
}

// The server end of the newest connection to the socket at `path` that no
// client owns yet, duplicated; -1 when there is none. umockdev accepts a
// connection and reports the new client on its worker thread in one go, so
// the newest unowned one is that client's.
int newestConnection(const std::string& path, const std::set<unsigned long>& owned, unsigned long& inode) {
    // Scans this process's open descriptors for sockets, since the socket of a connection is not
    // passed with the client.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int best = -1;
    inode = 0;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // Skips entries that are not plain numbers ("." and "..") and the directory's own
        // descriptor, which is open only for this scan.
        if (*end != '\0' || fd == dirfd(dir)) continue;
        struct stat st {};
        if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        // Sockets already tied to a client are skipped. Only an inode above the best so far
        // replaces it, so among the matches the highest inode wins.
        if (owned.count(st.st_ino) || st.st_ino <= inode) continue;
        sockaddr_un addr{};
        socklen_t len = sizeof addr;
        int listening = 0;
        socklen_t optLen = sizeof listening;
        // Keeps only Unix sockets bound to `path`. The name length comes from `len` minus the
        // family header and is bounded by strnlen, because sun_path need not end in a zero byte.
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
            addr.sun_family != AF_UNIX || len <= offsetof(sockaddr_un, sun_path) ||
            path != std::string(addr.sun_path, strnlen(addr.sun_path, len - offsetof(sockaddr_un, sun_path))))
            continue;
        // The listening socket carries the same name. SO_ACCEPTCONN drops it, so only accepted
        // connections remain.
        if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &optLen) != 0 || listening)
            continue;
        best = static_cast<int>(fd);
        inode = st.st_ino;
    }
    // The duplicate is an independent descriptor: closing it later through UniqueFd leaves the
    // socket umockdev holds open. Close-on-exec keeps it out of child processes.
    const int copy = best >= 0 ? fcntl(best, F_DUPFD_CLOEXEC, 0) : -1;
    closedir(dir);
    return copy;
}

}  // namespace

// Closes the descriptor held before taking the other one, and sets the source to -1 so its
// destructor closes nothing. Moving onto itself changes nothing.
UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
        if (m_fd >= 0) close(m_fd);
        m_fd = o.m_fd;
        o.m_fd = -1;
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (m_fd >= 0) close(m_fd);
}

// A client counts as gone once umockdev reports it disconnected. With a known peer socket, a
// zero-timeout poll also counts a hangup or error there as gone. A poll error or timeout (result
// <= 0) counts as alive. Without a peer, only umockdev's flag decides.
bool ClientState::alive() const {
    if (!umockdev_ioctl_client_get_connected(client.get())) return false;
    if (peer.get() < 0) return true;
    pollfd p{peer.get(), POLLRDHUP, 0};
    return poll(&p, 1, 0) <= 0 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

usbdevfs_urb* Urb::raw() const { return reinterpret_cast<usbdevfs_urb*>(urb->data); }

// Finds a client's state, creating it on first sight. Creation shares a reference to the client,
// ties it to the newest unowned connection on the node's ioctl socket, and counts one open on the
// device. Both callers hold `mutex`.
ClientState& BusCore::clientOf(Node& node, UMockdevIoctlClient* client) {
    auto it = node.clients.find(client);
    if (it == node.clients.end()) {
        it = node.clients.emplace(client, ClientState{}).first;
        it->second.client = ClientRef::share(client);
        unsigned long inode = 0;
        it->second.peer = UniqueFd(newestConnection(m_rootDir + "/ioctl" + node.devNode, m_peerInodes, inode));
        // The inode stays 0 when no connection matched. Then nothing is recorded, and peer is -1,
        // which alive() treats as relying on umockdev's flag alone.
        if (inode) m_peerInodes.insert(inode);
        if (node.device) node.device->stats.opens++;
    }
    return it->second;
}

// Registers the client as soon as it connects, while its connection is still the newest unowned
// one on the socket, so the peer lookup in clientOf picks the right socket. Waiters on `changed`
// are woken after the lock is released.
void BusCore::clientConnected(Node& node, UMockdevIoctlClient* client) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!m_closed) clientOf(node, client);
    }
    changed.notify_all();
}

// The answer is gathered in `done` under the lock and delivered by complete() after the lock is
// released. Once the bus is closed, every request fails ENODEV without touching node state. A
// parked reap or a control waiting for the model leaves `done` empty; a timer or the model's reply
// completes that call later.
void BusCore::handleIoctl(Node& node, UMockdevIoctlClient* client) {
    Completions done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (m_closed) {
            Completion c;
            c.client = ClientRef::share(client);
            c.result = -1;
            c.error = ENODEV;
            done.push_back(std::move(c));
        } else {
            ClientState& cs = clientOf(node, client);
            dispatch(node, cs, umockdev_ioctl_client_get_request(client), umockdev_ioctl_client_get_arg(client),
                     done);
        }
    }
    complete(done);
    changed.notify_all();
}

// Completions for clients that disconnected meanwhile are dropped. For a reap that took a URB, the
// reap's slot first receives a pointer to the URB's record, just as REAPURB returns the address of
// the caller's usbdevfs_urb.
void BusCore::complete(Completions& done) {
    for (Completion& c : done) {
        if (!umockdev_ioctl_client_get_connected(c.client.get())) continue;
        if (c.reapSlot && c.urb) umockdev_ioctl_data_set_ptr(c.reapSlot.get(), 0, c.urb->urb.get());
        umockdev_ioctl_client_complete(c.client.get(), c.result, c.error);
    }
    done.clear();
}

// Runs under `mutex`. Each path puts one completion into `out`, or none when the call is parked (a
// reap waiting for a URB, or a control request waiting for the model).
void BusCore::dispatch(Node& node, ClientState& cs, unsigned long request, UMockdevIoctlData* arg,
                       Completions& out) {
    // Reaps come before the presence check, so a client can still collect its finished URBs after
    // its device has left the bus.
    if (isReap(request)) {
        reap(node, cs, request, arg, out);
        return;
    }
    // A gone device answers nothing but reaps, as usbfs does.
    if (!node.present) {
        answerErrno(out, cs, ENODEV);
        return;
    }
    DeviceState& dev = *node.device;

    // Most requests pass a pointer to a value or a record.
    auto record = [&](size_t size) { return resolve(arg, 0, size); };
    // Resolves a fixed-size argument, runs `fn` on it, and answers with the errno `fn` returns (0
    // for success). An unreadable pointer gives EFAULT without calling `fn`.
    auto withRecord = [&](size_t size, auto&& fn) {
        DataRef d = record(size);
        answerErrno(out, cs, d ? fn(d) : EFAULT);
    };

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES:
        withRecord(sizeof(uint32_t), [&](const DataRef& d) {
            *as<uint32_t>(d) = kCapabilities;
            return 0;
        });
        return;
    case USBDEVFS_GET_SPEED:
        // GET_SPEED returns the speed as the ioctl's result, not through a record.
        answer(out, cs, USB_SPEED_HIGH, 0);
        return;
    case USBDEVFS_CONNECTINFO:
        withRecord(sizeof(usbdevfs_connectinfo), [&](const DataRef& d) {
            // devnum is the node's bus address, which differs after each replug. slow = 0 agrees
            // with the high speed reported elsewhere.
            as<usbdevfs_connectinfo>(d)->devnum = node.address;
            as<usbdevfs_connectinfo>(d)->slow = 0;
            return 0;
        });
        return;
    case USBDEVFS_CLAIMINTERFACE:
        withRecord(sizeof(unsigned int), [&](const DataRef& d) {
            const unsigned number = *as<unsigned int>(d);
            // Interface numbers are kept as uint8_t, so larger values are rejected before
            // narrowing; otherwise 0x101 would alias interface 1.
            return number > 0xFF ? EINVAL : claimInterface(node, cs, static_cast<uint8_t>(number));
        });
        return;
    case USBDEVFS_RELEASEINTERFACE:
        withRecord(sizeof(unsigned int), [&](const DataRef& d) {
            const unsigned number = *as<unsigned int>(d);
            // Releasing an interface this handle never claimed, or an out-of-range number, fails
            // EINVAL. Only a real release is counted.
            if (number > 0xFF || !cs.claimed.erase(static_cast<uint8_t>(number))) return EINVAL;
            dev.stats.releases++;
            return 0;
        });
        return;
    case USBDEVFS_DISCONNECT_CLAIM:
        // Detaches whatever holds the interface, then claims it, in one call. The IF_DRIVER and
        // EXCEPT_DRIVER flags are checked only against a named bound driver; the busy placeholder
        // and an unbound interface skip the check.
        withRecord(sizeof(usbdevfs_disconnect_claim), [&](const DataRef& d) {
            auto* dc = as<usbdevfs_disconnect_claim>(d);
            if (dc->interface > 0xFF || !node.hasInterface(static_cast<uint8_t>(dc->interface))) return EINVAL;
            const uint8_t number = static_cast<uint8_t>(dc->interface);
            auto bound = node.drivers.find(number);
            if (bound != node.drivers.end()) {
                // The driver field is USBDEVFS_MAXDRIVERNAME + 1 bytes long. Terminating its last
                // byte keeps the string comparison inside it.
                dc->driver[USBDEVFS_MAXDRIVERNAME] = '\0';
                const bool same = bound->second == dc->driver;
                if ((dc->flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER) && !same) return EBUSY;
                if ((dc->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) && same) return EBUSY;
            }
            // The detach result is not checked: with nothing to detach, the claim still proceeds.
            detachDriver(node, number);
            return claimInterface(node, cs, number);
        });
        return;
    case USBDEVFS_GETDRIVER:
        withRecord(sizeof(usbdevfs_getdriver), [&](const DataRef& d) {
            auto* gd = as<usbdevfs_getdriver>(d);
            if (gd->interface > 0xFF || !node.hasInterface(static_cast<uint8_t>(gd->interface))) return ENODATA;
            const uint8_t number = static_cast<uint8_t>(gd->interface);
            // Name priority: a bound kernel driver first, then the busy placeholder while
            // busyDriver is set, then "usbfs" if any handle on the node has claimed the interface.
            // With none of these the answer is ENODATA.
            std::string name;
            if (auto it = node.drivers.find(number); it != node.drivers.end()) {
                name = it->second;
            } else if (dev.busyDriver) {
                name = kBusyDriver;
            } else {
                for (const auto& entry : node.clients)
                    if (entry.second.claimed.count(number)) name = kUsbfsDriver;
            }
            if (name.empty()) return ENODATA;
            // snprintf cuts the name to the field size and always terminates it.
            std::snprintf(gd->driver, sizeof gd->driver, "%s", name.c_str());
            return 0;
        });
        return;
    case USBDEVFS_IOCTL: {
        // Detaching and attaching a kernel driver. CONNECT returns 1 when
        // it bound a driver, 0 when there was none to bind.
        DataRef d = record(sizeof(usbdevfs_ioctl));
        if (!d) return answerErrno(out, cs, EFAULT);
        auto* io = as<usbdevfs_ioctl>(d);
        // ifno is a signed int, so both ends of the range are checked before narrowing.
        if (io->ifno < 0 || io->ifno > 0xFF || !node.hasInterface(static_cast<uint8_t>(io->ifno)))
            return answerErrno(out, cs, EINVAL);
        const uint8_t number = static_cast<uint8_t>(io->ifno);
        if (io->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT))
            return answerErrno(out, cs, detachDriver(node, number) ? 0 : ENODATA);
        if (io->ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
            for (const auto& entry : node.clients)
                if (entry.second.claimed.count(number)) return answerErrno(out, cs, EBUSY);
            auto was = node.detached.find(number);
            // CONNECT rebinds only a driver this node detached earlier (remembered in
            // node.detached). An interface that is still bound, or was never detached, answers 0.
            // A claim by any handle answers EBUSY.
            if (was == node.detached.end() || node.drivers.count(number)) return answer(out, cs, 0, 0);
            node.drivers[number] = was->second;
            node.detached.erase(was);
            dev.stats.driverAttaches++;
            return answer(out, cs, 1, 0);
        }
        return answerErrno(out, cs, ENOTTY);
    }
    case USBDEVFS_SETINTERFACE:
        withRecord(sizeof(usbdevfs_setinterface), [&](const DataRef& d) {
            auto* si = as<usbdevfs_setinterface>(d);
            if (si->interface > 0xFF || !node.hasInterface(static_cast<uint8_t>(si->interface))) return EINVAL;
            const uint8_t number = static_cast<uint8_t>(si->interface);
            // Selecting a setting claims the interface implicitly, as usbfs does. The chosen
            // setting is what GET_INTERFACE reports later. A setting the spec lacks gives EINVAL
            // and keeps the current one.
            if (int err = ensureClaimed(node, cs, number)) return err;
            for (const InterfaceSpec& itf : node.spec.interfaces) {
                if (itf.number == number && itf.alternateSetting == si->altsetting) {
                    node.altSetting[number] = itf.alternateSetting;
                    return 0;
                }
            }
            return EINVAL;
        });
        return;
    case USBDEVFS_SETCONFIGURATION:
        withRecord(sizeof(int), [&](const DataRef& d) {
            const int value = *as<int>(d);
            // Only configuration 1 exists. 0 and -1 are accepted too and change nothing; any other
            // value is EINVAL.
            return (value == kConfigurationValue || value == 0 || value == -1) ? 0 : EINVAL;
        });
        return;
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
        withRecord(sizeof(unsigned int), [&](const DataRef& d) {
            const unsigned address = *as<unsigned int>(d);
            // Endpoint 0 in either direction (0x00 or 0x80) succeeds without any lookup.
            if ((address & 0x7F) == 0) return 0;  // endpoint 0 clears itself
            if (address > 0xFF || !node.findEndpoint(static_cast<uint8_t>(address))) return ENOENT;
            // CLEAR_HALT and RESETEP share the endpoint check, but only CLEAR_HALT clears the halt
            // flag and is counted. RESETEP just succeeds for a known endpoint.
            if (request == USBDEVFS_CLEAR_HALT) {
                endpoint(node, static_cast<uint8_t>(address)).halted = false;
                dev.stats.clearHalts++;
            }
            return 0;
        });
        return;
    case USBDEVFS_RESET:
        // Clears halts and drops queued IN replies on every endpoint. Pending URBs and claims are
        // left untouched. The model hears onReset through postModel rather than inside this lock.
        dev.stats.resets++;
        for (auto& entry : dev.endpoints) {
            entry.second.halted = false;
            entry.second.replies.clear();
        }
        postModel(dev, [](UsbDeviceModel& model) { model.onReset(); });
        answerErrno(out, cs, 0);
        return;
    case USBDEVFS_SUBMITURB:
        // The ioctl result is only whether the URB was accepted. A transfer that fails later
        // reports it through the URB's status at reap.
        answerErrno(out, cs, submitUrb(node, cs, arg));
        return;
    case USBDEVFS_DISCARDURB: {
        // DISCARDURB's argument is the caller's URB address itself, not a pointer to a record, so
        // it is matched against the clientAddress saved at submit.
        const unsigned long address = *reinterpret_cast<const unsigned long*>(arg->data);
        auto it = std::find_if(cs.pending.begin(), cs.pending.end(),
                               [&](const std::unique_ptr<Urb>& u) { return u->clientAddress == address; });
        if (it == cs.pending.end()) {
            answerErrno(out, cs, EINVAL);  // already finished, or never submitted
            return;
        }
        (*it)->raw()->actual_length = 0;
        finish(cs, it, -ECONNRESET);
        dev.stats.discards++;
        answerErrno(out, cs, 0);
        return;
    }
    case USBDEVFS_CONTROL:
        controlRequest(node, cs, arg, out);
        return;
    case USBDEVFS_DROP_PRIVILEGES:
    case USBDEVFS_FORBID_SUSPEND:
    case USBDEVFS_ALLOW_SUSPEND:
    case USBDEVFS_WAIT_FOR_RESUME:
        // These privilege and power calls have no effect on an emulated device and simply succeed.
        answerErrno(out, cs, 0);
        return;
    default:
        break;
    }

    // CONNINFO_EX carries the caller's struct size in the request code, so it cannot be a case
    // label. The code matches type, number and direction, accepts any size, and copies at most
    // what both sides hold. info.size tells the caller how much of the record is valid.
    if (_IOC_TYPE(request) == 'U' && _IOC_NR(request) == _IOC_NR(USBDEVFS_CONNINFO_EX(0)) &&
        _IOC_DIR(request) == _IOC_READ) {
        const size_t size = _IOC_SIZE(request);
        usbdevfs_conninfo_ex info{};
        info.size = sizeof info;
        info.busnum = node.bus;
        info.devnum = node.address;
        info.speed = USB_SPEED_HIGH;
        // A single port level: the device sits directly on port dev.port of its bus.
        info.num_ports = 1;
        info.ports[0] = static_cast<uint8_t>(dev.port);
        withRecord(size, [&](const DataRef& d) {
            std::memcpy(d->data, &info, std::min(size, sizeof info));
            return 0;
        });
        return;
    }
    // Any other request gets ENOTTY, the kernel's answer to an unknown ioctl, with a one-time
    // warning.
    warnUnhandled(request);
    answerErrno(out, cs, ENOTTY);
}

// Unbinds the kernel driver of the interface, if it has one.
bool BusCore::detachDriver(Node& node, uint8_t number) {
    // A named driver moves to node.detached so that CONNECT can rebind it later; the busy
    // placeholder is simply cleared. The function returns false only when neither held the
    // interface, and each success is counted.
    DeviceState& dev = *node.device;
    auto bound = node.drivers.find(number);
    if (bound != node.drivers.end()) {
        node.detached[number] = bound->second;
        node.drivers.erase(bound);
    } else if (dev.busyDriver) {
        dev.busyDriver = false;
    } else {
        return false;
    }
    dev.stats.driverDetaches++;
    return true;
}

// Order matters. A forced refusal (failClaims) wins even over a claim this handle already holds,
// and uses up one refusal: with failClaims = 2, two claims fail EBUSY and the third succeeds. A
// repeat claim by the same handle succeeds without counting. A bound kernel driver refuses with
// EBUSY. A successful claim clears busyDriver, so GETDRIVER then reports usbfs.
int BusCore::claimInterface(Node& node, ClientState& cs, uint8_t number) {
    DeviceState& dev = *node.device;
    if (!node.hasInterface(number)) return ENOENT;
    if (dev.failClaims > 0) {
        dev.failClaims--;
        dev.stats.claimsRefused++;
        return EBUSY;
    }
    if (cs.claimed.count(number)) return 0;
    if (node.drivers.count(number)) {
        dev.stats.claimsRefused++;
        return EBUSY;
    }
    cs.claimed.insert(number);
    dev.stats.claims++;
    dev.busyDriver = false;
    return 0;
}

// usbfs claims an interface on its first use by a handle, unless a kernel
// driver holds it.
int BusCore::ensureClaimed(Node& node, ClientState& cs, uint8_t number) {
    // Unlike claimInterface, this ignores failClaims and the busy placeholder and counts no claim.
    if (cs.claimed.count(number)) return 0;
    if (node.drivers.count(number)) return EBUSY;
    cs.claimed.insert(number);
    return 0;
}

// Returns an errno: 0 means the URB was accepted, and it may already be finished. Control URBs
// branch off to submitControl. Bulk and interrupt URBs pass the endpoint checks and injected
// failures, then either finish at once or wait in cs.pending.
int BusCore::submitUrb(Node& node, ClientState& cs, UMockdevIoctlData* arg) {
    DataRef urbData = resolve(arg, 0, sizeof(usbdevfs_urb));
    if (!urbData) return EFAULT;
    auto urb = std::make_unique<Urb>();
    usbdevfs_urb* raw = as<usbdevfs_urb>(urbData);
    // m_seq also numbers the tokens of parked calls, so every URB sequence number is distinct from
    // every token.
    urb->seq = ++m_seq;
    urb->clientAddress = urbData->client_addr;
    urb->type = raw->type;
    urb->endpoint = raw->endpoint;
    urb->flags = raw->flags;
    urb->bufferLength = raw->buffer_length;
    // Every check from here on returns before the URB is queued, so a refused submit leaves
    // nothing behind.
    if (raw->buffer_length < 0) return EINVAL;
    if (raw->buffer_length > 0) {
        if (!raw->buffer) return EFAULT;
        urb->buffer = resolve(urbData.get(), offsetof(usbdevfs_urb, buffer), static_cast<size_t>(raw->buffer_length));
        if (!urb->buffer) return EFAULT;
    }
    urb->urb = std::move(urbData);
    // Status and length start at zero in the caller's record, so a later reap shows only what this
    // code writes.
    urb->raw()->status = 0;
    urb->raw()->actual_length = 0;

    if (urb->type == USBDEVFS_URB_TYPE_CONTROL) return submitControl(node, cs, std::move(urb));
    if (urb->type != USBDEVFS_URB_TYPE_BULK && urb->type != USBDEVFS_URB_TYPE_INTERRUPT) return EINVAL;

    const auto found = node.findEndpoint(urb->endpoint);
    if (!found) return ENOENT;
    const EndpointType epType = found->second;
    // usbfs sends a bulk URB to an interrupt endpoint as an interrupt
    // transfer, but refuses the reverse.
    if (epType != EndpointType::Bulk && epType != EndpointType::Interrupt) return EINVAL;
    // A BULK URB to an interrupt endpoint passes. An INTERRUPT URB to a bulk endpoint is EINVAL.
    // Any URB to an isochronous or control endpoint is EINVAL.
    if (urb->type == USBDEVFS_URB_TYPE_INTERRUPT && epType != EndpointType::Interrupt) return EINVAL;
    // found->first is the interface that owns the endpoint; submitting on it claims that interface
    // implicitly.
    if (int err = ensureClaimed(node, cs, found->first)) return err;

    EndpointState& es = endpoint(node, urb->endpoint);
    // failSubmits fails the ioctl itself with failError before queuing, and counts down.
    // failTransfers, below, accepts the submit but finishes the URB with failStatus.
    if (es.failSubmits > 0) {
        es.failSubmits--;
        return es.failError;
    }
    cs.pending.push_back(std::move(urb));
    auto it = std::prev(cs.pending.end());
    // Outcomes in order: a halted endpoint finishes -EPIPE; then an injected transfer failure;
    // then a held write stays pending (a NAK); then any other OUT finishes at once with its full
    // length. IN URBs wait in pending until fillPending gives them a reply.
    if (es.halted) {
        finish(cs, it, -EPIPE);
    } else if (es.failTransfers > 0) {
        es.failTransfers--;
        finish(cs, it, es.failStatus);
    } else if (!(*it)->isIn() && es.holdWrites > 0) {
        es.holdWrites--;  // NAKed: stays pending until discarded or unplugged
    } else if (!(*it)->isIn()) {
        Urb& u = **it;
        std::vector<uint8_t> data;
        // The bytes are copied now because the model runs later on its own thread, and the buffer
        // belongs to the URB record that goes back to the caller.
        if (u.bufferLength > 0) data.assign(u.buffer->data, u.buffer->data + u.bufferLength);
        u.raw()->actual_length = u.bufferLength;
        node.device->stats.outTransfers++;
        const uint8_t address = u.endpoint;
        finish(cs, it, 0);
        postModel(*node.device, [address, data = std::move(data)](UsbDeviceModel& model) {
            model.onOut(address, data);
        });
    }
    return 0;
}

namespace {

// Setup-packet layout: type, request, then wValue, wIndex and wLength, each little-endian. For
// example, 80 06 00 01 00 00 12 00 decodes to GET_DESCRIPTOR with value 0x0100 and length 18.
ControlRequest decodeSetup(const uint8_t* setup) {
    return ControlRequest{setup[0], setup[1], le16(setup + 2), le16(setup + 4), le16(setup + 6)};
}

// Writes a control transfer's outcome into its URB: the IN data, or the
// stall of a refused request.
void fillControlUrb(Urb& u, const std::optional<std::vector<uint8_t>>& reply, const ControlRequest& req) {
    // The data stage follows the 8-byte setup in the URB buffer. An IN reply is cut to wLength, so
    // a 100-byte reply to wLength 64 gives 64 bytes. An OUT request reports its full wLength as
    // sent.
    if (!reply) {
        u.raw()->status = -EPIPE;
        u.raw()->actual_length = 0;
        return;
    }
    if (req.requestType & 0x80) {
        const size_t n = std::min<size_t>(reply->size(), req.length);
        std::memcpy(u.buffer->data + 8, reply->data(), n);
        u.raw()->actual_length = static_cast<int>(n);
    } else {
        u.raw()->actual_length = req.length;
    }
}

}  // namespace

int BusCore::submitControl(Node& node, ClientState& cs, std::unique_ptr<Urb> urb) {
    // A control URB's buffer holds the setup packet and then the data stage, so it needs at least
    // 8 bytes and wLength <= bufferLength - 8.
    if ((urb->endpoint & 0x7F) != 0) return ENOENT;
    if (urb->bufferLength < 8) return EINVAL;
    const ControlRequest req = decodeSetup(urb->buffer->data);
    if (req.length > urb->bufferLength - 8) return EINVAL;
    std::vector<uint8_t> outData;
    // OUT data is copied now because the model reads it later on its own thread.
    if (!(req.requestType & 0x80)) outData.assign(urb->buffer->data + 8, urb->buffer->data + 8 + req.length);

    cs.pending.push_back(std::move(urb));
    auto it = std::prev(cs.pending.end());
    // Standard requests are answered inline and the URB finishes at once, with status -EPIPE for a
    // stall or 0 otherwise.
    if (auto standard = standardRequest(node, req)) {
        fillControlUrb(**it, *standard, req);
        finish(cs, it, (*it)->raw()->status);
        return 0;
    }
    // The model answers on its own thread; the URB waits until then.
    const uint64_t seq = (*it)->seq;
    // The model's thread holds only a weak reference to the core, plus the node, the client and
    // the seq. finishControl looks the client up again and finds the URB by seq, so a client gone
    // or a URB discarded meanwhile is ignored.
    std::weak_ptr<BusCore> self = weak_from_this();
    Node* nodePtr = &node;
    UMockdevIoctlClient* client = cs.client.get();
    postModel(*node.device, [self, nodePtr, client, seq, req, outData = std::move(outData)](UsbDeviceModel& model) {
        std::optional<std::vector<uint8_t>> reply = model.onControl(req, outData);
        if (auto core = self.lock()) core->finishControl(nodePtr, client, seq, reply);
    });
    return 0;
}

// seq 0 is the marker controlRequest passes for a synchronous USBDEVFS_CONTROL. Any other seq
// names a control URB in cs.pending.
void BusCore::finishControl(Node* node, UMockdevIoctlClient* client, uint64_t seq,
                            const std::optional<std::vector<uint8_t>>& reply) {
    Completions done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto c = node->clients.find(client);
        if (c == node->clients.end()) return;
        ClientState& cs = c->second;
        if (seq == 0) {
            // A synchronous USBDEVFS_CONTROL waiting in cs.parked.
            if (!cs.parked || cs.parked->request != USBDEVFS_CONTROL) return;
            // The parked call still holds the resolved ctrltransfer record, which gives the
            // direction and wLength.
            auto* ct = as<usbdevfs_ctrltransfer>(cs.parked->arg);
            if (!reply) {
                answerErrno(done, cs, EPIPE);
            } else if (ct->bRequestType & 0x80) {
                const size_t n = std::min<size_t>(reply->size(), ct->wLength);
                // An IN reply is cut to wLength, copied into the caller's data buffer, and the
                // byte count becomes the ioctl result. An OUT request returns wLength.
                if (n) std::memcpy(cs.parked->data->data, reply->data(), n);
                answer(done, cs, static_cast<long>(n), 0);
            } else {
                answer(done, cs, ct->wLength, 0);
            }
            cs.parked.reset();
        } else {
            auto it = std::find_if(cs.pending.begin(), cs.pending.end(),
                                   [&](const std::unique_ptr<Urb>& u) { return u->seq == seq; });
            if (it == cs.pending.end()) return;  // cancelled meanwhile
            const ControlRequest req = decodeSetup((*it)->buffer->data);
            fillControlUrb(**it, reply, req);
            finish(cs, it, (*it)->raw()->status);
            // The newly finished URB may have a reap already parked for it. wakeParked answers
            // that reap now instead of at its timer.
            wakeParked(*node, done);
        }
    }
    complete(done);
    changed.notify_all();
}

// The synchronous form returns the transferred length or an errno as the ioctl result. Standard
// requests are answered inline. Any other request parks this call, and the model's reply completes
// it through finishControl.
void BusCore::controlRequest(Node& node, ClientState& cs, UMockdevIoctlData* arg, Completions& out) {
    DataRef ctData = resolve(arg, 0, sizeof(usbdevfs_ctrltransfer));
    if (!ctData) return answerErrno(out, cs, EFAULT);
    auto* ct = as<usbdevfs_ctrltransfer>(ctData);
    DataRef data;
    if (ct->wLength > 0) {
        if (!ct->data) return answerErrno(out, cs, EFAULT);
        data = resolve(ctData.get(), offsetof(usbdevfs_ctrltransfer, data), ct->wLength);
        if (!data) return answerErrno(out, cs, EFAULT);
    }
    const ControlRequest req{ct->bRequestType, ct->bRequest, ct->wValue, ct->wIndex, ct->wLength};
    std::vector<uint8_t> outData;
    if (!(req.requestType & 0x80) && data) outData.assign(data->data, data->data + req.length);
    if (auto standard = standardRequest(node, req)) {
        // The outer optional means the request was handled here. An empty inner optional is a
        // stall, which the synchronous form reports as EPIPE.
        if (!*standard) return answerErrno(out, cs, EPIPE);
        if (req.requestType & 0x80) {
            const size_t n = std::min<size_t>((*standard)->size(), req.length);
            // `data` is resolved whenever wLength > 0, and n never exceeds wLength, so a nonzero n
            // always has a buffer to write to.
            if (n) std::memcpy(data->data, (*standard)->data(), n);
            return answer(out, cs, static_cast<long>(n), 0);
        }
        return answer(out, cs, req.length, 0);
    }
    park(cs, USBDEVFS_CONTROL, ctData, data);
    std::weak_ptr<BusCore> self = weak_from_this();
    Node* nodePtr = &node;
    UMockdevIoctlClient* client = cs.client.get();
    postModel(*node.device, [self, nodePtr, client, req, outData = std::move(outData)](UsbDeviceModel& model) {
        std::optional<std::vector<uint8_t>> reply = model.onControl(req, outData);
        if (auto core = self.lock()) core->finishControl(nodePtr, client, 0, reply);
    });
}

// The standard requests a device's firmware answers without its
// application; nullopt when the request is for the model.
std::optional<std::optional<std::vector<uint8_t>>> BusCore::standardRequest(Node& node, const ControlRequest& req) {
    using Reply = std::optional<std::vector<uint8_t>>;
    // The outer nullopt returned below hands the request to the model. An empty inner Reply stalls
    // it. An empty vector is a success with no data stage.
    constexpr uint8_t kGetStatus = 0, kClearFeature = 1, kSetFeature = 3, kGetDescriptor = 6;
    constexpr uint8_t kGetConfiguration = 8, kSetConfiguration = 9, kGetInterface = 10, kSetInterface = 11;
    // For endpoint-recipient requests, the low byte of wIndex is the endpoint address.
    const uint8_t epAddress = static_cast<uint8_t>(req.index);
    switch (req.requestType) {
    case 0x80:  // standard, device to host, device
        // UsbDescriptors cuts the descriptor to wLength; an unknown descriptor comes back as
        // nullopt and becomes a stall.
        if (req.request == kGetDescriptor) return Reply(node.descriptors.getDescriptor(req.value, req.length));
        // A status of zero means not self-powered and no remote wakeup, matching a bus-powered
        // device.
        if (req.request == kGetStatus) return Reply(std::vector<uint8_t>{0, 0});
        if (req.request == kGetConfiguration) return Reply(std::vector<uint8_t>{kConfigurationValue});
        break;
    case 0x00:  // standard, host to device, device
        if (req.request == kSetConfiguration)
            return req.value <= kConfigurationValue ? Reply(std::vector<uint8_t>{}) : Reply();
        if (req.request == kClearFeature || req.request == kSetFeature) return Reply(std::vector<uint8_t>{});
        break;
    case 0x81:  // standard, device to host, interface
        if (req.request == kGetStatus) return Reply(std::vector<uint8_t>{0, 0});
        if (req.request == kGetInterface) {
            const uint8_t number = static_cast<uint8_t>(req.index);
            if (!node.hasInterface(number)) return Reply();
            // Reports the setting last chosen through SETINTERFACE or a SET_INTERFACE request.
            return Reply(std::vector<uint8_t>{node.altSetting[number]});
        }
        break;
    case 0x01:  // standard, host to device, interface
        if (req.request == kSetInterface) {
            for (const InterfaceSpec& itf : node.spec.interfaces) {
                if (itf.number == req.index && itf.alternateSetting == req.value) {
                    node.altSetting[itf.number] = itf.alternateSetting;
                    return Reply(std::vector<uint8_t>{});
                }
            }
            return Reply();
        }
        break;
    case 0x82:  // standard, device to host, endpoint
        if (req.request == kGetStatus) {
            if (!node.findEndpoint(epAddress)) return Reply();
            // Bit 0 is the halt flag. SET_FEATURE(ENDPOINT_HALT) sets it, and CLEAR_FEATURE or
            // CLEAR_HALT clear it. While it is set, bulk and interrupt submits on that endpoint
            // finish with -EPIPE.
            return Reply(std::vector<uint8_t>{static_cast<uint8_t>(endpoint(node, epAddress).halted ? 1 : 0), 0});
        }
        break;
    case 0x02:  // standard, host to device, endpoint: ENDPOINT_HALT
        // Feature selector 0 is ENDPOINT_HALT; any other selector falls through to the model.
        if ((req.request == kClearFeature || req.request == kSetFeature) && req.value == 0) {
            if (!node.findEndpoint(epAddress)) return Reply();
            endpoint(node, epAddress).halted = req.request == kSetFeature;
            return Reply(std::vector<uint8_t>{});
        }
        break;
    default:
        break;
    }
    return std::nullopt;
}

// The reap is parked first so that tryReap can move its slot into the completion. If nothing is
// ready, the reap waits for the pause timer or for wakeParked after a completion.
void BusCore::reap(Node& node, ClientState& cs, unsigned long request, UMockdevIoctlData* arg, Completions& out) {
    DataRef slot = resolve(arg, 0, sizeof(void*));
    if (!slot) return answerErrno(out, cs, EFAULT);
    park(cs, request, std::move(slot), DataRef());
    if (tryReap(node, cs, out)) return;
    // Example: a reap takes URB A, which sets lastReapTookUrb. The host's immediate REAPURBNDELAY
    // then finds nothing and gets EAGAIN at once, and the flag clears, so the next empty
    // REAPURBNDELAY waits up to kReapPause.
    if (request == USBDEVFS_REAPURBNDELAY && cs.lastReapTookUrb && node.present && !m_closed) {
        cs.lastReapTookUrb = false;
        cs.parked.reset();
        return answerErrno(out, cs, EAGAIN);
    }
    armReapTimer(node, cs);
}

// Hands the client's oldest finished URB to its parked reap.
bool BusCore::tryReap(Node& node, ClientState& cs, Completions& out) {
    // Replies the model queued since the last call are delivered first, so they can be reaped in
    // this same call.
    fillPending(node, cs);
    if (cs.finished.empty()) return false;
    Completion c;
    c.client = cs.client;
    // The parked slot moves into the completion; complete() later writes the URB pointer into it.
    c.reapSlot = std::move(cs.parked->arg);
    c.urb = std::move(cs.finished.front());
    cs.finished.pop_front();
    cs.parked.reset();
    cs.lastReapTookUrb = true;
    out.push_back(std::move(c));
    return true;
}

// Gives queued replies to the client's waiting IN transfers, oldest first.
void BusCore::fillPending(Node& node, ClientState& cs) {
    // While the device is unplugged, nothing is delivered and waiting IN URBs stay pending.
    if (!node.present) return;
    const Clock::time_point now = Clock::now();
    for (auto it = cs.pending.begin(); it != cs.pending.end();) {
        Urb& u = **it;
        if (u.type == USBDEVFS_URB_TYPE_CONTROL || !u.isIn()) {
            ++it;
            continue;
        }
        EndpointState& es = endpoint(node, u.endpoint);
        // Only the front reply of an endpoint is considered. A front reply not yet due holds back
        // everything queued behind it on that endpoint.
        if (es.replies.empty() || es.replies.front().readyAt > now) {
            ++it;
            continue;
        }
        Reply& r = es.replies.front();
        // Example: a queued 100-byte reply meets a 64-byte IN URB. n = 64, the offset becomes 64,
        // and the reply stays at the front. The next 64-byte URB gets the remaining 36 bytes and
        // the reply is popped; with SHORT_NOT_OK set, that URB finishes -EREMOTEIO because 36 <
        // 64.
        const size_t n = std::min(r.data.size() - r.offset, static_cast<size_t>(u.bufferLength));
        if (n) std::memcpy(u.buffer->data, r.data.data() + r.offset, n);
        r.offset += n;
        if (r.offset >= r.data.size()) es.replies.pop_front();
        u.raw()->actual_length = static_cast<int>(n);
        node.device->stats.inTransfers++;
        const bool shortNotOk = (u.flags & USBDEVFS_URB_SHORT_NOT_OK) && n < static_cast<size_t>(u.bufferLength);
        it = finish(cs, it, shortNotOk ? -EREMOTEIO : 0);
    }
}

// Sets the status in the caller's record and moves the URB to the tail of finished, so reaps
// return URBs in the order they finished. It returns the iterator after the erased one so that
// loops can go on.
std::list<std::unique_ptr<Urb>>::iterator BusCore::finish(ClientState& cs,
                                                           std::list<std::unique_ptr<Urb>>::iterator it,
                                                           int status) {
    (*it)->raw()->status = status;
    cs.finished.push_back(std::move(*it));
    return cs.pending.erase(it);
}

// Offers finished URBs to every client of the node that has a reap parked, not only to the client
// whose URB just finished.
void BusCore::wakeParked(Node& node, Completions& out) {
    for (auto& entry : node.clients) {
        ClientState& cs = entry.second;
        // A process that died in its reap must not take the reply with it.
        if (cs.parked && isReap(cs.parked->request) && cs.alive()) tryReap(node, cs, out);
    }
}

// A client has at most one parked call. Each park gets a fresh token, so a timer armed for an
// earlier park cannot act on this one.
void BusCore::park(ClientState& cs, unsigned long request, DataRef arg, DataRef data) {
    ParkedCall call;
    call.token = ++m_seq;
    call.request = request;
    call.arg = std::move(arg);
    call.data = std::move(data);
    cs.parked = std::move(call);
}

// The timer captures only a weak reference and the token. expireParked ignores it if the parked
// call was answered or replaced meanwhile.
void BusCore::armReapTimer(Node& node, ClientState& cs) {
    std::weak_ptr<BusCore> self = weak_from_this();
    Node* nodePtr = &node;
    UMockdevIoctlClient* client = cs.client.get();
    const uint64_t token = cs.parked->token;
    m_scheduler->at(Clock::now() + kReapPause, [self, nodePtr, client, token] {
        if (auto core = self.lock()) core->expireParked(nodePtr, client, token);
    });
}

// Outcomes: a dead client is forgotten; a ready URB is reaped; a gone device or closed bus answers
// ENODEV; REAPURBNDELAY answers EAGAIN and counts a reap pause; a blocking reap rearms, so it
// checks again every kReapPause until a URB finishes or the device goes.
void BusCore::expireParked(Node* node, UMockdevIoctlClient* client, uint64_t token) {
    Completions done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto c = node->clients.find(client);
        if (c == node->clients.end()) return;
        ClientState& cs = c->second;
        if (!cs.parked || cs.parked->token != token) return;
        if (!cs.alive()) {
            forgetClient(*node, c);
        } else if (tryReap(*node, cs, done)) {
            // answered with a URB
        } else if (!node->present || m_closed) {
            cs.parked.reset();
            answerErrno(done, cs, ENODEV);
        } else if (cs.parked->request == USBDEVFS_REAPURBNDELAY) {
            cs.parked.reset();
            cs.lastReapTookUrb = false;
            if (node->device) node->device->stats.reapPauses++;
            answerErrno(done, cs, EAGAIN);
        } else {
            // The fresh token invalidates the token of this expired timer, so only the new timer
            // can act on this reap.
            cs.parked->token = ++m_seq;  // a blocking reap waits on
            armReapTimer(*node, cs);
        }
    }
    complete(done);
}

}  // namespace usbemu::detail
