#pragma once
// The emulated USB bus: real libusb code talks to device models through the
// kernel's usbdevfs interface, emulated with umockdev.
//
// A UsbBus owns a umockdev testbed. Each device added to it appears in the
// testbed's sysfs and /dev with its descriptors; an ioctl handler answers the
// usbdevfs calls libusb makes on the device node (claims, kernel-driver
// detach, resets, URB submit/reap/discard) and hands every completed OUT
// transfer to the device's model, whose queued replies complete the host's IN
// transfers. Tests add faults through the EmulatedDevice of a device.
//
// Running code under the emulation
// --------------------------------
// libusb only sees the testbed when the process runs with
// LD_PRELOAD=libumockdev-preload.so.0 and the testbed's UMOCKDEV_DIR (the
// testbed sets UMOCKDEV_DIR in its own process). Test executables get both by
// linking `usbemu_main` (instead of gtest_main, with NO_MAIN): its main()
// starts the test binary once more as a child process under the preload, in a
// private temporary folder that it removes when the child ends however it
// ends (a crash, an abort, a kill by ctest's time-out), and returns the
// child's status. Nothing is printed before the child runs, so ctest's test
// discovery (--gtest_list_tests) works unchanged. Programs with their own
// main() call usbemu::runUnderPreload() first (UsbPreload.h). In a test
// folder's CMakeLists.txt:
//   vt_test_executable(test_name DIR ${CMAKE_CURRENT_SOURCE_DIR} NO_MAIN
//                      LIBS usbemu_main <libraries under test>)
// Under AddressSanitizer the child also gets verify_asan_link_order=0, since
// the preload library then loads before the sanitizer runtime.
//
// Another process (a service daemon, a small client) reaches the same bus when
// it is started with childEnvironment(): its ioctls travel to the handler in
// this process, so this process must stay alive (and not block the bus) while
// the other one runs.
//
// One UsbBus may exist per process at a time.
//
// Behaviour worth knowing when writing tests
// ------------------------------------------
// - Every device has one configuration (value 1), runs at high speed, and
//   answers the standard requests on endpoint 0 itself (descriptors, status,
//   configuration, interface, clear-halt); other control requests go to the
//   model's onControl.
// - Model callbacks (attached, onOut, onControl, onReset) run one at a time
//   on the bus's device thread, never on the caller's thread; a model may
//   block there without stalling the bus. The thread ends with the bus, so
//   per-thread state a model builds there (OpenSSL's) goes with it. An OUT
//   transfer completes for the host as soon as the bus has accepted it, as
//   a device acknowledges data.
// - The bus offers scatter-gather, so libusb submits a bulk transfer of any
//   size as one URB: one host write is one onOut, one host read takes one
//   reply.
// - Queued IN data goes to the first IN transfer that the host reaps on that
//   endpoint; a transfer the host cancelled (a time-out) takes nothing, so a
//   late reply is read by the next transfer.
// - Interface claims are tracked per open file handle and end with it; a
//   claim does not exclude claims of other handles (use failNextClaims or
//   bindKernelDriver for a busy interface).
// - A reset (USBDEVFS_RESET) clears the stalls and every IN queue of the
//   device before the model's onReset runs.
// - A handle counts as closed once its file descriptor is closed or its
//   process has died, also in the middle of a call (umockdev itself misses
//   that case and logs "Destroying IoctlClient with open stream" when the
//   bus lets go of such a handle; the message is harmless).
// - Every plug and unplug sends a uevent to each libusb context that listens
//   (umockdev aborts the process when such a listener's socket closes, or
//   its socket file is replaced, while the uevent is being sent). The bus
//   therefore wraps libusb_init and libusb_exit: a context of this process
//   starts and ends only between uevents. Contexts of other processes
//   (childEnvironment) have no such guard: start and end them while no
//   device comes or goes.
// - Unplugging completes every pending transfer with the kernel's "device
//   gone" status, so a transfer without time-out ends too; later calls on old
//   handles fail with ENODEV. plug() brings the device back at a new address.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UsbDeviceModel.h"

namespace usbemu {

namespace detail {
class BusCore;
struct DeviceState;
}  // namespace detail

// What the host did to a device, summed over all its plugs.
struct DeviceStats {
    int opens = 0;           // handles opened on its device node
    int claims = 0;          // successful interface claims
    int claimsRefused = 0;   // claims answered EBUSY
    int releases = 0;        // interfaces released
    int driverDetaches = 0;  // kernel drivers the host detached
    int driverAttaches = 0;  // kernel drivers the host attached again
    int resets = 0;          // USBDEVFS_RESET calls
    int clearHalts = 0;      // endpoint halts the host cleared
    int discards = 0;        // transfers the host cancelled (time-outs, aborts)
    int outTransfers = 0;    // OUT transfers handed to the model
    int inTransfers = 0;     // IN transfers completed with data
    int reapPauses = 0;      // reaps that found nothing and were answered after the pause
};

struct PlugOptions {
    uint8_t bus = 1;  // bus number of the device
};

// One device on the bus, as the test sees it. Owned by the bus; valid until
// the bus is destroyed (after removeDevice it only answers "not present").
// Every member is safe from any thread, model callbacks included.
class EmulatedDevice final : public UsbDeviceLink {
public:
    EmulatedDevice(const EmulatedDevice&) = delete;
    EmulatedDevice& operator=(const EmulatedDevice&) = delete;

    // Where the device is now; the address changes with every plug.
    uint8_t busNumber() const;
    uint8_t address() const;     // 0 while unplugged
    std::string devNode() const;  // "/dev/bus/usb/001/002"; empty while unplugged
    bool present() const;

    // UsbDeviceLink: for the model, and for tests that play the device's
    // part themselves (an interrupt notification, an unsolicited reply).
    void queueIn(uint8_t endpoint, std::vector<uint8_t> data) override;
    void clearIn(uint8_t endpoint) override;
    void replug(const DeviceSpec& spec, int delayMs) override;

    // Faults. Endpoint numbers include the direction bit.
    // The endpoint halts: every transfer on it, pending or new, fails with
    // EPIPE (libusb: PIPE) until the host clears the halt.
    void stall(uint8_t endpoint);
    bool stalled(uint8_t endpoint) const;
    // The model's next `count` replies on an IN endpoint are lost.
    void dropNextReplies(uint8_t endpoint, int count = 1);
    // Replies queued from now on reach the host only after `delay`.
    void setReplyDelay(std::chrono::milliseconds delay);
    // The next `count` transfers on the endpoint end with the URB status
    // `urbStatus` (a negative errno as the kernel reports it: -EPROTO and
    // -EILSEQ are line errors, libusb: IO; -EOVERFLOW is babble). OUT data of
    // a failed transfer does not reach the model; a failed IN transfer takes
    // no queued reply.
    void failNextTransfers(uint8_t endpoint, int count = 1, int urbStatus = -EPROTO);
    // The same, but a transfer the host already has pending on the endpoint
    // fails first: a device's line error lands on the read in flight,
    // whether the host submitted it before or after the device went wrong.
    void failTransfersInFlightOrNext(uint8_t endpoint, int count = 1, int urbStatus = -EPROTO);
    // The next `count` submissions on the endpoint are refused by the
    // kernel with errno `error` (libusb: IO for EIO, NO_DEVICE for ENODEV).
    void failNextSubmits(uint8_t endpoint, int count = 1, int error = EIO);
    // The device NAKs the next `count` transfers on an OUT endpoint: each
    // stays pending until the host cancels it (a time-out) or the device
    // leaves, and its data never reaches the model.
    void holdNextWrites(uint8_t endpoint, int count = 1);
    // The next `count` claims (CLAIMINTERFACE or DISCONNECT_CLAIM) fail with
    // EBUSY, and the device shows a kernel driver ("usbemu-busy") until the
    // host detaches it or a claim succeeds, so that a host following
    // "claim, on BUSY detach, claim again" finds something to detach. The
    // detach does not shorten the count: exactly `count` claims fail.
    void failNextClaims(int count);
    // A kernel driver owns the interface until the host detaches it: claims
    // and transfers on it fail with EBUSY meanwhile. Lasts until the next
    // unplug.
    void bindKernelDriver(uint8_t interfaceNumber, const std::string& driver = "usbemu-kernel");
    bool kernelDriverBound(uint8_t interfaceNumber) const;

    // Hotplug. unplug() removes the device (a no-op when absent); plug()
    // adds it again at a new address, with its last descriptors or new
    // ones (a no-op when present). replug() does both, the plug after
    // delayMs (never when negative), from the bus's timer thread.
    void unplug();
    void plug();
    void plug(const DeviceSpec& spec);

    // Observation.
    DeviceStats stats() const;
    // Handles open on the current device node.
    int openHandles() const;
    bool waitForOpenHandles(int count, std::chrono::milliseconds timeout) const;
    // IN transfers the host has submitted on the endpoint and not yet got
    // back: lets a test act while the host waits for a reply.
    int pendingTransfers(uint8_t endpoint) const;
    bool waitForPendingTransfers(uint8_t endpoint, int atLeast, std::chrono::milliseconds timeout) const;
    // Replies queued on the endpoint that the host has not read yet.
    size_t queuedReplies(uint8_t endpoint) const;

private:
    friend class detail::BusCore;
    friend class UsbBus;
    EmulatedDevice(detail::BusCore& core, detail::DeviceState& state) : m_core(core), m_state(state) {}
    detail::BusCore& m_core;
    detail::DeviceState& m_state;
};

class UsbBus {
public:
    // Creates the testbed. Throws std::runtime_error when the process does
    // not run under the umockdev preload or another bus exists.
    UsbBus();
    // Unplugs every device, stops the bus's threads, releases the models and
    // removes the testbed folder.
    ~UsbBus();
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    // Adds and plugs a device. Throws std::invalid_argument for a spec that
    // a device cannot have (no interfaces, endpoint 0, too many devices).
    EmulatedDevice& addDevice(const DeviceSpec& spec, std::shared_ptr<UsbDeviceModel> model,
                              PlugOptions options = {});
    // Unplugs the device for good and releases its model.
    void removeDevice(EmulatedDevice& device);

    // The testbed folder (what UMOCKDEV_DIR names).
    std::string rootDir() const;
    // "NAME=value" entries another process needs to reach this bus:
    // LD_PRELOAD, UMOCKDEV_DIR and, for sanitizer builds, ASAN_OPTIONS.
    std::vector<std::string> childEnvironment() const;

private:
    std::shared_ptr<detail::BusCore> m_core;
};

}  // namespace usbemu
