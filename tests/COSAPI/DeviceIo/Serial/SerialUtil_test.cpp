/*
 * Checks how serial ports are listed from a tty class built by SerialBed, and that the DeviceIo
 * dispatcher lists and opens them as serial devices. addPort takes the port's name, the driver it
 * links to and, for built-in ports, a number that is 0 or negative for ports without usable
 * hardware. listPorts makes the two-call enumeration: first only the length and count, then the
 * NUL-separated list, which it splits into paths.
 */
#include "SerialUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceIo.h"
#include "LineSettings.h"
#include "SerialBed.h"
#include "SerialComm.h"

namespace {

using serialemu::PortSpec;
using serialemu::SerialBed;

// The type code under which the dispatcher's listing holds serial ports in these tests.
constexpr int32_t SERIAL_DEVTYPE = 0x14;

struct Listing {
    DevRet result;
    std::vector<std::string> paths;
    size_t count;
    size_t length;
    std::string raw;
};

Listing listPorts() {
    Listing l{};
    size_t length = 0;
    size_t count = 0;
    l.result = SerialComm_EnumDevice_Ex(nullptr, nullptr, &length, &count);
    if (l.result != DevRet::OK) return l;
    std::string buffer(length, '\x7f');
    l.result = SerialComm_EnumDevice_Ex(nullptr, &buffer[0], &length, &l.count);
    l.length = length;
    l.raw = buffer;
    for (size_t at = 0; at < length && buffer[at] != '\0'; at += std::strlen(&buffer[at]) + 1) {
        l.paths.emplace_back(&buffer[at]);
    }
    // Both calls of the enumeration must report the same count.
    EXPECT_EQ(count, l.count);
    return l;
}

TEST(SerialListing, PortsOfDeviceDriversThenBuiltinPortsWithAUart) {
    SerialBed bed;
    bed.addPort({"ttyS0", "serial8250", 4});  // a 16550A behind it
    bed.addPort({"ttyUSB0", "pl2303"});
    bed.addPort({"ttyS1", "serial8250", 0});  // registered without hardware
    bed.addPort({"tty7", ""});                // a console, no device
    bed.addPort({"ttyACM0", "cdc_acm"});
    bed.addPort({"ttyS2", "serial8250", -1});  // the driver does not answer
    // The same ports as newer kernels link them: through the serial core's
    // port devices.
    bed.addPort({"ttyS3", "port", 0});
    bed.addPort({"ttyS4", "port", 4});

    EXPECT_EQ("pl2303", get_driver("/sys/class/tty/ttyUSB0"));
    EXPECT_EQ("serial8250", get_driver("/sys/class/tty/ttyS1"));
    EXPECT_EQ("", get_driver("/sys/class/tty/tty7"));
    EXPECT_EQ("", get_driver("/sys/class/tty/ttyNone"));

    const Listing l = listPorts();
    ASSERT_EQ(DevRet::OK, l.result);
    ASSERT_EQ(4u, l.count);
    ASSERT_EQ(4u, l.paths.size());
    // Ports behind a device driver come first, in no set order, followed by built-in ports with a
    // UART. ttyS1, ttyS2, ttyS3 and tty7 are left out.
    std::vector<std::string> first(l.paths.begin(), l.paths.begin() + 2);
    std::sort(first.begin(), first.end());
    EXPECT_EQ((std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB0"}), first);
    std::vector<std::string> builtin(l.paths.begin() + 2, l.paths.end());
    std::sort(builtin.begin(), builtin.end());
    EXPECT_EQ((std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS4"}), builtin);
    // Each path with its NUL, then one more.
    EXPECT_EQ(std::strlen("/dev/ttyACM0/dev/ttyUSB0/dev/ttyS0/dev/ttyS4") + 4 + 1, l.length);
    // The four paths have 12+12+10+10 = 44 characters; a NUL after each and the closing one make
    // 49, so the last two bytes are both NUL.
    EXPECT_EQ('\0', l.raw[l.length - 1]);
    EXPECT_EQ('\0', l.raw[l.length - 2]);

    // A short buffer gets the length and nothing else.
    std::string small(l.length - 1, '\x7f');
    // One byte short: BUFFER_TOO_SMALL, the needed length and the count come back, and the buffer
    // is left as it was.
    size_t length = small.size();
    size_t count = 0;
    EXPECT_EQ(DevRet::BUFFER_TOO_SMALL, SerialComm_EnumDevice_Ex(nullptr, &small[0], &length, &count));
    EXPECT_EQ(l.length, length);
    EXPECT_EQ(4u, count);
    EXPECT_EQ(std::string(l.length - 1, '\x7f'), small);
    EXPECT_EQ(DevRet::ARGUMENTBAD, SerialComm_EnumDevice_Ex(nullptr, &small[0], &length, nullptr));
    EXPECT_EQ(DevRet::ARGUMENTBAD, SerialComm_EnumDevice_Ex(nullptr, &small[0], nullptr, &count));
}

TEST(SerialListing, BuiltinPortsWithoutHardwareGiveAnEmptyList) {
    SerialBed bed;
    bed.addPort({"ttyS0", "serial8250", 0});
    bed.addPort({"ttyS1", "serial8250", 0});
    const Listing l = listPorts();
    ASSERT_EQ(DevRet::OK, l.result);
    EXPECT_EQ(0u, l.count);
    // An empty list is only its closing NUL, length 1.
    EXPECT_EQ(1u, l.length);
    EXPECT_EQ(std::string(1, '\0'), l.raw);
}

TEST(SerialListing, NoTtyClassIsAnEmptyList) {
    SerialBed bed;
    testing::internal::CaptureStderr();
    const Listing l = listPorts();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(DevRet::OK, l.result);
    EXPECT_EQ(0u, l.count);
    EXPECT_EQ(1u, l.length);
    // With no tty class the listing is still OK and empty, and the message written to stderr
    // begins with scandir.
    EXPECT_EQ(0u, err.rfind("scandir", 0)) << err;
}

TEST(SerialListing, TheDispatcherListsAndOpensPortsAsTheSerialType) {
    SerialBed bed;
    const int master = bed.addPort({"ttyUSB0", "ftdi_sio"});
    size_t count = 0;
    ASSERT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, nullptr, &count));
    std::vector<DevEnumElement> elements(count);
    ASSERT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, elements.data(), &count));
    // Picks the port out of whatever else the dispatcher lists, by type and node path.
    auto port = std::find_if(elements.begin(), elements.end(), [](const DevEnumElement& e) {
        return e.devType == SERIAL_DEVTYPE && std::string(e.devName) == "/dev/ttyUSB0";
    });
    ASSERT_NE(elements.end(), port);

    _deviceContext ctx{};
    // 9600 with 7 data bits, even parity and two stop bits, by the codes the settings cases use.
    ctx.serial = {9600, 0, 2, 2, 1};
    DevHandle* handle = nullptr;
    ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&*port, &ctx, &handle));
    const std::optional<termios> asked = serialemu::requestedSettings(serialemu::slavePathOf(master));
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(B9600, cfgetospeed(&*asked));
    EXPECT_EQ(static_cast<tcflag_t>(CS7 | PARENB | CSTOPB), asked->c_cflag & (CSIZE | PARENB | PARODD | CSTOPB));

    // Bytes both ways through the port's node.
    ctx.mode = DEV_MODE_SEND;
    const uint8_t hello[] = {'h', 'i'};
    ASSERT_EQ(DevRet::OK, DeviceIo_SendCmd_Ex(handle, &ctx, hello, sizeof hello, nullptr, nullptr));
    uint8_t seen[2] = {};
    // Reads the master until both bytes have come, since one read may return fewer.
    for (size_t got = 0; got < sizeof seen;) {
        const ssize_t n = read(master, seen + got, sizeof seen - got);
        if (n > 0) got += static_cast<size_t>(n);
    }
    EXPECT_EQ(0, std::memcmp(hello, seen, sizeof hello));
    // Written on the master before the receive, so the 2000 ms time-out only bounds a failure.
    ASSERT_EQ(3, write(master, "ok!", 3));
    ctx.mode = DEV_MODE_RECEIVE;
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = 2000;
    uint8_t reply[3] = {};
    size_t len = sizeof reply;
    EXPECT_EQ(DevRet::OK, DeviceIo_SendCmd_Ex(handle, &ctx, nullptr, 0, reply, &len));
    EXPECT_EQ(0, std::memcmp("ok!", reply, 3));
    EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(handle, nullptr));
}

}  // namespace
