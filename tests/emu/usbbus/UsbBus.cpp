/*
 * Emulates a USB bus for tests on top of a umockdev testbed. A BusCore owns the testbed, the
 * device states and their nodes, and each plugged device gets a Node with a device file, a
 * udev/sysfs record and a GObject ioctl handler that forwards requests to the core. EmulatedDevice
 * is the per-device facade tests use to queue IN replies, stall endpoints, inject failures and
 * unplug or replug; most of its methods take the core's mutex around the shared device state. Two
 * WorkerThreads run beside the core: one runs posted model callbacks such as attached, the other
 * sweeps closed handles every 10 ms and carries delayed replugs. UsbBus creates the core, starts
 * its threads and shuts it down on destruction; only one bus may exist at a time, and the process
 * must run under the umockdev preload.
 */
#include "UsbBus.h"

#include <dlfcn.h>
#include <libusb.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "UsbBusCore.h"
#include "UsbPreload.h"

// A function-local static, so the mutex exists before either libusb wrapper first runs, whatever
// the order of static initialisation; plug, unplug and shutdown also hold it around their testbed
// and uevent calls.
std::mutex& usbemu::detail::eventSocketsMutex() {
    static std::mutex m;
    return m;
}

// Every libusb context of the process starts and ends here, the code under
// test's and (exported) a loaded driver's: not while the bus is sending a
// uevent. A context's end closes its event socket; its start may replace the
// socket file a closed one left under the same name.
extern "C" __attribute__((visibility("default"))) int libusb_init(libusb_context** context) {
    using Real = int (*)(libusb_context**);
    // Looked up once, on the first call, in the libraries after this one: the real libusb entry
    // that this exported symbol hides. If it cannot be found there is nothing to forward to, so
    // the process aborts.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "libusb_init"));
    if (real == nullptr) std::abort();
    // Holding the shared mutex keeps a context's socket setup from running while plug or unplug is
    // sending a uevent under the same mutex.
    std::lock_guard<std::mutex> lock(usbemu::detail::eventSocketsMutex());
    return real(context);
}

extern "C" __attribute__((visibility("default"))) void libusb_exit(libusb_context* context) {
    using Real = void (*)(libusb_context*);
    // Same lookup as in libusb_init; the real exit also runs under the shared mutex, because
    // ending a context closes its event socket.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "libusb_exit"));
    if (real == nullptr) std::abort();
    std::lock_guard<std::mutex> lock(usbemu::detail::eventSocketsMutex());
    real(context);
}

// ---------------------------------------------------------------------------
// The GObject ioctl handler of a device node. It holds the core weakly: once
// the bus is gone, late calls from a straggling client get ENODEV.

namespace {
// Owned by exactly one handler object and deleted in its finalize. The weak core lets the handler
// outlive the bus; node points into the core's node list and is only dereferenced after the core
// was locked.
struct HandlerBinding {
    std::weak_ptr<usbemu::detail::BusCore> core;
    usbemu::detail::Node* node;
};
}  // namespace

extern "C" {
// umockdev's ioctl base comes first, so the pointer casts between UsbEmuHandler and
// UMockdevIoctlBase hold; binding stays null until newIoctlHandler sets it.
typedef struct {
    UMockdevIoctlBase parent;
    HandlerBinding* binding;
} UsbEmuHandler;

typedef struct {
    UMockdevIoctlBaseClass parent_class;
} UsbEmuHandlerClass;

// Defines usbemu_handler_get_type and usbemu_handler_parent_class, which newIoctlHandler and
// finalize use.
G_DEFINE_TYPE(UsbEmuHandler, usbemu_handler, UMOCKDEV_TYPE_IOCTL_BASE)

static gboolean usbemu_handler_handle_ioctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client) {
    // With no binding, or once the core is gone, the client is completed at once with result -1
    // and errno ENODEV; returning TRUE in both cases tells umockdev the call was taken.
    HandlerBinding* binding = reinterpret_cast<UsbEmuHandler*>(base)->binding;
    if (auto core = binding ? binding->core.lock() : nullptr) {
        core->handleIoctl(*binding->node, client);
    } else {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
    }
    return TRUE;
}

// Lets the core track a new handle on this node; after the bus is gone the event is ignored.
static void usbemu_handler_client_connected(UMockdevIoctlBase* base, UMockdevIoctlClient* client) {
    HandlerBinding* binding = reinterpret_cast<UsbEmuHandler*>(base)->binding;
    if (auto core = binding ? binding->core.lock() : nullptr) core->clientConnected(*binding->node, client);
}

// Frees the binding together with the handler; the parent's finalize must still run to release the
// GObject itself.
static void usbemu_handler_finalize(GObject* object) {
    delete reinterpret_cast<UsbEmuHandler*>(object)->binding;
    G_OBJECT_CLASS(usbemu_handler_parent_class)->finalize(object);
}

// Installs the two ioctl virtuals and finalize in the class; init below leaves the binding null
// until newIoctlHandler fills it.
static void usbemu_handler_class_init(UsbEmuHandlerClass* klass) {
    klass->parent_class.handle_ioctl = usbemu_handler_handle_ioctl;
    klass->parent_class.client_connected = usbemu_handler_client_connected;
    G_OBJECT_CLASS(klass)->finalize = usbemu_handler_finalize;
}

static void usbemu_handler_init(UsbEmuHandler* self) { self->binding = nullptr; }
}

namespace usbemu {
namespace detail {

// Creates the handler of one node. The reference g_object_new returns is handed to the GRef
// through adopt, and the core is held only weakly through the binding, so the handler does not
// keep the bus alive.
GRef<UMockdevIoctlBase> newIoctlHandler(const std::shared_ptr<BusCore>& core, Node* node) {
    auto* handler = static_cast<UsbEmuHandler*>(g_object_new(usbemu_handler_get_type(), nullptr));
    handler->binding = new HandlerBinding{core, node};
    return GRef<UMockdevIoctlBase>::adopt(reinterpret_cast<UMockdevIoctlBase*>(handler));
}

// ---------------------------------------------------------------------------
// Node

namespace {

// snprintf truncates to 63 characters. Example: "/dev/bus/usb/%03u/%03u" with 1 and 2 gives
// "/dev/bus/usb/001/002".
std::string format(const char* fmt, unsigned a, unsigned b) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// Lower-case hex, two digits per byte with no separators: {0x12, 0xab} gives "12ab".
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A sysfs text attribute may not hold a line break.
std::string attributeText(const std::string& text) {
    // Each CR or LF becomes a space, so "A\nB" is written as "A B" and the attribute stays on one
    // record line.
    std::string out = text;
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

}  // namespace

// d must not be null, since its port is read here. devNode and sysPath follow from bus, address
// and port: bus 1, address 5, port 2 give "/dev/bus/usb/001/005" and ".../usb1/1-2". The
// descriptors are built from the same spec the node keeps.
Node::Node(DeviceState* d, const DeviceSpec& s, uint8_t b, uint8_t a)
    : device(d),
      spec(s),
      descriptors(s),
      bus(b),
      address(a),
      devNode(format("/dev/bus/usb/%03u/%03u", b, a)),
      sysPath(format("/sys/devices/pci0000:00/0000:00:14.0/usb%u/%u-", b, b) + std::to_string(d->port)) {}

// Checks interface numbers only, in whatever alternate setting they are declared.
bool Node::hasInterface(uint8_t number) const {
    for (const InterfaceSpec& itf : spec.interfaces)
        if (itf.number == number) return true;
    return false;
}

// Only interfaces whose alternate setting is the one now selected for their number (0 when none
// was selected) are searched, so an endpoint of an inactive alternate is not found. The first
// match gives its interface number and endpoint type.
std::optional<std::pair<uint8_t, EndpointType>> Node::findEndpoint(uint8_t address) const {
    for (const InterfaceSpec& itf : spec.interfaces) {
        auto current = altSetting.find(itf.number);
        const uint8_t setting = current == altSetting.end() ? 0 : current->second;
        if (itf.alternateSetting != setting) continue;
        for (const EndpointSpec& ep : itf.endpoints)
            if (ep.address == address) return std::make_pair(itf.number, ep.type);
    }
    return std::nullopt;
}

// Only live clients count; dead ones stay in the map until sweep forgets them.
int Node::connectedClients() const {
    int n = 0;
    for (const auto& entry : clients)
        if (entry.second.alive()) n++;
    return n;
}

namespace {

// The device in umockdev's record format: what udev and sysfs show of it.
std::string deviceRecord(const Node& node, int port) {
    const DeviceSpec& s = node.spec;
    // The usbfs minor number: bus 1 address 2 gives 0 * 128 + 1 = 1, bus 2 address 3 gives 128 + 2
    // = 130. Bus and address are both at least 1 here, since addDevice refuses bus 0 and plug
    // hands out addresses from 2.
    const unsigned minor = (node.bus - 1u) * 128u + (node.address - 1u);
    char buf[1024];
    // The P: line is the sysfs path without its leading "/sys" (substr(4)); the E: lines are udev
    // properties and the A: lines sysfs attributes. Only numbers go through the fixed buffer.
    std::snprintf(buf, sizeof buf,
                  "P: %s\n"
                  "N: bus/usb/%03u/%03u\n"
                  "E: DEVNAME=/dev/bus/usb/%03u/%03u\n"
                  "E: DEVTYPE=usb_device\n"
                  "E: DRIVER=usb\n"
                  "E: SUBSYSTEM=usb\n"
                  "E: PRODUCT=%x/%x/%x\n"
                  "E: TYPE=0/0/0\n"
                  "E: BUSNUM=%03u\n"
                  "E: DEVNUM=%03u\n"
                  "E: MAJOR=189\n"
                  "E: MINOR=%u\n"
                  "A: idVendor=%04x\n"
                  "A: idProduct=%04x\n"
                  "A: bcdDevice=%04x\n"
                  "A: busnum=%u\n"
                  "A: devnum=%u\n"
                  "A: devpath=%d\n"
                  "A: speed=480\n"
                  "A: bConfigurationValue=%u\n"
                  "A: bNumConfigurations=1\n"
                  "A: bNumInterfaces=%2u\n"
                  "A: bDeviceClass=00\n"
                  "A: bMaxPacketSize0=%u\n"
                  "A: dev=189:%u\n",
                  node.sysPath.substr(4).c_str(), node.bus, node.address, node.bus, node.address, s.vendorId,
                  s.productId, s.bcdDevice, node.bus, node.address, minor, s.vendorId, s.productId, s.bcdDevice,
                  node.bus, node.address, port, kConfigurationValue, node.descriptors.numInterfaces(),
                  kMaxPacketSize0, minor);
    std::string record = buf;
    // The strings of unbounded length are appended as std::string after the buffer; empty ones are
    // left out entirely, and each is flattened to one line.
    if (!s.manufacturer.empty()) record += "A: manufacturer=" + attributeText(s.manufacturer) + "\n";
    if (!s.product.empty()) record += "A: product=" + attributeText(s.product) + "\n";
    if (!s.serial.empty()) record += "A: serial=" + attributeText(s.serial) + "\n";
    // The raw descriptor bytes are written as a hex-encoded binary attribute.
    record += "H: descriptors=" + hex(node.descriptors.sysfsBlob()) + "\n";
    return record;
}

// Throws invalid_argument before any state changes. An endpoint address needs a number from 1 to
// 15 and no bit besides the direction bit: 0x81 passes, while 0x00, 0x80 and 0x91 fail. Control
// endpoints besides endpoint 0 are refused.
void validate(const DeviceSpec& spec) {
    if (spec.interfaces.empty()) throw std::invalid_argument("a device needs at least one interface");
    for (const InterfaceSpec& itf : spec.interfaces) {
        for (const EndpointSpec& ep : itf.endpoints) {
            if ((ep.address & 0x0F) == 0 || (ep.address & 0x70) != 0)
                throw std::invalid_argument("endpoint address must be 0x01-0x0f or 0x81-0x8f");
            if (ep.type == EndpointType::Control) throw std::invalid_argument("control endpoints other than 0");
        }
    }
    // Building the descriptors once catches what the checks above do not; the object is thrown
    // away.
    UsbDescriptors check(spec);  // throws for what descriptors cannot hold
    (void)check;
}

// Takes ownership of the GError: its message is copied and the error freed, so callers must not
// use it afterwards. A null error gives "unknown error".
std::string takeError(GError* error) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return message;
}

}  // namespace

// ---------------------------------------------------------------------------
// WorkerThread

WorkerThread::WorkerThread(std::function<void()> tick, std::chrono::milliseconds period)
    : m_tick(std::move(tick)), m_period(period), m_thread([this] { run(); }) {}

// Stopping in the destructor joins the thread before the members it reads are destroyed.
WorkerThread::~WorkerThread() { stop(); }

// run treats the first entry as the earliest job. Jobs posted after stop are dropped. The notify
// wakes run so it can shorten its wait when the new job is due before its planned wake-up.
void WorkerThread::at(Clock::time_point when, std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) return;
        m_jobs.emplace(when, std::move(fn));
    }
    m_cv.notify_one();
}

// The flag is set under the lock so run sees it at its next check. Jobs not yet run are discarded
// only after the join, when no thread can reach them; a second call finds the thread no longer
// joinable and skips the join.
void WorkerThread::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_one();
    if (m_thread.joinable()) m_thread.join();
    m_jobs.clear();
}

void WorkerThread::run() {
    // The first tick comes one period after the thread starts.
    Clock::time_point nextTick = Clock::now() + m_period;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        const Clock::time_point now = Clock::now();
        // Due jobs go before ticks. The job runs with the lock released, so it may call at()
        // itself; a std::exception it throws is printed and the loop goes on.
        if (!m_jobs.empty() && m_jobs.begin()->first <= now) {
            std::function<void()> fn = std::move(m_jobs.begin()->second);
            m_jobs.erase(m_jobs.begin());
            lock.unlock();
            try {
                fn();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "usbemu: %s\n", e.what());
            }
            lock.lock();
            continue;
        }
        // A tick runs only when no job is due. The next one is planned from now, so a slow tick
        // pushes later ticks back instead of letting them pile up.
        if (m_tick && now >= nextTick) {
            nextTick = now + m_period;
            lock.unlock();
            m_tick();
            lock.lock();
            continue;
        }
        // Sleeps until the earlier of the next tick and the first job, or without a deadline when
        // there are neither. at() and stop() notify, so a new earlier job or a stop ends the wait;
        // a spurious wake just goes round the loop again.
        Clock::time_point wake = m_tick ? nextTick : Clock::time_point::max();
        if (!m_jobs.empty() && m_jobs.begin()->first < wake) wake = m_jobs.begin()->first;
        if (wake == Clock::time_point::max()) {
            m_cv.wait(lock);
        } else {
            m_cv.wait_until(lock, wake);
        }
    }
}

// ---------------------------------------------------------------------------
// BusCore

namespace {
// How often the bus looks for handles that were closed.
constexpr auto kSweepPeriod = std::chrono::milliseconds(10);
// Together with g_busExists, this allows one BusCore per process: the constructor sets the flag,
// shutdown clears it.
std::mutex g_busMutex;
bool g_busExists = false;
}  // namespace

// The preload check comes first, then the one-bus rule under g_busMutex. The flag is set only
// after the testbed was created, so a failed creation leaves the bus free for the next attempt.
BusCore::BusCore() {
    if (!preloadActive())
        throw std::runtime_error(
            "usbemu: the process does not run under libumockdev-preload.so.0 (link usbemu_main or call "
            "usbemu::runUnderPreload)");
    std::lock_guard<std::mutex> lock(g_busMutex);
    if (g_busExists) throw std::runtime_error("usbemu: only one UsbBus may exist at a time");
    m_testbed = umockdev_testbed_new();
    if (!m_testbed) throw std::runtime_error("usbemu: cannot create the umockdev testbed");
    // The root directory is copied into m_rootDir and the GLib string freed.
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    m_rootDir = root;
    g_free(root);
    g_busExists = true;
}

// shutdown returns at once when m_testbed is already null, so after UsbBus's shutdown this
// destructor does nothing more.
BusCore::~BusCore() { shutdown(); }

// Must run after a shared_ptr owns the core, since weak_from_this is empty before that. The sweep
// tick holds only a weak pointer, so the timer does not keep the core alive, and it stops sweeping
// once the core is gone.
void BusCore::start() {
    std::weak_ptr<BusCore> self = weak_from_this();
    m_jobs = std::make_unique<WorkerThread>();
    m_scheduler = std::make_unique<WorkerThread>(
        [self] {
            if (auto core = self.lock()) core->sweep();
        },
        kSweepPeriod);
}

// The order matters: stop delayed replugs, unplug every device, stop the job thread, then under
// the mutex mark the bus closed, take the models out and answer parked calls with ENODEV. The
// testbed goes only after that, under both the testbed and uevent mutexes, and the client states
// and handler references are dropped last.
void BusCore::shutdown() {
    if (!m_testbed) return;
    // The timer first: a replug it still holds would bring a device back
    // behind the unplugs.
    if (m_scheduler) m_scheduler->stop();
    for (auto& dev : m_devices) unplug(*dev);
    if (m_jobs) m_jobs->stop();
    std::vector<std::shared_ptr<UsbDeviceModel>> models;
    Completions done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // From here on addDevice throws and plug does nothing.
        m_closed = true;
        // The models are moved out so they are destroyed later, with no bus lock held.
        for (auto& dev : m_devices) models.push_back(std::move(dev->model));
        // Nobody ends parked calls any more: answer them now.
        for (auto& node : m_nodes) {
            for (auto& entry : node->clients) {
                ClientState& cs = entry.second;
                if (!cs.parked) continue;
                answerErrno(done, cs, ENODEV);
                cs.parked.reset();
            }
        }
    }
    // The answers gathered in done are delivered only after the mutex is released.
    complete(done);
    models.clear();
    {
        std::lock_guard<std::mutex> lock(m_testbedMutex);
        std::lock_guard<std::mutex> events(eventSocketsMutex());
        g_object_unref(m_testbed);  // removes the testbed folder
        m_testbed = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& node : m_nodes) {
            node->clients.clear();
            node->handler = GRef<UMockdevIoctlBase>();
        }
    }
    // Another UsbBus may now be created.
    std::lock_guard<std::mutex> lock(g_busMutex);
    g_busExists = false;
}

EmulatedDevice& BusCore::addDevice(const DeviceSpec& spec, std::shared_ptr<UsbDeviceModel> model,
                                   PlugOptions options) {
    // The arguments and spec are checked before any state changes. Each bus numbers its ports from
    // 1 (the first device on a bus gets port 1, the next port 2) and never hands a port out twice.
    // If plugging fails, the device stays in the list, marked removed with its model released, and
    // the exception goes on.
    if (!model) throw std::invalid_argument("a device needs a model");
    if (options.bus == 0) throw std::invalid_argument("bus numbers start at 1");
    validate(spec);
    DeviceState* dev;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (m_closed) throw std::logic_error("usbemu: the bus is shut down");
        m_devices.push_back(std::make_unique<DeviceState>());
        dev = m_devices.back().get();
        dev->spec = spec;
        dev->model = std::move(model);
        dev->bus = options.bus;
        dev->port = ++m_ports[options.bus];
        dev->facade.reset(new EmulatedDevice(*this, *dev));
    }
    try {
        plug(*dev, nullptr);
    } catch (...) {
        // drop is declared before the lock guard, so during unwinding the lock is released first
        // and the model destroyed after.
        std::shared_ptr<UsbDeviceModel> drop;
        std::lock_guard<std::mutex> lock(mutex);
        dev->removed = true;
        drop = std::move(dev->model);
        throw;
    }
    return *dev->facade;
}

// After the unplug, the device is marked removed, so no later plug or posted model call reaches
// it. The DeviceState stays in m_devices, which keeps the facade reference valid; the model is
// released after the lock, as in addDevice.
void BusCore::removeDevice(DeviceState& dev) {
    unplug(dev);
    std::shared_ptr<UsbDeviceModel> model;
    std::lock_guard<std::mutex> lock(mutex);
    dev.removed = true;
    model = std::move(dev.model);
}

// Does nothing when the device is removed, already present or the bus closed. A given spec is
// validated and replaces the device's spec. The locks are taken in this order: m_testbedMutex,
// then mutex briefly, then the uevent mutex around the testbed calls.
void BusCore::plug(DeviceState& dev, const DeviceSpec* spec) {
    if (spec) validate(*spec);
    std::lock_guard<std::mutex> testbedLock(m_testbedMutex);
    Node* node;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (dev.removed || dev.node || m_closed) return;
        if (spec) dev.spec = *spec;
        // Addresses 2..127 in turn (1 is the root hub), skipping those in use.
        std::set<uint8_t> used;
        for (auto& n : m_nodes)
            if (n->present && n->bus == dev.bus) used.insert(n->address);
        // The next address to try is kept per bus across plugs, so a replug gets a new address: on
        // bus 1, with 2 handed out and then unplugged, the next plug gets 3. After 127 the search
        // wraps to 2, and with all 126 addresses in use it throws.
        uint8_t& next = m_nextAddress.emplace(dev.bus, 2).first->second;
        uint8_t address = 0;
        for (int tries = 0; tries < 126 && !address; tries++) {
            if (!used.count(next)) address = next;
            next = next >= 127 ? 2 : next + 1;
        }
        if (!address) throw std::runtime_error("usbemu: no free address on the bus");
        // Old nodes stay in m_nodes, marked not present, so the Node a handler still points to
        // stays valid.
        m_nodes.push_back(std::make_unique<Node>(&dev, dev.spec, dev.bus, address));
        node = m_nodes.back().get();
        node->handler = newIoctlHandler(shared_from_this(), node);
        node->present = true;
        dev.node = node;
        // The new generation makes model calls posted for the previous presence stale; queued IN
        // replies and halts from before are cleared.
        dev.generation++;
        for (auto& entry : dev.endpoints) {
            entry.second.replies.clear();
            entry.second.halted = false;
        }
    }
    // Undoes the presence if the testbed refuses the device; the node stays in the list with its
    // handler.
    auto rollback = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        node->present = false;
        dev.node = nullptr;
        dev.generation++;
    };
    // The handler must be in place before the node exists: a handle opened
    // in between would stay bound to umockdev's default handler.
    GError* error = nullptr;
    std::lock_guard<std::mutex> events(eventSocketsMutex());  // the "add" uevent
    if (!umockdev_testbed_attach_ioctl(m_testbed, node->devNode.c_str(), node->handler.get(), &error)) {
        rollback();
        throw std::runtime_error("usbemu: cannot attach the ioctl handler: " + takeError(error));
    }
    if (!umockdev_testbed_add_from_string(m_testbed, deviceRecord(*node, dev.port).c_str(), &error)) {
        umockdev_testbed_detach_ioctl(m_testbed, node->devNode.c_str(), nullptr);
        rollback();
        throw std::runtime_error("usbemu: cannot add the device: " + takeError(error));
    }
    EmulatedDevice* link = dev.facade.get();
    // attached runs later on the job thread, and only if the device is still at this generation.
    postModel(dev, [link](UsbDeviceModel& model) { model.attached(*link); });
    changed.notify_all();
}

// Returns at once when the device is not present. Under the mutex the node is cleared, the
// generation bumped, pending URBs ended, parked control requests answered and other parked calls
// woken; the testbed changes follow outside it.
void BusCore::unplug(DeviceState& dev) {
    std::lock_guard<std::mutex> testbedLock(m_testbedMutex);
    Node* node;
    Completions done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        node = dev.node;
        if (!node) return;
        dev.node = nullptr;
        dev.generation++;
        node->present = false;
        // Transfers in flight end as the kernel ends them when a device
        // leaves; a synchronous control request fails.
        for (auto& entry : node->clients) {
            ClientState& cs = entry.second;
            while (!cs.pending.empty()) finish(cs, cs.pending.begin(), -ESHUTDOWN);
            if (cs.parked && cs.parked->request == USBDEVFS_CONTROL) {
                answerErrno(done, cs, ENODEV);
                cs.parked.reset();
            }
        }
        wakeParked(*node, done);
        for (auto& entry : dev.endpoints) {
            entry.second.replies.clear();
            entry.second.halted = false;
        }
    }
    complete(done);
    // m_testbed is null once shutdown has released it; the node state above is still updated then.
    if (m_testbed) {
        std::lock_guard<std::mutex> events(eventSocketsMutex());
        // The "remove" uevent reads the device's properties: send it first.
        umockdev_testbed_uevent(m_testbed, node->sysPath.c_str(), "remove");
        umockdev_testbed_remove_device(m_testbed, node->sysPath.c_str());
        // Handles still open on the old node keep this handler; new opens
        // find no node.
        umockdev_testbed_detach_ioctl(m_testbed, node->devNode.c_str(), nullptr);
    }
    changed.notify_all();
}

// A negative delay leaves the device unplugged. The spec is checked here so a bad one throws to
// the caller instead of failing on the timer thread. The job holds a weak core and a raw
// DeviceState pointer, which stays valid because device states are kept in m_devices while the
// core lives.
void BusCore::schedulePlug(DeviceState& dev, const DeviceSpec& spec, int delayMs) {
    if (delayMs < 0) return;
    validate(spec);
    std::weak_ptr<BusCore> self = weak_from_this();
    DeviceState* d = &dev;
    m_scheduler->at(Clock::now() + std::chrono::milliseconds(delayMs), [self, d, spec] {
        auto core = self.lock();
        if (!core) return;
        try {
            core->plug(*d, &spec);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "usbemu: the device could not come back: %s\n", e.what());
        }
    });
}

void BusCore::queueIn(DeviceState& dev, uint8_t address, std::vector<uint8_t> data) {
    // Only IN addresses are accepted. While the device is away the data is dropped, and a pending
    // dropReplies count swallows that many replies first. A reply becomes readable at its queue
    // time plus the device's reply delay, and parked calls are woken to look at it.
    if (!(address & 0x80)) throw std::invalid_argument("usbemu: replies go to IN endpoints (0x81-0x8f)");
    Completions done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!dev.node) return;  // nobody hears a device that is away
        EndpointState& es = dev.endpoints[address];
        if (es.dropReplies > 0) {
            es.dropReplies--;
            return;
        }
        es.replies.push_back(Reply{std::move(data), 0, Clock::now() + dev.replyDelay});
        wakeParked(*dev.node, done);
    }
    complete(done);
    changed.notify_all();
}

// Works even while the device is away, and creates the endpoint's entry if it had none.
void BusCore::clearIn(DeviceState& dev, uint8_t address) {
    std::lock_guard<std::mutex> lock(mutex);
    dev.endpoints[address].replies.clear();
}

// Halts the endpoint and ends every pending non-control URB on it with -EPIPE; an int max limit
// means no limit.
void BusCore::stall(DeviceState& dev, uint8_t address) {
    Completions done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!dev.node) return;
        dev.endpoints[address].halted = true;
        finishPendingTransfers(*dev.node, address, -EPIPE, std::numeric_limits<int>::max());
        wakeParked(*dev.node, done);
    }
    complete(done);
    changed.notify_all();
}

// The caller holds mutex. At most limit matching URBs are ended, across the clients in map order;
// control URBs are left alone. The return value is how many ended.
int BusCore::finishPendingTransfers(Node& node, uint8_t address, int status, int limit) {
    int ended = 0;
    for (auto& entry : node.clients) {
        ClientState& cs = entry.second;
        for (auto it = cs.pending.begin(); it != cs.pending.end() && ended < limit;) {
            if ((*it)->endpoint == address && (*it)->type != USBDEVFS_URB_TYPE_CONTROL) {
                it = finish(cs, it, status);
                ++ended;
            } else {
                ++it;
            }
        }
    }
    return ended;
}

// Splits count between now and later: with 2 URBs pending and count 5, both end with urbStatus and
// the next 3 transfers fail; with count 1, one URB ends and failTransfers becomes 0.
void BusCore::failTransfers(DeviceState& dev, uint8_t address, int count, int urbStatus) {
    Completions done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!dev.node) return;
        count -= finishPendingTransfers(*dev.node, address, urbStatus, count);
        dev.endpoints[address].failTransfers = count;
        dev.endpoints[address].failStatus = urbStatus;
        wakeParked(*dev.node, done);
    }
    complete(done);
    changed.notify_all();
}

// done runs with mutex held and must not lock it again. Each wait lasts at most 5 ms, so a
// condition that changes without a notify is still seen soon; false means the deadline passed
// while done was still false.
bool BusCore::waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
    const Clock::time_point deadline = Clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex);
    // Closed handles are only noticed by looking: wake up now and then.
    while (!done()) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        changed.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)));
    }
    return true;
}

// Runs on the scheduler thread every kSweepPeriod; waiters are woken only when at least one client
// was forgotten.
void BusCore::sweep() {
    bool dropped = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& node : m_nodes) {
            for (auto it = node->clients.begin(); it != node->clients.end();) {
                if (it->second.alive()) {
                    ++it;
                } else {
                    it = forgetClient(*node, it);
                    dropped = true;
                }
            }
        }
    }
    if (dropped) changed.notify_all();
}

std::map<UMockdevIoctlClient*, ClientState>::iterator BusCore::forgetClient(
    Node& node, std::map<UMockdevIoctlClient*, ClientState>::iterator it) {
    // Its URBs and claims end with the handle; a reply queued later goes to
    // the next reader. (For a process that died in the middle of a call,
    // umockdev then logs "Destroying IoctlClient with open stream": it never
    // learnt of the death itself. The message is harmless.)
    return node.clients.erase(it);
}

// Null when the device was removed or replugged since the call was posted, so a stale callback
// never reaches a later presence. The returned shared_ptr keeps the model alive during the call,
// even if removeDevice drops its own reference meanwhile.
std::shared_ptr<UsbDeviceModel> BusCore::modelFor(DeviceState* dev, uint64_t generation) {
    std::lock_guard<std::mutex> lock(mutex);
    if (dev->removed || dev->generation != generation) return nullptr;
    return dev->model;
}

// The generation is captured now. The call runs on the job thread without the mutex, only if the
// core and that generation still exist, and a std::exception it throws is printed, not passed on.
void BusCore::postModel(DeviceState& dev, std::function<void(UsbDeviceModel&)> call) {
    std::weak_ptr<BusCore> self = weak_from_this();
    DeviceState* d = &dev;
    const uint64_t generation = dev.generation;
    m_jobs->post([self, d, generation, call = std::move(call)] {
        auto core = self.lock();
        if (!core) return;
        if (auto model = core->modelFor(d, generation)) {
            try {
                call(*model);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "usbemu: a device model callback threw: %s\n", e.what());
            }
        }
    });
}

}  // namespace detail

// ---------------------------------------------------------------------------
// EmulatedDevice

using detail::BusCore;
using detail::DeviceState;

// Read without the lock: only addDevice sets the bus.
uint8_t EmulatedDevice::busNumber() const { return m_state.bus; }

// 0 while unplugged; otherwise the current node's address, which changes with each plug.
uint8_t EmulatedDevice::address() const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    return m_state.node ? m_state.node->address : 0;
}

std::string EmulatedDevice::devNode() const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    return m_state.node ? m_state.node->devNode : std::string();
}

bool EmulatedDevice::present() const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    return m_state.node != nullptr;
}

void EmulatedDevice::queueIn(uint8_t endpoint, std::vector<uint8_t> data) {
    m_core.queueIn(m_state, endpoint, std::move(data));
}

void EmulatedDevice::clearIn(uint8_t endpoint) { m_core.clearIn(m_state, endpoint); }

// Unplugs now and plugs the spec back after delayMs on the scheduler thread; a negative delay
// leaves the device away. A spec that fails validation throws after the unplug has already
// happened.
void EmulatedDevice::replug(const DeviceSpec& spec, int delayMs) {
    m_core.unplug(m_state);
    m_core.schedulePlug(m_state, spec, delayMs);
}

void EmulatedDevice::stall(uint8_t endpoint) { m_core.stall(m_state, endpoint); }

bool EmulatedDevice::stalled(uint8_t endpoint) const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    auto it = m_state.endpoints.find(endpoint);
    return it != m_state.endpoints.end() && it->second.halted;
}

// Replaces any earlier count; queueIn uses it up one reply at a time.
void EmulatedDevice::dropNextReplies(uint8_t endpoint, int count) {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    m_state.endpoints[endpoint].dropReplies = count;
}

void EmulatedDevice::setReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    m_state.replyDelay = delay;
}

// Only arms later transfers; URBs already pending are left as they are, unlike
// failTransfersInFlightOrNext.
void EmulatedDevice::failNextTransfers(uint8_t endpoint, int count, int urbStatus) {
    if (urbStatus >= 0) throw std::invalid_argument("usbemu: a failed transfer needs a negative URB status");
    std::lock_guard<std::mutex> lock(m_core.mutex);
    m_state.endpoints[endpoint].failTransfers = count;
    m_state.endpoints[endpoint].failStatus = urbStatus;
}

void EmulatedDevice::failTransfersInFlightOrNext(uint8_t endpoint, int count, int urbStatus) {
    if (urbStatus >= 0) throw std::invalid_argument("usbemu: a failed transfer needs a negative URB status");
    m_core.failTransfers(m_state, endpoint, count, urbStatus);
}

// Unlike the two methods above, which take a negative URB status, this one stores a positive errno
// together with the count.
void EmulatedDevice::failNextSubmits(uint8_t endpoint, int count, int error) {
    if (error <= 0) throw std::invalid_argument("usbemu: a refused submission needs a positive errno");
    std::lock_guard<std::mutex> lock(m_core.mutex);
    m_state.endpoints[endpoint].failSubmits = count;
    m_state.endpoints[endpoint].failError = error;
}

void EmulatedDevice::holdNextWrites(uint8_t endpoint, int count) {
    if (endpoint & 0x80) throw std::invalid_argument("usbemu: only OUT endpoints (0x01-0x0f) hold writes");
    std::lock_guard<std::mutex> lock(m_core.mutex);
    m_state.endpoints[endpoint].holdWrites = count;
}

// A positive count also marks the driver busy; zero or less clears both.
void EmulatedDevice::failNextClaims(int count) {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    m_state.failClaims = count;
    m_state.busyDriver = count > 0;
}

// Ignored while unplugged or when the spec has no such interface. The binding belongs to the node,
// so the next plug starts without it.
void EmulatedDevice::bindKernelDriver(uint8_t interfaceNumber, const std::string& driver) {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    if (m_state.node && m_state.node->hasInterface(interfaceNumber)) m_state.node->drivers[interfaceNumber] = driver;
}

bool EmulatedDevice::kernelDriverBound(uint8_t interfaceNumber) const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    return m_state.node && m_state.node->drivers.count(interfaceNumber) != 0;
}

void EmulatedDevice::unplug() { m_core.unplug(m_state); }

void EmulatedDevice::plug() { m_core.plug(m_state, nullptr); }

void EmulatedDevice::plug(const DeviceSpec& spec) { m_core.plug(m_state, &spec); }

DeviceStats EmulatedDevice::stats() const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    return m_state.stats;
}

// Only live handles count; a handle that was closed but not yet swept is already excluded.
int EmulatedDevice::openHandles() const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    return m_state.node ? m_state.node->connectedClients() : 0;
}

// Waits for exactly count, so it can also wait for handles to close down to count.
bool EmulatedDevice::waitForOpenHandles(int count, std::chrono::milliseconds timeout) const {
    return m_core.waitUntil(timeout, [this, count] {
        return (m_state.node ? m_state.node->connectedClients() : 0) == count;
    });
}

namespace {
// The caller holds mutex. Counts the non-control URBs on this endpoint from live clients only.
int pendingOn(const DeviceState& dev, uint8_t endpoint) {
    int n = 0;
    if (!dev.node) return 0;
    for (const auto& entry : dev.node->clients) {
        if (!entry.second.alive()) continue;
        for (const auto& urb : entry.second.pending)
            if (urb->endpoint == endpoint && urb->type != USBDEVFS_URB_TYPE_CONTROL) n++;
    }
    return n;
}
}  // namespace

int EmulatedDevice::pendingTransfers(uint8_t endpoint) const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    return pendingOn(m_state, endpoint);
}

bool EmulatedDevice::waitForPendingTransfers(uint8_t endpoint, int atLeast, std::chrono::milliseconds timeout) const {
    return m_core.waitUntil(timeout, [this, endpoint, atLeast] { return pendingOn(m_state, endpoint) >= atLeast; });
}

// Includes replies whose delay has not yet passed.
size_t EmulatedDevice::queuedReplies(uint8_t endpoint) const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    auto it = m_state.endpoints.find(endpoint);
    return it == m_state.endpoints.end() ? 0 : it->second.replies.size();
}

// ---------------------------------------------------------------------------
// UsbBus

UsbBus::UsbBus() : m_core(std::make_shared<BusCore>()) { m_core->start(); }

// The core is shut down here; its own destructor later finds m_testbed null and does nothing more.
UsbBus::~UsbBus() { m_core->shutdown(); }

EmulatedDevice& UsbBus::addDevice(const DeviceSpec& spec, std::shared_ptr<UsbDeviceModel> model,
                                  PlugOptions options) {
    return m_core->addDevice(spec, std::move(model), options);
}

// The EmulatedDevice object stays valid after this; only its presence and its model go.
void UsbBus::removeDevice(EmulatedDevice& device) { m_core->removeDevice(device.m_state); }

std::string UsbBus::rootDir() const { return m_core->rootDir(); }

// Built from the testbed's root directory by usbemu::childEnvironment.
std::vector<std::string> UsbBus::childEnvironment() const { return usbemu::childEnvironment(m_core->rootDir()); }

}  // namespace usbemu
