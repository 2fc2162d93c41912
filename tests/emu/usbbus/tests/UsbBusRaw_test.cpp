// The device node spoken to with raw usbdevfs ioctls: the kernel's answers
// and error codes, which libusb's own mapping depends on.
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "BusFixture.h"

namespace usbemu::testing {
namespace {

// Drives the echo device's node with raw usbdevfs ioctls and checks each answer and error code
// against what usbfs returns. Each test gets a fresh echo device from the bus fixture and one
// descriptor open on its node. SetUp opens it only after the base fixture has built the bus, and
// TearDown closes it before the base fixture removes the bus. call turns failures into negative
// errno values, so expectations read as -ENOENT and the like, and reapNow polls for one finished
// URB without blocking. URBs live on the test's stack, and a reap hands back the address of the
// submitted struct itself, so each one must outlive its reap.
class RawTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        dev = &addEcho();
        // A failed open leaves fd negative, so TearDown skips the close.
        fd = open(dev->devNode().c_str(), O_RDWR);
        ASSERT_GE(fd, 0) << std::strerror(errno);
    }
    void TearDown() override {
        if (fd >= 0) close(fd);
        BusTest::TearDown();
    }
    // -errno of a failed ioctl, else its result.
    int call(unsigned long request, void* arg) {
        const int r = ioctl(fd, request, arg);
        // A failing ioctl returns -1 and sets errno: a claim of a missing interface gives -ENOENT.
        // On success the ioctl's own result comes back, which for GET_SPEED and CONTROL is a speed
        // or a byte count, not zero.
        return r < 0 ? -errno : r;
    }
    usbdevfs_urb* reapNow() {
        void* urb = nullptr;
        // On failure this returns null and leaves errno for the caller: EAGAIN while nothing has
        // finished, ENODEV once the device is gone.
        return call(USBDEVFS_REAPURBNDELAY, &urb) == 0 ? static_cast<usbdevfs_urb*>(urb) : nullptr;
    }
    static usbdevfs_urb urbFor(uint8_t type, uint8_t endpoint, void* buffer, int length, unsigned flags = 0) {
        // Zeroed so that status, actual_length and the other fields the tests don't set start at
        // zero.
        usbdevfs_urb u{};
        u.type = type;
        u.endpoint = endpoint;
        u.buffer = buffer;
        u.buffer_length = length;
        u.flags = flags;
        return u;
    }

    EmulatedDevice* dev = nullptr;
    int fd = -1;
};

TEST_F(RawTest, DeviceFactsAndCapabilities) {
    uint32_t caps = 0;
    ASSERT_EQ(0, call(USBDEVFS_GET_CAPABILITIES, &caps));
    EXPECT_TRUE(caps & USBDEVFS_CAP_BULK_SCATTER_GATHER);
    EXPECT_TRUE(caps & USBDEVFS_CAP_NO_PACKET_SIZE_LIM);
    usbdevfs_connectinfo ci{};
    ASSERT_EQ(0, call(USBDEVFS_CONNECTINFO, &ci));
    EXPECT_EQ(dev->address(), ci.devnum);
    EXPECT_EQ(USB_SPEED_HIGH, call(USBDEVFS_GET_SPEED, nullptr));
    usbdevfs_conninfo_ex ex{};
    // The extended request encodes the struct's size in the request code, so the emulation must
    // accept that size.
    ASSERT_EQ(0, call(USBDEVFS_CONNINFO_EX(sizeof ex), &ex));
    EXPECT_EQ(1u, ex.busnum);
    EXPECT_EQ(dev->address(), ex.devnum);
}

TEST_F(RawTest, ErrorCodesAreTheKernels) {
    struct Case {
        const char* what;
        unsigned long request;
        unsigned value;
        int expected;
    };
    // The same unsigned value is read as an interface number, an endpoint address or a
    // configuration value, depending on the request.
    const Case cases[] = {
        {"claim of a missing interface", USBDEVFS_CLAIMINTERFACE, 7, -ENOENT},
        {"release of an unclaimed interface", USBDEVFS_RELEASEINTERFACE, 0, -EINVAL},
        {"clear halt of a missing endpoint", USBDEVFS_CLEAR_HALT, 0x85, -ENOENT},
        {"reset of a missing endpoint", USBDEVFS_RESETEP, 0x05, -ENOENT},
        {"a configuration the device lacks", USBDEVFS_SETCONFIGURATION, 2, -EINVAL},
        {"the configuration it has", USBDEVFS_SETCONFIGURATION, 1, 0},
        {"a claim port request", USBDEVFS_CLAIM_PORT, 1, -ENOTTY},
    };
    for (const Case& c : cases) {
        // A writable copy, because cases is const and the ioctl takes a plain pointer.
        unsigned value = c.value;
        EXPECT_EQ(c.expected, call(c.request, &value)) << c.what;
    }
    usbdevfs_disconnect_claim dc{};
    dc.interface = 7;
    // A missing interface gives EINVAL here, where a plain claim of the same interface gives
    // ENOENT.
    EXPECT_EQ(-EINVAL, call(USBDEVFS_DISCONNECT_CLAIM, &dc));
    usbdevfs_getdriver gd{};
    EXPECT_EQ(-ENODATA, call(USBDEVFS_GETDRIVER, &gd));
    unsigned zero = 0;
    ASSERT_EQ(0, call(USBDEVFS_CLAIMINTERFACE, &zero));
    // GETDRIVER reports ENODATA until this handle holds a claim, and then reports usbfs.
    ASSERT_EQ(0, call(USBDEVFS_GETDRIVER, &gd));
    EXPECT_STREQ("usbfs", gd.driver);
    // The pointer names no URB this handle submitted.
    EXPECT_EQ(-EINVAL, ioctl(fd, USBDEVFS_DISCARDURB, reinterpret_cast<void*>(0x1234)) < 0 ? -errno : 0);
    EXPECT_EQ(nullptr, reapNow());
    EXPECT_EQ(EAGAIN, errno);
}

TEST_F(RawTest, SubmissionsAreCheckedLikeUsbfs) {
    unsigned char buf[64];
    struct Case {
        const char* what;
        uint8_t type;
        uint8_t endpoint;
        int length;
        int expected;
    };
    const Case cases[] = {
        {"an endpoint the interface lacks", USBDEVFS_URB_TYPE_BULK, 0x86, 64, -ENOENT},
        {"an interrupt URB on a bulk endpoint", USBDEVFS_URB_TYPE_INTERRUPT, kBulkIn, 64, -EINVAL},
        {"an isochronous URB", USBDEVFS_URB_TYPE_ISO, kBulkIn, 64, -EINVAL},
        {"a negative length", USBDEVFS_URB_TYPE_BULK, kBulkIn, -1, -EINVAL},
        {"a control URB without setup packet", USBDEVFS_URB_TYPE_CONTROL, 0, 4, -EINVAL},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh URB, so one rejected submission cannot affect the next.
        usbdevfs_urb u = urbFor(c.type, c.endpoint, buf, c.length);
        EXPECT_EQ(c.expected, call(USBDEVFS_SUBMITURB, &u)) << c.what;
    }
}

TEST_F(RawTest, UrbsCompleteThroughReapAndDiscard) {
    unsigned char out[] = {'p', 'i', 'n', 'g'};
    unsigned char in[64] = {};
    usbdevfs_urb w = urbFor(USBDEVFS_URB_TYPE_BULK, kBulkOut, out, sizeof out);
    usbdevfs_urb r = urbFor(USBDEVFS_URB_TYPE_BULK, kBulkIn, in, sizeof in);
    ASSERT_EQ(0, call(USBDEVFS_SUBMITURB, &w));
    ASSERT_EQ(0, call(USBDEVFS_SUBMITURB, &r));
    // The write is done at once; the read when the echo arrives.
    usbdevfs_urb* first = reapNow();
    ASSERT_EQ(&w, first);
    EXPECT_EQ(0, w.status);
    EXPECT_EQ(4, w.actual_length);
    void* reaped = nullptr;
    ASSERT_EQ(0, call(USBDEVFS_REAPURB, &reaped));  // blocks until the model answered
    ASSERT_EQ(&r, reaped);
    EXPECT_EQ(0, r.status);
    ASSERT_EQ(4, r.actual_length);
    EXPECT_EQ(0, std::memcmp(in, "ping", 4));

    // A discarded URB comes back unlinked, and only once.
    usbdevfs_urb waiting = urbFor(USBDEVFS_URB_TYPE_BULK, kBulkIn, in, sizeof in);
    ASSERT_EQ(0, call(USBDEVFS_SUBMITURB, &waiting));
    EXPECT_EQ(0, call(USBDEVFS_DISCARDURB, &waiting));
    // The first discard already unlinked it, so the second finds nothing.
    EXPECT_EQ(-EINVAL, call(USBDEVFS_DISCARDURB, &waiting));
    ASSERT_EQ(&waiting, reapNow());
    EXPECT_EQ(-ECONNRESET, waiting.status);

    // A short transfer that the caller refused to accept.
    dev->queueIn(kBulkIn, {1, 2});
    // Two bytes are queued against a 64-byte buffer, so the transfer ends short. With SHORT_NOT_OK
    // the URB fails with EREMOTEIO but still reports the 2 bytes it got.
    usbdevfs_urb strict = urbFor(USBDEVFS_URB_TYPE_BULK, kBulkIn, in, sizeof in, USBDEVFS_URB_SHORT_NOT_OK);
    ASSERT_EQ(0, call(USBDEVFS_SUBMITURB, &strict));
    ASSERT_EQ(&strict, reapNow());
    EXPECT_EQ(-EREMOTEIO, strict.status);
    EXPECT_EQ(2, strict.actual_length);
}

TEST_F(RawTest, UrbsBelongToTheHandleThatSubmittedThem) {
    const int other = open(dev->devNode().c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    unsigned char in[16];
    usbdevfs_urb mine = urbFor(USBDEVFS_URB_TYPE_BULK, kBulkIn, in, sizeof in);
    ASSERT_EQ(0, call(USBDEVFS_SUBMITURB, &mine));
    dev->queueIn(kBulkIn, {7});
    void* urb = nullptr;
    // The reply is queued, yet another handle neither sees this URB's completion nor can discard
    // it.
    EXPECT_NE(0, ioctl(other, USBDEVFS_REAPURBNDELAY, &urb));
    EXPECT_EQ(EAGAIN, errno);
    EXPECT_NE(0, ioctl(other, USBDEVFS_DISCARDURB, &mine));
    EXPECT_EQ(EINVAL, errno);
    close(other);
    // Closing the other handle leaves this URB pending on fd, and it completes with the 1 queued
    // byte.
    ASSERT_EQ(&mine, reapNow());
    EXPECT_EQ(1, mine.actual_length);
}

TEST_F(RawTest, SynchronousControlRequests) {
    unsigned char buf[64] = {};
    // A standard device-descriptor request for 18 bytes. Bytes 8 to 11 hold vendor 0x2109 and
    // product 0x7638 as 09 21 38 76.
    usbdevfs_ctrltransfer ct{0x80, 6, 0x0100, 0, 18, 1000, buf};
    ASSERT_EQ(18, call(USBDEVFS_CONTROL, &ct));
    EXPECT_EQ((Bytes{0x09, 0x21, 0x38, 0x76}), Bytes(buf + 8, buf + 12));  // ids, low byte first
    // wValue 4 asks the model for 4 bytes counting from 0, so buf[3] is 3 although wLength allows
    // 64.
    usbdevfs_ctrltransfer vendor{0xC0, 0x01, 4, 0, 64, 1000, buf};
    ASSERT_EQ(4, call(USBDEVFS_CONTROL, &vendor));  // answered by the model
    EXPECT_EQ(3, buf[3]);
    // The model has no request 0x77 and stalls, which usbfs reports as EPIPE.
    usbdevfs_ctrltransfer refused{0xC0, 0x77, 0, 0, 8, 1000, buf};
    EXPECT_EQ(-EPIPE, call(USBDEVFS_CONTROL, &refused));
}

TEST_F(RawTest, GoneDeviceAnswersReapsThenNoDevice) {
    unsigned char in[16];
    usbdevfs_urb pending = urbFor(USBDEVFS_URB_TYPE_BULK, kBulkIn, in, sizeof in);
    ASSERT_EQ(0, call(USBDEVFS_SUBMITURB, &pending));
    // Unplugging with a read pending: new calls fail with ENODEV, the pending URB comes back once
    // as ESHUTDOWN, and later reaps report ENODEV.
    dev->unplug();
    unsigned zero = 0;
    EXPECT_EQ(-ENODEV, call(USBDEVFS_CLAIMINTERFACE, &zero));
    EXPECT_EQ(-ENODEV, call(USBDEVFS_SUBMITURB, &pending));
    ASSERT_EQ(&pending, reapNow());
    EXPECT_EQ(-ESHUTDOWN, pending.status);
    EXPECT_EQ(nullptr, reapNow());
    EXPECT_EQ(ENODEV, errno);
    // The node is gone for new opens.
    EXPECT_LT(open("/dev/bus/usb/001/002", O_RDWR), 0);
}

}  // namespace
}  // namespace usbemu::testing
