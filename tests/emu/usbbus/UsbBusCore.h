#pragma once
// Internals of the emulated bus, shared by its sources; tests use UsbBus.h.
//
// Threads: umockdev's worker thread calls the ioctl handlers; the bus's own
// device thread runs the models' callbacks; its timer thread ends parked
// reaps, runs delayed plugs and notices closed handles. All bus state is
// guarded by BusCore::mutex. Answers to umockdev (ioctl completions) are
// collected under the lock and given after it is released, so that the bus
// never waits for umockdev's worker while holding its own lock.
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "UsbBus.h"
#include "UsbDescriptors.h"

namespace usbemu::detail {

// Held while the bus sends uevents (umockdev sends one to every event socket
// file of the testbed, for the listeners of the process and its children)
// and while a libusb context starts or ends in this process. libusb closes
// its event socket as its last context ends, and a new socket takes the
// file name of a closed one with the same descriptor number, removing the
// old file first; umockdev aborts the process when a socket it is sending to
// closes, or a file it found is gone when it connects. usbemu wraps
// libusb_init and libusb_exit to take it.
std::mutex& eventSocketsMutex();

using Clock = std::chrono::steady_clock;

// One GObject reference, held by value.
template <typename T>
class GRef {
public:
    GRef() = default;
    // Takes over a reference the caller owns.
    static GRef adopt(T* p) {
        GRef r;
        r.m_p = p;
        return r;
    }
    // Adds a reference of its own.
    static GRef share(T* p) { return adopt(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
    GRef(const GRef& o) : m_p(o.m_p ? static_cast<T*>(g_object_ref(o.m_p)) : nullptr) {}
    GRef(GRef&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    GRef& operator=(GRef o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~GRef() {
        if (m_p) g_object_unref(m_p);
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

using ClientRef = GRef<UMockdevIoctlClient>;
using DataRef = GRef<UMockdevIoctlData>;

// One reply of the model, waiting for the host's IN transfer.
struct Reply {
    std::vector<uint8_t> data;
    size_t offset = 0;  // bytes already read by shorter transfers
    Clock::time_point readyAt;
};

// What the bus keeps per endpoint of a device: IN queue and faults.
struct EndpointState {
    std::deque<Reply> replies;
    bool halted = false;
    int dropReplies = 0;
    int failTransfers = 0;
    int failStatus = 0;
    int failSubmits = 0;
    int failError = 0;
    int holdWrites = 0;
};

// One URB the host submitted; its memory lives in the client, resolved at
// submit and written back when the client reaps it.
struct Urb {
    uint64_t seq = 0;
    DataRef urb;     // the client's struct usbdevfs_urb
    DataRef buffer;  // its transfer buffer (none when the length is 0)
    unsigned long clientAddress = 0;
    uint8_t type = 0;
    uint8_t endpoint = 0;
    unsigned flags = 0;
    int bufferLength = 0;
    usbdevfs_urb* raw() const;
    bool isIn() const { return (endpoint & 0x80) != 0; }
};

// An ioctl the bus answers later: a reap that found nothing yet, or a
// synchronous control request the model answers.
struct ParkedCall {
    uint64_t token = 0;
    unsigned long request = 0;
    DataRef arg;   // reap: the client's URB pointer slot; control: the request
    DataRef data;  // control: its data stage
};

// A file descriptor owned by value.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

// One open file handle of a device node.
struct ClientState {
    ClientRef client;
    // Our copy of the server end of the client's socket. umockdev does not
    // notice a client process that dies in the middle of an ioctl; its
    // socket does.
    UniqueFd peer;
    bool alive() const;
    std::set<uint8_t> claimed;
    std::list<std::unique_ptr<Urb>> pending;    // submitted, not finished
    std::deque<std::unique_ptr<Urb>> finished;  // ready to be reaped
    std::optional<ParkedCall> parked;
    // The last reap handed over a URB: the next one is the host's check for
    // more (libusb reaps until there is none), which a device node that were
    // no plain file would answer at once.
    bool lastReapTookUrb = false;
};

struct DeviceState;

// One appearance of a device on the bus, from a plug to the next unplug.
// Handles opened on it stay bound to it after the unplug.
struct Node {
    Node(DeviceState* d, const DeviceSpec& s, uint8_t b, uint8_t a);
    DeviceState* device;  // null once the device is removed from the bus
    DeviceSpec spec;
    UsbDescriptors descriptors;
    uint8_t bus;
    uint8_t address;
    std::string devNode;
    std::string sysPath;
    bool present = false;
    GRef<UMockdevIoctlBase> handler;
    std::map<UMockdevIoctlClient*, ClientState> clients;
    std::map<uint8_t, uint8_t> altSetting;      // interface -> current setting
    std::map<uint8_t, std::string> drivers;     // interface -> bound kernel driver
    std::map<uint8_t, std::string> detached;    // interface -> driver the host detached

    bool hasInterface(uint8_t number) const;
    // The interface whose current setting has the endpoint, and its type.
    std::optional<std::pair<uint8_t, EndpointType>> findEndpoint(uint8_t address) const;
    int connectedClients() const;
};

struct DeviceState {
    DeviceSpec spec;
    std::shared_ptr<UsbDeviceModel> model;
    uint8_t bus = 1;
    int port = 0;
    bool removed = false;
    Node* node = nullptr;     // current appearance, null while unplugged
    uint64_t generation = 0;  // changes at every plug and unplug
    std::map<uint8_t, EndpointState> endpoints;
    std::chrono::milliseconds replyDelay{0};
    int failClaims = 0;
    bool busyDriver = false;  // the kernel driver failNextClaims shows
    DeviceStats stats;
    std::unique_ptr<EmulatedDevice> facade;
};

// An ioctl answer for umockdev, given after the bus lock is released.
struct Completion {
    ClientRef client;
    long result = 0;
    int error = 0;
    DataRef reapSlot;           // a reap: the slot that receives the URB's address
    std::unique_ptr<Urb> urb;   // a reap: the URB handed back
};
using Completions = std::vector<Completion>;

inline void answer(Completions& out, const ClientState& cs, long result, int error) {
    Completion c;
    c.client = cs.client;
    c.result = result;
    c.error = error;
    out.push_back(std::move(c));
}

// An errno result: 0 succeeds, anything else fails the ioctl with it.
inline void answerErrno(Completions& out, const ClientState& cs, int error) { answer(out, cs, error ? -1 : 0, error); }

// One thread that runs queued functions in order, each at its time, and an
// optional periodic tick. The bus has two: the device thread for the models'
// callbacks (which may block) and the timer thread.
class WorkerThread {
public:
    explicit WorkerThread(std::function<void()> tick = nullptr,
                          std::chrono::milliseconds period = std::chrono::milliseconds(0));
    ~WorkerThread();
    void post(std::function<void()> fn) { at(Clock::time_point(), std::move(fn)); }
    void at(Clock::time_point when, std::function<void()> fn);
    // Joins the thread; queued functions are dropped.
    void stop();

private:
    void run();
    std::function<void()> m_tick;
    std::chrono::milliseconds m_period;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Equal times keep their order of arrival.
    std::multimap<Clock::time_point, std::function<void()>> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};

class BusCore : public std::enable_shared_from_this<BusCore> {
public:
    BusCore();
    ~BusCore();
    void start();
    void shutdown();

    // The test's side (EmulatedDevice and UsbBus).
    EmulatedDevice& addDevice(const DeviceSpec& spec, std::shared_ptr<UsbDeviceModel> model, PlugOptions options);
    void removeDevice(DeviceState& dev);
    void plug(DeviceState& dev, const DeviceSpec* spec);
    void unplug(DeviceState& dev);
    void schedulePlug(DeviceState& dev, const DeviceSpec& spec, int delayMs);
    void queueIn(DeviceState& dev, uint8_t endpoint, std::vector<uint8_t> data);
    void clearIn(DeviceState& dev, uint8_t endpoint);
    void stall(DeviceState& dev, uint8_t endpoint);
    // Ends up to `count` transfers pending on the endpoint with `urbStatus`;
    // what is left of the count fails the next submitted ones.
    void failTransfers(DeviceState& dev, uint8_t endpoint, int count, int urbStatus);
    bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done);
    std::string rootDir() const { return m_rootDir; }

    // umockdev's side (the ioctl handler, on its worker thread).
    void clientConnected(Node& node, UMockdevIoctlClient* client);
    void handleIoctl(Node& node, UMockdevIoctlClient* client);

    std::mutex mutex;
    std::condition_variable changed;

private:
    // All of these run with `mutex` held.
    ClientState& clientOf(Node& node, UMockdevIoctlClient* client);
    void dispatch(Node& node, ClientState& cs, unsigned long request, UMockdevIoctlData* arg, Completions& out);
    int claimInterface(Node& node, ClientState& cs, uint8_t number);
    int ensureClaimed(Node& node, ClientState& cs, uint8_t number);
    int submitUrb(Node& node, ClientState& cs, UMockdevIoctlData* arg);
    int submitControl(Node& node, ClientState& cs, std::unique_ptr<Urb> urb);
    void controlRequest(Node& node, ClientState& cs, UMockdevIoctlData* arg, Completions& out);
    std::optional<std::optional<std::vector<uint8_t>>> standardRequest(Node& node, const ControlRequest& req);
    void reap(Node& node, ClientState& cs, unsigned long request, UMockdevIoctlData* arg, Completions& out);
    bool tryReap(Node& node, ClientState& cs, Completions& out);
    void fillPending(Node& node, ClientState& cs);
    // Moves a pending URB to the finished ones; returns the next pending.
    std::list<std::unique_ptr<Urb>>::iterator finish(ClientState& cs, std::list<std::unique_ptr<Urb>>::iterator it,
                                                     int status);
    // Ends at most `limit` transfers pending on the endpoint (every client,
    // no control transfer) with `status`; returns how many it ended. The
    // mutex is held.
    int finishPendingTransfers(Node& node, uint8_t address, int status, int limit);
    void wakeParked(Node& node, Completions& out);
    void expireParked(Node* node, UMockdevIoctlClient* client, uint64_t token);
    void park(ClientState& cs, unsigned long request, DataRef arg, DataRef data);
    void armReapTimer(Node& node, ClientState& cs);
    // Ends a control transfer the model answered: the URB `seq`, or with
    // seq 0 the client's parked USBDEVFS_CONTROL.
    void finishControl(Node* node, UMockdevIoctlClient* client, uint64_t seq,
                       const std::optional<std::vector<uint8_t>>& reply);
    void sweep();
    bool detachDriver(Node& node, uint8_t number);
    std::map<UMockdevIoctlClient*, ClientState>::iterator forgetClient(
        Node& node, std::map<UMockdevIoctlClient*, ClientState>::iterator it);
    EndpointState& endpoint(Node& node, uint8_t address) { return node.device->endpoints[address]; }

    // Model callbacks on the device thread.
    std::shared_ptr<UsbDeviceModel> modelFor(DeviceState* dev, uint64_t generation);
    void postModel(DeviceState& dev, std::function<void(UsbDeviceModel&)> call);

    static void complete(Completions& done);

    UMockdevTestbed* m_testbed = nullptr;
    std::string m_rootDir;
    std::mutex m_testbedMutex;  // umockdev testbed calls, taken before `mutex`
    std::deque<std::unique_ptr<DeviceState>> m_devices;
    std::deque<std::unique_ptr<Node>> m_nodes;
    std::set<unsigned long> m_peerInodes;      // client sockets already owned
    std::map<uint8_t, uint8_t> m_nextAddress;  // per bus
    std::map<uint8_t, int> m_ports;            // per bus
    uint64_t m_seq = 0;
    bool m_closed = false;
    std::unique_ptr<WorkerThread> m_jobs;       // the device thread
    std::unique_ptr<WorkerThread> m_scheduler;  // the timer thread
};

// The GObject handler of one node; forwards to the core while it lives.
GRef<UMockdevIoctlBase> newIoctlHandler(const std::shared_ptr<BusCore>& core, Node* node);

}  // namespace usbemu::detail
