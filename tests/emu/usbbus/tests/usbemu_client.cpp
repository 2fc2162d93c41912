// A separate process on the emulated bus, as a service daemon would be.
//   usbemu_client roundtrip VID PID TEXT  writes TEXT, prints the reply
//   usbemu_client hang VID PID            waits for a reply without time-out
//   usbemu_client hang-raw NODE           the same in one blocking
//                                         USBDEVFS_REAPURB on the device node
//   usbemu_client abort-with-bus          starts under the preload, makes a
//                                         bus with a device and aborts
#include <fcntl.h>
#include <libusb.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "UsbBus.h"
#include "UsbPreload.h"

namespace {

// Prints libusb's name for the error code and returns 2, the exit status used for every setup or
// transfer failure.
int fail(const char* what, int r) {
    std::printf("%s: %s\n", what, libusb_error_name(r));
    return 2;
}

// Opens the first device matching vid/pid and claims interface 0. In roundtrip mode it writes the
// text to bulk OUT 0x02 within 2 s, then reads up to 512 bytes from bulk IN 0x81 within 5 s. Any
// other mode reads 0x81 with timeout 0, which libusb treats as no time-out, and exits with 3 once
// that read returns.
int talk(const std::string& mode, uint16_t vid, uint16_t pid, const char* text) {
    libusb_context* ctx = nullptr;
    if (int r = libusb_init(&ctx)) return fail("init", r);
    libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx, vid, pid);
    if (!h) {
        libusb_exit(ctx);
        return fail("open", LIBUSB_ERROR_NOT_FOUND);
    }
    int status = 0;
    unsigned char buf[512];
    int done = 0;
    if (int r = libusb_claim_interface(h, 0)) {
        status = fail("claim", r);
    } else if (mode == "roundtrip") {
        // The const_cast is needed only because libusb's buffer parameter is not const.
        int r = libusb_bulk_transfer(h, 0x02, reinterpret_cast<unsigned char*>(const_cast<char*>(text)),
                                     static_cast<int>(std::strlen(text)), &done, 2000);
        if (r == 0) r = libusb_bulk_transfer(h, 0x81, buf, sizeof buf, &done, 5000);
        if (r) {
            status = fail("transfer", r);
        } else {
            // The reply is not NUL-terminated, so %.*s prints exactly the done bytes.
            std::printf("reply: %.*s\n", done, reinterpret_cast<char*>(buf));
        }
    } else {
        // The marker is flushed before the blocking read, so a reader of stdout sees it while this
        // process waits.
        std::printf("waiting\n");
        std::fflush(stdout);
        const int r = libusb_bulk_transfer(h, 0x81, buf, sizeof buf, &done, 0);
        std::printf("read ended: %s\n", libusb_error_name(r));
        status = 3;
    }
    libusb_close(h);
    libusb_exit(ctx);
    return status;
}

// Submits one bulk URB to endpoint 0x81 through usbdevfs, then blocks in REAPURB until an URB
// completes or the call fails. It exits with 3 no matter what the reap returns.
int hangRaw(const char* node) {
    const int fd = open(node, O_RDWR);
    if (fd < 0) {
        std::perror("open");
        return 2;
    }
    unsigned char buf[64];
    usbdevfs_urb urb{};
    urb.type = USBDEVFS_URB_TYPE_BULK;
    urb.endpoint = 0x81;
    urb.buffer = buf;
    urb.buffer_length = sizeof buf;
    if (ioctl(fd, USBDEVFS_SUBMITURB, &urb) != 0) {
        std::perror("submit");
        return 2;
    }
    std::printf("waiting\n");
    std::fflush(stdout);
    void* reaped = nullptr;
    const int r = ioctl(fd, USBDEVFS_REAPURB, &reaped);
    std::printf("reap ended: %d\n", r);
    close(fd);
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    // A negative result from runUnderPreload means to carry on in this process; any other value is
    // returned as the exit status.
    if (argc >= 2 && std::strcmp(argv[1], "abort-with-bus") == 0) {
        const int status = usbemu::runUnderPreload(argc, argv);
        if (status >= 0) return status;
        // A device model that ignores every OUT transfer.
        struct Idle : usbemu::UsbDeviceModel {
            void onOut(uint8_t, const std::vector<uint8_t>&) override {}
        };
        usbemu::UsbBus bus;
        usbemu::DeviceSpec spec;
        spec.vendorId = 1;
        spec.productId = 2;
        spec.interfaces.resize(1);
        bus.addDevice(spec, std::make_shared<Idle>());
        // The root directory is flushed explicitly because std::abort does not flush stdio
        // buffers.
        std::printf("%s\n", bus.rootDir().c_str());
        std::fflush(stdout);
        std::abort();
    }
    if (argc == 3 && std::strcmp(argv[1], "hang-raw") == 0) return hangRaw(argv[2]);
    if (argc >= 4) {
        // IDs are parsed as hexadecimal, so "163c" becomes 0x163C. Unparsable text gives 0.
        const auto vid = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 16));
        const auto pid = static_cast<uint16_t>(std::strtoul(argv[3], nullptr, 16));
        // Without a TEXT argument, roundtrip sends an empty string.
        return talk(argv[1], vid, pid, argc >= 5 ? argv[4] : "");
    }
    std::fprintf(stderr, "usage: usbemu_client roundtrip|hang VID PID [TEXT] | hang-raw NODE | abort-with-bus\n");
    // 64 is the exit status for a usage error.
    return 64;
}
