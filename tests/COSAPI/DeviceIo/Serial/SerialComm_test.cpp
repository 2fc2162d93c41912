/*
 * Exercises the serial transport's connect, send and disconnect calls against an emulated device
 * on a pseudo-terminal, and checks its helpers for speed lookup and read time budgets. The
 * SerialPort fixture connects to the pty's slave path while a serialemu::SerialDevice serves the
 * master end, so a test can put bytes on the line and see what the host wrote. requestedSettings
 * and the master's termios show what the host asked of the line. The fixture's ctx is shared by
 * its connect, write and read helpers: connect must run first to turn the time-out on, and each
 * helper then overwrites only the mode. Tests that need a broken or unopenable line open their own
 * pty or path instead.
 */
#include "SerialComm.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>

#include "CommMutexWrapper.h"
#include "LineSettings.h"
#include "SerialDevice.h"

namespace {

using serialemu::Answer;
using serialemu::Bytes;
using serialemu::Chunk;
using serialemu::Millis;

// A device that takes whatever the host writes and answers nothing; the
// tests put bytes on the line themselves.
class Sink : public serialemu::SerialDeviceModel {
public:
    // Drops every byte the host sent and returns an empty answer, so the device never replies on
    // its own.
    Answer onReceive(std::deque<uint8_t>& pending) override {
        pending.clear();
        return {};
    }
};

// The descriptors of this process open on a path.
size_t descriptorsOn(const std::string& path) {
    // Counts the entries of /proc/self/fd whose link target equals path; '.' and '..' fail
    // readlink and are not counted. target starts zeroed and readlink gets one byte less than its
    // size, so the text stays NUL-terminated for the comparison. Without /proc, dir is null and
    // the count is 0.
    size_t n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir != nullptr) {
        const dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        char target[256] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && path == target) ++n;
    }
    if (dir != nullptr) closedir(dir);
    return n;
}

// Value-initialises the rest of the context, so timeoutFlag and mode are 0 and only the line
// settings carry values.
_deviceContext lineContext(_deviceSerialPortInfo serial) {
    _deviceContext ctx{};
    ctx.serial = serial;
    return ctx;
}

class SerialPort : public ::testing::Test {
protected:
    // The emulated device serves the pty's master end, with Sink as its model, before any test
    // connects to the slave.
    SerialPort() : device(pty.master(), std::make_shared<Sink>()) {}
    // Disconnects the handle connect() opened, if any, then has serialemu forget the slave path's
    // line.
    ~SerialPort() override {
        if (handle != nullptr) SerialComm_DisConnect_Ex(handle, nullptr);
        serialemu::forgetLine(pty.slavePath());
    }

    // Must run before write or read: it opens the slave with no context, so default line settings,
    // and turns on ctx's time-out, which both helpers pass with every command.
    void connect(uint64_t timeoutMs = 1000) {
        ASSERT_EQ(DevRet::OK, SerialComm_Connect_Ex(pty.slavePath().c_str(), nullptr, &handle));
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = timeoutMs;
    }

    // Sends with no output buffer and returns the transport's DevRet unchanged.
    DevRet write(const Bytes& bytes) {
        ctx.mode = DEV_MODE_SEND;
        return SerialComm_SendCmd_Ex(handle, &ctx, bytes.data(), bytes.size(), nullptr, nullptr);
    }

    // Prefills out with n bytes of 0xAA so a test can see whether a failed read wrote anything;
    // the length passed in is n and is expected back as n, on time-out too.
    DevRet read(Bytes& out, size_t n) {
        ctx.mode = DEV_MODE_RECEIVE;
        out.assign(n, 0xAA);
        size_t len = n;
        const DevRet r = SerialComm_SendCmd_Ex(handle, &ctx, nullptr, 0, out.data(), &len);
        EXPECT_EQ(n, len);
        return r;
    }

    serialemu::PtyPair pty;
    serialemu::SerialDevice device;
    // Set by connect(); the destructor disconnects only a non-null handle.
    void* handle = nullptr;
    _deviceContext ctx{};
};

TEST(SerialSpeeds, TheTableOfRates) {
    struct Case {
        uint32_t rate;
        bool driven;
        speed_t speed;
    };
    // Each rate with a termios B constant maps to that constant. 1200, 0 and rates just off the
    // table (115201, 4000001) are refused. The speed is compared only for driven rates.
    const Case cases[] = {{2400, true, B2400},       {9600, true, B9600},
                          {115200, true, B115200},   {500000, true, B500000},
                          {576000, true, B576000},   {1152000, true, B1152000},
                          {3500000, true, B3500000}, {4000000, true, B4000000},
                          {1200, false, B0},         {0, false, B0},
                          {115201, false, B0},       {4000001, false, B0}};
    for (const Case& c : cases) {
        speed_t speed = B0;
        EXPECT_EQ(c.driven, SerialComm_Inner_Speed(c.rate, &speed)) << c.rate;
        if (c.driven) {
            EXPECT_EQ(c.speed, speed) << c.rate;
        }
    }
}

TEST(SerialReadBudget, FromTheContextOrTheRate) {
    _deviceContext timed{};
    timed.timeoutFlag = 1;
    timed.timeoutMs = 1234;
    _deviceContext untimed{};
    untimed.timeoutMs = 1234;  // not in force without its flag
    struct Case {
        const _deviceContext* ctx;
        size_t n;
        uint32_t rate;
        uint64_t budgetMs;
    };
    // Without a context, or with one whose timeoutFlag is 0, the budget comes from n and rate. For
    // example, 1000 bytes at 115200 and 1 byte at 2400 both give 5000 ms, and 10000 bytes at 9600
    // gives 25000 ms. Rate 0 gives 5000 ms. Only a flagged context makes its timeoutMs (1234) the
    // budget, whatever n and rate are.
    const Case cases[] = {
        {nullptr, 1000, 115200, 5000}, {nullptr, 10000, 9600, 25000}, {&untimed, 102400, 115200, 22000},
        {&untimed, 1, 2400, 5000},     {&timed, 102400, 9600, 1234},  {nullptr, 102400, 0, 5000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.budgetMs, SerialComm_Inner_ReadBudgetMs(c.ctx, c.n, c.rate)) << c.n << " at " << c.rate;
    }
}

TEST_F(SerialPort, SettingsReachTheLine) {
    struct Case {
        const char* what;
        bool withContext;
        _deviceSerialPortInfo serial;
        speed_t speed;
        tcflag_t size;
        tcflag_t parity;  // PARENB and PARODD as set
        bool twoStopBits;
        bool rtsCts;
        bool xonXoff;
    };
    // As these cases use them, the fields after the rate are flow (0 none, 1 RTS/CTS, 2 XON/XOFF),
    // data bits (0 to 3 for 5 to 8), parity (0 none, 1 odd, 2 even) and stop bits (0 one, 1 two).
    // Codes out of range give 8N1 without flow.
    const Case cases[] = {
        {"no context: 115200 8N1", false, {}, B115200, CS8, 0, false, false, false},
        {"7E2", true, {9600, 0, 2, 2, 1}, B9600, CS7, PARENB, true, false, false},
        {"8O1 with RTS/CTS", true, {57600, 1, 3, 1, 0}, B57600, CS8, PARENB | PARODD, false, true, false},
        {"5N2 at 4000000", true, {4000000, 0, 0, 0, 1}, B4000000, CS5, 0, true, false, false},
        {"6N1 with XON/XOFF", true, {2400, 2, 1, 0, 0}, B2400, CS6, 0, false, false, true},
        {"codes beyond the table", true, {19200, 7, 9, 5, 3}, B19200, CS8, 0, false, false, false},
        // A zeroed context (what the facade passes for a caller without one)
        // names no rate: the line runs at the default speed.
        {"rate 0: 115200 8N1", true, {0, 0, 3, 0, 0}, B115200, CS8, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serialemu::forgetLine(pty.slavePath());
        const _deviceContext context = lineContext(c.serial);
        void* h = nullptr;
        // withContext false passes no context at all. The handle's baudRate is then the context's
        // rate, or 115200 when there is no context or the rate is 0.
        ASSERT_EQ(DevRet::OK, SerialComm_Connect_Ex(pty.slavePath().c_str(), c.withContext ? &context : nullptr, &h));
        EXPECT_EQ(c.withContext && c.serial.baudRate != 0 ? c.serial.baudRate : 115200u,
                  static_cast<SerialCommDevice*>(h)->baudRate);

        // What the kernel's end of the line holds: the rate, the stop bits
        // and the flow control.
        termios line{};
        // Data bits and parity are not compared on the master end; they are checked from the
        // host's request below.
        ASSERT_EQ(0, tcgetattr(pty.master(), &line));
        EXPECT_EQ(c.speed, cfgetospeed(&line));
        EXPECT_EQ(c.twoStopBits, (line.c_cflag & CSTOPB) != 0);
        EXPECT_EQ(c.rtsCts, (line.c_cflag & CRTSCTS) != 0);

        // What the host asked for, data bits and parity included.
        const std::optional<termios> asked = serialemu::requestedSettings(pty.slavePath());
        ASSERT_TRUE(asked.has_value());
        EXPECT_EQ(c.speed, cfgetospeed(&*asked));
        EXPECT_EQ(c.speed, cfgetispeed(&*asked));
        EXPECT_EQ(c.size, asked->c_cflag & CSIZE);
        EXPECT_EQ(c.parity, asked->c_cflag & (PARENB | PARODD));
        EXPECT_EQ(c.twoStopBits, (asked->c_cflag & CSTOPB) != 0);
        EXPECT_EQ(c.rtsCts, (asked->c_cflag & CRTSCTS) != 0);
        EXPECT_EQ(c.xonXoff, (asked->c_iflag & (IXON | IXOFF)) == (IXON | IXOFF));
        EXPECT_EQ(CLOCAL | CREAD, asked->c_cflag & (CLOCAL | CREAD));
        // Raw: no output processing, no line editing, no echo, no signals.
        EXPECT_EQ(0u, asked->c_oflag & OPOST);
        EXPECT_EQ(0u, asked->c_lflag & (ICANON | ECHO | ISIG));
        // VMIN 1 with VTIME 1 makes a read(2) on the line return as soon as one byte is there.
        EXPECT_EQ(1, asked->c_cc[VMIN]);
        EXPECT_EQ(1, asked->c_cc[VTIME]);
        // Each case disconnects, so the next case's connect starts from a closed line.
        EXPECT_EQ(DevRet::OK, SerialComm_DisConnect_Ex(h, nullptr));
    }
}

TEST_F(SerialPort, RateThatCannotBeSetIsRefused) {
    // Counted first, so the end can show that failed connects closed the descriptors they opened.
    const size_t before = descriptorsOn(pty.slavePath());
    for (uint32_t rate : {1200u, 1u, 115201u}) {
        SCOPED_TRACE(rate);
        const _deviceContext context = lineContext({rate, 0, 3, 0, 0});
        // Seeded with a non-null value to show that a failed connect writes nullptr back.
        void* h = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(DevRet::THIRD_LIB_INIT_FAIL, SerialComm_Connect_Ex(pty.slavePath().c_str(), &context, &h));
        EXPECT_EQ(nullptr, h);
    }
    // A port that keeps its old rate when asked for one it cannot run.
    serialemu::refuseSpeeds(pty.slavePath(), {B4000000});
    const _deviceContext fast = lineContext({4000000, 0, 3, 0, 0});
    void* h = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(DevRet::THIRD_LIB_INIT_FAIL, SerialComm_Connect_Ex(pty.slavePath().c_str(), &fast, &h));
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(before, descriptorsOn(pty.slavePath()));  // nothing left open
    // Refusal is per speed: a rate the port does take still connects after the refused one.
    const _deviceContext slower = lineContext({3000000, 0, 3, 0, 0});
    ASSERT_EQ(DevRet::OK, SerialComm_Connect_Ex(pty.slavePath().c_str(), &slower, &h));
    EXPECT_EQ(DevRet::OK, SerialComm_DisConnect_Ex(h, nullptr));
}

// A null path or a null handle slot gives ARGUMENTBAD, and a path that does not exist gives
// CONNECT_FAIL. /dev/null opens but is no terminal, so line setup fails with THIRD_LIB_INIT_FAIL.
// Each failure with a slot writes nullptr to it. Disconnect needs a handle, while Reset takes all
// nulls and returns OK.
TEST(SerialConnect, FailuresOfTheOpen) {
    void* h = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(DevRet::ARGUMENTBAD, SerialComm_Connect_Ex(nullptr, nullptr, &h));
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(DevRet::ARGUMENTBAD, SerialComm_Connect_Ex("/dev/null", nullptr, nullptr));
    EXPECT_EQ(DevRet::CONNECT_FAIL, SerialComm_Connect_Ex("/dev/serial-port-that-is-not-there", nullptr, &h));
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(DevRet::THIRD_LIB_INIT_FAIL, SerialComm_Connect_Ex("/dev/null", nullptr, &h));
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(DevRet::ARGUMENTBAD, SerialComm_DisConnect_Ex(nullptr, nullptr));
    EXPECT_EQ(DevRet::OK, SerialComm_Reset_Ex(nullptr, nullptr, nullptr, nullptr));
}

// chmod 0 clears every permission bit, so the connect should report PERMISSION_INVALID and leave
// the handle null. The check runs in EXPECT_EXIT's child, so dropping root there, group before
// user, affects only that child. Exit 2 means the drop failed and 1 means a wrong result.
TEST(SerialConnectDeathTest, DeniedOpenIsAPermissionFailure) {
    char path[] = "/tmp/serial-denied-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(0, chmod(path, 0));
    // Root opens anything: the child gives its rights up first.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(2);
            void* h = nullptr;
            std::_Exit(SerialComm_Connect_Ex(path, nullptr, &h) == DevRet::PERMISSION_INVALID && h == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Removed by the parent once the child has exited.
    unlink(path);
}

// Each case breaks one rule of SendCmd. A handle and a context are required. A send needs a buffer
// and a length above 0. A receive needs a buffer and a length pointer to a value above 0, and a
// length above SERIALCOMM_BUFFER_SIZE is BUFFER_TOO_SMALL rather than ARGUMENTBAD. Other modes are
// refused.
TEST_F(SerialPort, ArgumentsOfASendCommand) {
    connect();
    const Bytes one{0x01};
    Bytes out(8);
    size_t len = 8;
    size_t zero = 0;
    size_t tooMany = SERIALCOMM_BUFFER_SIZE + 1;
    _deviceContext send = ctx;
    send.mode = DEV_MODE_SEND;
    _deviceContext receive = ctx;
    receive.mode = DEV_MODE_RECEIVE;
    _deviceContext other = ctx;
    other.mode = 3;
    struct Case {
        const char* what;
        void* handle;
        const _deviceContext* ctx;
        const uint8_t* input;
        size_t inputLength;
        uint8_t* output;
        size_t* outputLength;
        DevRet expected;
    };
    const Case cases[] = {
        {"no handle", nullptr, &send, one.data(), 1, nullptr, nullptr, DevRet::ARGUMENTBAD},
        {"no context", handle, nullptr, one.data(), 1, nullptr, nullptr, DevRet::ARGUMENTBAD},
        {"send nothing", handle, &send, one.data(), 0, nullptr, nullptr, DevRet::ARGUMENTBAD},
        {"send from no buffer", handle, &send, nullptr, 1, nullptr, nullptr, DevRet::ARGUMENTBAD},
        {"receive nothing", handle, &receive, nullptr, 0, out.data(), &zero, DevRet::ARGUMENTBAD},
        {"receive into no buffer", handle, &receive, nullptr, 0, nullptr, &len, DevRet::ARGUMENTBAD},
        {"receive without a length", handle, &receive, nullptr, 0, out.data(), nullptr, DevRet::ARGUMENTBAD},
        {"receive too much", handle, &receive, nullptr, 0, out.data(), &tooMany, DevRet::BUFFER_TOO_SMALL},
        {"another mode", handle, &other, one.data(), 1, out.data(), &len, DevRet::ARGUMENTBAD},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, SerialComm_SendCmd_Ex(c.handle, c.ctx, c.input, c.inputLength, c.output, c.outputLength))
            << c.what;
    }
    // None of the refused calls put a byte on the line.
    EXPECT_TRUE(device.received().empty());
}

TEST_F(SerialPort, WritesGoOutWhole) {
    connect();
    // SERIALCOMM_BUFFER_SIZE bytes is the largest write taken; one more is refused. The i*7
    // pattern makes a dropped or reordered byte show in the comparison.
    Bytes big(SERIALCOMM_BUFFER_SIZE);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    Bytes tooBig(SERIALCOMM_BUFFER_SIZE + 1, 0x11);
    EXPECT_EQ(DevRet::BUFFER_TOO_SMALL, write(tooBig));
    EXPECT_EQ(DevRet::OK, write(big));
    // Waits until the device has seen every byte, which may arrive over several reads of the
    // master.
    ASSERT_TRUE(device.waitReceived(big.size()));
    EXPECT_EQ(big, device.received());
}

TEST_F(SerialPort, ReadsTakeExactlyTheLengthAskedFor) {
    connect();
    // Ten bytes in three pieces, the last ones late; two reads of 4 and 6.
    device.send(Answer{Chunk{{1, 2, 3}, Millis(0)}, Chunk{{4, 5, 6, 7}, Millis(30)}, Chunk{{8, 9, 10}, Millis(30)}});
    Bytes out;
    // The first read joins 1 2 3 with the 4 that comes 30 ms later. The 5 6 7 left over wait for
    // the second read, which also waits for 8 9 10.
    EXPECT_EQ(DevRet::OK, read(out, 4));
    EXPECT_EQ((Bytes{1, 2, 3, 4}), out);
    EXPECT_EQ(DevRet::OK, read(out, 6));
    EXPECT_EQ((Bytes{5, 6, 7, 8, 9, 10}), out);
}

TEST_F(SerialPort, ReadThatDoesNotCompleteTimesOut) {
    connect(200);
    device.send(serialemu::now({1, 2, 3, 4, 5, 6}));
    // Waits until the six bytes are on the line, so the read starts with them already there.
    ASSERT_TRUE(device.waitSent());
    Bytes out;
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    // Asks for 10 with 6 available: after 200 ms the read gives TIMEOUT and sets errno to
    // ETIMEDOUT, which is why errno is cleared first.
    EXPECT_EQ(DevRet::TIMEOUT, read(out, 10));
    EXPECT_EQ(ETIMEDOUT, errno);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(Bytes(10, 0xAA), out);  // left as it was

    // The line is not flushed: what arrives next is read next.
    device.send(serialemu::now({7, 8}));
    // The six bytes the timed-out read took are not handed out again; this 2-byte read gets 7 and
    // 8.
    EXPECT_EQ(DevRet::OK, read(out, 2));
    EXPECT_EQ((Bytes{7, 8}), out);
}

TEST_F(SerialPort, ALockPerPathAndDirection) {
    // A 5000 ms time-out keeps the blocked read below from timing out while the test holds the
    // lock.
    connect(5000);
    void* other = nullptr;
    ASSERT_EQ(DevRet::OK, SerialComm_Connect_Ex(pty.slavePath().c_str(), nullptr, &other));
    void* readLock = nullptr;
    // The transport names its locks by the path, with SerialComm_ReadLock_ for reads and
    // SerialComm_Lock_ for writes. Holding one here therefore blocks that direction for every
    // connection to the path.
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Init(("SerialComm_ReadLock_" + pty.slavePath()).c_str(), &readLock));
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Lock(readLock));
    auto reading = std::async(std::launch::async, [&] {
        _deviceContext c = ctx;
        c.mode = DEV_MODE_RECEIVE;
        Bytes out(2);
        size_t len = 2;
        return SerialComm_SendCmd_Ex(other, &c, nullptr, 0, out.data(), &len);
    });
    // The bytes go out before the wait, so nothing but the lock holds the pending read.
    device.send(serialemu::now({1, 2}));
    // The second connection's read waits for the path's read lock, not for
    // the bytes; writes of the path go on meanwhile.
    EXPECT_EQ(std::future_status::timeout, reading.wait_for(std::chrono::milliseconds(150)));
    // The fixture's handle writes while the read lock is held, so reads and writes take separate
    // locks.
    EXPECT_EQ(DevRet::OK, write({0x33}));
    ASSERT_TRUE(device.waitReceived(1));
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Unlock(readLock));
    EXPECT_EQ(DevRet::OK, reading.get());
    CommUtil_Mutex_Destroy(readLock);

    // And a write waits for the path's write lock.
    void* writeLock = nullptr;
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Init(("SerialComm_Lock_" + pty.slavePath()).c_str(), &writeLock));
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Lock(writeLock));
    auto writing = std::async(std::launch::async, [&] {
        _deviceContext c = ctx;
        c.mode = DEV_MODE_SEND;
        const uint8_t b = 0x44;
        return SerialComm_SendCmd_Ex(other, &c, &b, 1, nullptr, nullptr);
    });
    EXPECT_EQ(std::future_status::timeout, writing.wait_for(std::chrono::milliseconds(150)));
    // Only the 0x33 from before has reached the device; the 0x44 still waits for the lock.
    EXPECT_EQ(1u, device.received().size());
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Unlock(writeLock));
    EXPECT_EQ(DevRet::OK, writing.get());
    CommUtil_Mutex_Destroy(writeLock);
    EXPECT_EQ(DevRet::OK, SerialComm_DisConnect_Ex(other, nullptr));
}

// Closing both ends of the pty after connect breaks the line under an open handle. Both directions
// then report COMMUNICATE_FAIL, and disconnect still returns OK.
TEST(SerialBrokenLine, HangUpIsACommunicationFailure) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
    void* h = nullptr;
    ASSERT_EQ(DevRet::OK, SerialComm_Connect_Ex(name, nullptr, &h));
    close(slave);
    close(master);
    _deviceContext ctx{};
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = 2000;
    ctx.mode = DEV_MODE_RECEIVE;
    uint8_t out[4];
    size_t len = sizeof out;
    EXPECT_EQ(DevRet::COMMUNICATE_FAIL, SerialComm_SendCmd_Ex(h, &ctx, nullptr, 0, out, &len));
    ctx.mode = DEV_MODE_SEND;
    EXPECT_EQ(DevRet::COMMUNICATE_FAIL, SerialComm_SendCmd_Ex(h, &ctx, out, sizeof out, nullptr, nullptr));
    EXPECT_EQ(DevRet::OK, SerialComm_DisConnect_Ex(h, nullptr));
}

}  // namespace
