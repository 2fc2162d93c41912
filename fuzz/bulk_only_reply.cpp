// A USB disk's side of the Bulk-Only transport as the real transport reads
// it (MassStorage_SendCmd_Ex_Libusb): the data phase, read in pieces up to
// the length asked for, the 13-byte status wrapper behind it ("USBS", tag,
// residue, status), halted endpoints and their clears, a busy interface
// that is claimed on demand, and the write path's status.
//
// The bus is faked below libusb's synchronous API: this file defines
// libusb_bulk_transfer, libusb_clear_halt, libusb_claim_interface and
// libusb_detach_kernel_driver. A definition in the executable takes
// precedence over the shared libusb's for the static transport code linked
// into it, so the transport's own calls land here. Only the fake handle of
// this file is served; a call on any other handle goes on to the real
// libusb, so the other targets linked into the smoke executable (none of
// which opens a libusb device) are unaffected.
//
// The first byte's bit 0 picks the caller. Clear: the transport itself,
// whose commands the input gives. Set: the disk loader's class above it,
// through DeviceIo, reading its serial-number record, its handshake or
// erasing; the next byte picks which, and then each command the class sends
// takes the disk's answer (F, reply and events as below) from the input.
//
// The transport's input: up to four commands, each
//   F       bit 0: data to the device (else from it); bits 1-2: time-out
//           (none, "no limit", 20 ms, 1 s); bit 3: the logical-unit flag;
//           bit 4: a kernel driver holds the interface (the first claim is
//           busy); bit 5: the reply is raw bytes (else built)
//   U       the logical unit, when flagged
//   L       the CDB length is 1 + L % 16, then that many CDB bytes
//   N(2)    little-endian: the length of the data phase is its low 12 bits,
//           or, from 0xF000 on, the largest read the transport takes -
//           2048 + the low 12 bits (the lengths in between take the same
//           paths; the small ones keep the runs fast)
//   reply   built: D(2), signed little-endian, the data bytes the disk
//           sends less N (a surplus counts modulo 4096; at least none are
//           sent), a fill byte, the status byte, the wrapper byte (bits
//           0-1: tag right, +1, -1, zero; bit 2: signature "USBX"; bits
//           3-5: that many bytes cut off; bit 6: one byte too many; bit 7:
//           no wrapper); raw: R(2) little-endian and R bytes, queued on bulk
//           IN at once
//   E       the number of event bytes that follow, then the events
// Each event shapes one bulk transfer, in order, by its low three bits:
// complete, short (to the high bits' count of bytes), zero-length, stall,
// I/O error, I/O error on a busy interface, time-out after the high bits'
// count of bytes, or another failure (the high bits pick it). Writes are
// never short: as with libusb, they end whole or in a failure. Past the
// events transfers complete: OUT takes everything, IN gives what the disk
// has queued or times out.
//
// Checked on every command the input gives: each command block sent is the
// command's own ("USBC", its tag, length, direction, unit and CDB); data
// written never goes beyond the command's data; a write leaves the output
// alone; nothing is written past the room the caller gave. When OK is
// reported, the disk did send exactly the data and a passing status wrapper
// with the command's tag, and (reading) the output holds those data bytes.
//
// The disk classes first: a system header's NAME_MAX macro would shadow a
// class constant of theirs.
#include "BaseAPIEx_SimpleDisk.h"
#include "COSAPIDef.h"
#include "DevAPI_FPDiskLoader.h"

#include <dlfcn.h>
#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "CommMutexWrapper.h"
#include "DevCommon.h"
#include "DeviceIo.h"
#include "MassStorage_libusb.h"
#include "fuzz_quiet.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t OUT_EP = 0x02;
constexpr uint8_t IN_EP = 0x81;
constexpr size_t MAX_COMMANDS = 4;
constexpr size_t GUARD = 32;
constexpr uint8_t GUARD_BYTE = 0xA5;

// Reads the input front to back; past its end every read is 0.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_pos >= m_size; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t le(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
    Bytes take(size_t n) {
        const size_t k = std::min(n, m_size - std::min(m_pos, m_size));
        Bytes b(m_data + m_pos, m_data + m_pos + k);
        m_pos += k;
        return b;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void putLe32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Bytes the disk and the host send as data: a run of this table from some
// offset. Copied rather than made byte by byte, which the coverage
// instrumentation would slow down.
const uint8_t* pattern() {
    static const Bytes table = [] {
        Bytes t(MSLIBUSB_READ_MAX + 2 * 4096 + 256);
        for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 7);
        return t;
    }();
    return table.data();
}

void fail(const char* what) {
    std::fprintf(stderr, "bulk_only_reply: %s\n", what);
    std::abort();
}

// What the host must send and may be told for one command.
struct Command {
    bool toDevice = false;
    uint8_t lun = 0;
    Bytes cdb;
    uint32_t dataLength = 0;
    uint32_t tag = 0;
    Bytes dataOut;  // the data to write
};

// How the disk answers a command block: a data phase and a status wrapper.
struct BuiltReply {
    int32_t dataOffset = 0;  // the data bytes sent less those asked for
    uint8_t fill = 0;
    uint8_t status = 0;
    uint8_t wrapper = 0;
};

enum Outcome : uint8_t { COMPLETE, SHORT, ZERO_LENGTH, STALL, IO, IO_BUSY, TIMEOUT_AFTER, OTHER };

// The disk and the line to it, for one input.
struct Bus {
    // The command under way (none when a class above drives the transport)
    // and what the host did in it.
    const Command* command = nullptr;
    // With a class above: the disk's answers, one section per command, and
    // the tag of the command under way.
    Reader* script = nullptr;
    bool hasTag = false;
    uint32_t tag = 0;
    bool blockTaken = false;   // a command block was accepted
    Bytes written;             // data-phase bytes accepted after it
    Bytes delivered;           // bytes sent on bulk IN after it
    bool raw = false;
    BuiltReply reply;
    bool busyInterface = false;
    // Transfer events of the command, and the disk's queued IN bytes.
    Bytes events;
    size_t nextEvent = 0;
    Bytes inQueue;
    size_t inHead = 0;

    size_t queued() const { return inQueue.size() - inHead; }
    // n bytes at the end of the queue: these, or room for them.
    void queue(const uint8_t* p, size_t n) {
        if (inHead != 0 && inHead == inQueue.size()) {
            inQueue.clear();
            inHead = 0;
        }
        if (p != nullptr) {
            inQueue.insert(inQueue.end(), p, p + n);
        } else {
            inQueue.resize(inQueue.size() + n);
        }
    }
};

Bus* g_bus = nullptr;
// The handle the transport is given; never dereferenced, only compared.
alignas(16) unsigned char g_fakeHandleStorage[16];
libusb_device_handle* fakeHandle() { return reinterpret_cast<libusb_device_handle*>(g_fakeHandleStorage); }

const uint8_t kOtherFailures[] = {
    static_cast<uint8_t>(-LIBUSB_ERROR_NO_DEVICE), static_cast<uint8_t>(-LIBUSB_ERROR_OVERFLOW),
    static_cast<uint8_t>(-LIBUSB_ERROR_INTERRUPTED), static_cast<uint8_t>(-LIBUSB_ERROR_NO_MEM),
    static_cast<uint8_t>(-LIBUSB_ERROR_OTHER), static_cast<uint8_t>(-LIBUSB_ERROR_ACCESS),
    static_cast<uint8_t>(-LIBUSB_ERROR_NOT_FOUND), static_cast<uint8_t>(-LIBUSB_ERROR_INVALID_PARAM)};

// The disk's answer to the command block it just read: the data phase, the
// status wrapper on the tag it read, faults as the input asks.
void queueBuiltReply(Bus& bus, const uint8_t* cbw) {
    const BuiltReply& r = bus.reply;
    const uint32_t tag = le32(cbw + 4);
    const uint32_t asked = le32(cbw + 8);
    const int64_t d = std::max<int64_t>(static_cast<int64_t>(asked) + r.dataOffset, 0);
    const uint32_t dataBytes = static_cast<uint32_t>(std::min<int64_t>(d, MSLIBUSB_READ_MAX + 6144));
    bus.queue(nullptr, dataBytes);
    if (dataBytes != 0) std::memcpy(bus.inQueue.data() + bus.inQueue.size() - dataBytes, pattern() + r.fill, dataBytes);
    if (r.wrapper & 0x80) return;
    static const uint32_t kTagShift[] = {0, 1, 0xFFFFFFFFu, 0};
    const uint32_t wrapperTag = (r.wrapper & 3) == 3 ? 0 : tag + kTagShift[r.wrapper & 3];
    Bytes csw;
    csw.insert(csw.end(), {'U', 'S', 'B', static_cast<uint8_t>((r.wrapper & 4) ? 'X' : 'S')});
    putLe32(csw, wrapperTag);
    putLe32(csw, asked > dataBytes ? asked - dataBytes : 0);
    csw.push_back(r.status);
    csw.resize(csw.size() - ((r.wrapper >> 3) & 7));
    if (r.wrapper & 0x40) csw.push_back(0);
    bus.queue(csw.data(), csw.size());
}

// How the disk treats one command: its reply (raw bytes queued at once, or
// built when the block arrives) and the events of its transfers. F's bit 4
// puts a kernel driver on the interface, bit 5 makes the reply raw.
void loadBehaviour(Reader& in, Bus& bus, uint8_t f) {
    bus.raw = (f & 0x20) != 0;
    if (bus.raw) {
        const Bytes bytes = in.take(in.le(2));
        bus.queue(bytes.data(), bytes.size());
    } else {
        const int16_t offset = static_cast<int16_t>(in.le(2));
        bus.reply.dataOffset = offset > 0 ? offset % 4096 : offset;
        bus.reply.fill = in.byte();
        bus.reply.status = in.byte();
        bus.reply.wrapper = in.byte();
    }
    bus.events = in.take(in.byte());
    bus.nextEvent = 0;
    if (f & 0x10) bus.busyInterface = true;
    bus.blockTaken = false;
    bus.written.clear();
    bus.delivered.clear();
}

// With a class above, a command block of a new tag starts the next section
// of the disk's answers.
void followCommands(Bus& bus, const uint8_t* data, int length) {
    if (length != static_cast<int>(MSLIBUSB_CBW_SIZE) || std::memcmp(data, "USBC", 4) != 0) return;
    const uint32_t tag = le32(data + 4);
    if (bus.hasTag && tag == bus.tag) return;
    bus.hasTag = true;
    bus.tag = tag;
    loadBehaviour(*bus.script, bus, bus.script->byte());
}

// The command block the host sent must be the command's own.
void checkCommandBlock(const Command& c, const uint8_t* data, int length) {
    if (length != static_cast<int>(MSLIBUSB_CBW_SIZE)) fail("command block of the wrong size");
    if (std::memcmp(data, "USBC", 4) != 0) fail("command block signature");
    if (le32(data + 4) != c.tag) fail("command block tag");
    if (le32(data + 8) != c.dataLength) fail("command block data length");
    if (data[12] != (c.toDevice ? 0x00 : 0x80)) fail("command block direction");
    if (data[13] != c.lun) fail("command block unit");
    if (data[14] != c.cdb.size() || std::memcmp(data + 15, c.cdb.data(), c.cdb.size()) != 0) fail("command block CDB");
    for (size_t i = 15 + c.cdb.size(); i < MSLIBUSB_CBW_SIZE; ++i) {
        if (data[i] != 0) fail("command block padding");
    }
}

int transfer(Bus& bus, uint8_t endpoint, unsigned char* data, int length, int* transferred) {
    *transferred = 0;
    if (length < 0 || (length > 0 && data == nullptr)) fail("transfer without a buffer");
    const bool in = (endpoint & LIBUSB_ENDPOINT_IN) != 0;
    if (endpoint != (in ? IN_EP : OUT_EP)) fail("transfer on an endpoint the interface lacks");
    if (!in && bus.script != nullptr) followCommands(bus, data, length);
    uint8_t event = COMPLETE;
    if (bus.nextEvent < bus.events.size()) event = bus.events[bus.nextEvent++];
    const Outcome outcome = static_cast<Outcome>(event & 7);
    const size_t param = event >> 3;

    if (!in && !bus.blockTaken && bus.command != nullptr) checkCommandBlock(*bus.command, data, length);
    switch (outcome) {
        case STALL:
            return LIBUSB_ERROR_PIPE;
        case IO:
            errno = EIO;
            return LIBUSB_ERROR_IO;
        case IO_BUSY:
            errno = EBUSY;
            return LIBUSB_ERROR_IO;
        case OTHER:
            errno = EIO;
            return -static_cast<int>(kOtherFailures[param % (sizeof kOtherFailures)]);
        default:
            break;
    }
    // A claim is needed before anything moves while a kernel driver holds
    // the interface.
    if (bus.busyInterface) {
        errno = EBUSY;
        return LIBUSB_ERROR_IO;
    }
    // A write ends whole or in a failure, as libusb's synchronous writes
    // do; only a time-out may leave part of it sent.
    size_t n = static_cast<size_t>(length);
    if (outcome == TIMEOUT_AFTER || (in && outcome == SHORT)) n = std::min(n, param);
    if (in && outcome == ZERO_LENGTH) n = 0;
    if (in) {
        if (outcome == COMPLETE && bus.queued() == 0) return LIBUSB_ERROR_TIMEOUT;
        n = std::min(n, bus.queued());
        if (n != 0) std::memcpy(data, bus.inQueue.data() + bus.inHead, n);
        bus.inHead += n;
        if (bus.blockTaken) bus.delivered.insert(bus.delivered.end(), data, data + n);
    } else if (!bus.blockTaken) {
        // The disk reads a block only whole.
        if (n == MSLIBUSB_CBW_SIZE) {
            bus.blockTaken = true;
            if (!bus.raw) queueBuiltReply(bus, data);
        }
    } else {
        bus.written.insert(bus.written.end(), data, data + n);
    }
    *transferred = static_cast<int>(n);
    if (outcome == TIMEOUT_AFTER) return LIBUSB_ERROR_TIMEOUT;
    return LIBUSB_SUCCESS;
}

// The real libusb entry, for every handle but the fake one.
template <typename Fn>
Fn realEntry(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (f == nullptr) fail("libusb entry missing");
    return reinterpret_cast<Fn>(f);
}

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                     int length, int* transferred, unsigned int timeout) {
    if (handle != fakeHandle() || g_bus == nullptr) {
        static const auto real = realEntry<decltype(&libusb_bulk_transfer)>("libusb_bulk_transfer");
        return real(handle, endpoint, data, length, transferred, timeout);
    }
    if (transferred == nullptr) fail("transfer without a count");
    return transfer(*g_bus, endpoint, data, length, transferred);
}

int LIBUSB_CALL libusb_clear_halt(libusb_device_handle* handle, unsigned char endpoint) {
    if (handle != fakeHandle() || g_bus == nullptr) {
        static const auto real = realEntry<decltype(&libusb_clear_halt)>("libusb_clear_halt");
        return real(handle, endpoint);
    }
    if (endpoint != IN_EP && endpoint != OUT_EP) fail("clear on an endpoint the interface lacks");
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interfaceNumber) {
    if (handle != fakeHandle() || g_bus == nullptr) {
        static const auto real = realEntry<decltype(&libusb_claim_interface)>("libusb_claim_interface");
        return real(handle, interfaceNumber);
    }
    return g_bus->busyInterface ? LIBUSB_ERROR_BUSY : LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle* handle, int interfaceNumber) {
    if (handle != fakeHandle() || g_bus == nullptr) {
        static const auto real = realEntry<decltype(&libusb_detach_kernel_driver)>("libusb_detach_kernel_driver");
        return real(handle, interfaceNumber);
    }
    g_bus->busyInterface = false;
    return LIBUSB_SUCCESS;
}

}  // extern "C"

namespace {

constexpr char PATH[] = "0001:0002:00";

// A connection as connect leaves it, on the fake handle; NULL when its lock
// cannot be made.
_massStorageLibusbDevice* openFake() {
    std::unique_ptr<_massStorageLibusbDevice> device(new _massStorageLibusbDevice);
    device->handle.reset(fakeHandle());
    std::snprintf(device->path, sizeof device->path, "%s", PATH);
    device->inEndpoint = IN_EP;
    device->outEndpoint = OUT_EP;
    device->tag = 1;
    char lockName[MSLIBUSB_LOCK_NAME_SIZE];
    std::snprintf(lockName, sizeof lockName, "%s%s", MSLIBUSB_LOCK_PREFIX, PATH);
    if (CommUtil_Mutex_Init(lockName, &device->lock) != CommRet::OK) {
        device->lock = nullptr;
        // Let go of the handle first: no real close or release is made.
        (void)device->handle.release();
        return nullptr;
    }
    return device.release();
}

void closeFake(_massStorageLibusbDevice* device) {
    (void)device->handle.release();
    delete device;
}

struct FakeConnection {
    _massStorageLibusbDevice* device = openFake();
    ~FakeConnection() {
        if (device != nullptr) closeFake(device);
    }
};

// The transport's entries on the fake connection, as a DeviceIo device type
// for the classes above.
constexpr int32_t FAKE_TYPE = 0x7e1c;

DevRet fakeEnum(void*, char* buffer, size_t* bufferLength, size_t* count) {
    if (bufferLength == nullptr || count == nullptr) return DevRet::ARGUMENTBAD;
    static const char kList[] = "0001:0002:00\0";  // the path, then the list's end
    *count = 1;
    return DevCommon_DeliverBytes(kList, sizeof kList, buffer, bufferLength);
}
DevRet fakeConnect(const char* path, const _deviceContext*, void** handleOut) {
    if (path == nullptr || std::strcmp(path, PATH) != 0 || handleOut == nullptr) return DevRet::ARGUMENTBAD;
    *handleOut = openFake();
    return *handleOut != nullptr ? DevRet::OK : DevRet::UNKOWN;
}
DevRet fakeDisconnect(void* handle, const _deviceContext*) {
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    closeFake(static_cast<_massStorageLibusbDevice*>(handle));
    return DevRet::OK;
}
const DevFuncList kFakeList = {fakeEnum, fakeConnect, fakeDisconnect, MassStorage_SendCmd_Ex_Libusb,
                               MassStorage_Reset_Ex_Libusb};

// The disk loader's operations that read the disk's answers, through DeviceIo
// and the transport.
void runLoader(Reader& in, Bus& bus) {
    static const bool registered = DeviceIo_AddUserDeviceType(FAKE_TYPE, &kFakeList) == DevRet::OK;
    if (!registered) return;
    const uint8_t op = in.byte();
    DevEnumElement element{};
    element.devType = FAKE_TYPE;
    std::snprintf(element.devName, sizeof element.devName, "%s", PATH);
    DevHandle* handle = nullptr;
    if (DeviceIo_Connect_Ex(&element, nullptr, &handle) != DevRet::OK) return;
    bus.script = &in;
    BaseAPIEx_SimpleDisk base;
    DevAPI_FPDiskLoader loader(&base);
    _cosDeviceContext ctx{};
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = 50;
    switch (op % 3) {
        case 0: {
            _COSAPI_DevInfo info{};
            loader.getDeviceInfo(handle, &ctx, COSAPI_DEVINFO_SERIALNUMBER, &info);
            break;
        }
        case 1:
            loader.initdevice(handle, &ctx, reinterpret_cast<const uint8_t*>(PATH), sizeof PATH - 1);
            break;
        default:
            loader.clearUserCOS(handle, &ctx);
            break;
    }
    bus.script = nullptr;
    DeviceIo_DisConnect_Ex(handle, nullptr);
}

// One command of the input through the transport, checked.
void runCommand(Reader& in, Bus& bus, _massStorageLibusbDevice* device, uint32_t* nextTag) {
    const uint8_t f = in.byte();
    const uint8_t unit = in.byte();
    Command c;
    c.toDevice = (f & 1) != 0;
    c.cdb = in.take(1 + in.byte() % 16);
    if (c.cdb.empty()) return;
    const uint32_t n = in.le(2);
    c.dataLength = (n < 0xF000 ? 0 : static_cast<uint32_t>(MSLIBUSB_READ_MAX) - 2048) + (n & 0x0FFF);
    loadBehaviour(in, bus, f);

    _deviceContext ctx{};
    ctx.mode = c.toDevice ? DEV_MODE_SEND : DEV_MODE_RECEIVE;
    // None (the transport's own), "no limit", 20 ms, 1 s.
    static const uint64_t kTimeoutsMs[] = {0, 0, 20, 1000};
    ctx.timeoutFlag = ((f >> 1) & 3) != 0 ? 1 : 0;
    ctx.timeoutMs = kTimeoutsMs[(f >> 1) & 3];
    if (f & 8) {
        ctx.logicalUnitFlag = 1;
        ctx.logicalUnit = unit;
    }
    c.lun = (f & 8) ? unit : 0;

    Bytes input;
    input.push_back(static_cast<uint8_t>(c.cdb.size()));
    input.insert(input.end(), c.cdb.begin(), c.cdb.end());
    // A read of more than the transport takes is refused before a tag is
    // used; every other command takes the next tag.
    const bool refused = !c.toDevice && c.dataLength > MSLIBUSB_READ_MAX;
    c.tag = *nextTag;
    if (!refused) ++*nextTag;
    if (c.toDevice) {
        c.dataOut.assign(pattern() + 5, pattern() + 5 + c.dataLength);
        input.insert(input.end(), c.dataOut.begin(), c.dataOut.end());
    }
    // The output: the room asked for, then guard bytes the transport must
    // leave alone; a write must leave all of it alone.
    const size_t room = c.toDevice ? 16 : c.dataLength;
    std::unique_ptr<uint8_t[]> output(new uint8_t[room + GUARD]);
    std::memset(output.get(), GUARD_BYTE, room + GUARD);
    size_t outputLength = room;

    bus.command = &c;
    const DevRet r = MassStorage_SendCmd_Ex_Libusb(device, &ctx, input.data(), input.size(), output.get(),
                                                   &outputLength);
    bus.command = nullptr;

    static const Bytes untouched(MSLIBUSB_READ_MAX + 4096 + GUARD, GUARD_BYTE);
    const size_t from = c.toDevice ? 0 : room;
    if (std::memcmp(output.get() + from, untouched.data(), room + GUARD - from) != 0) {
        fail("output written beyond its room");
    }
    if (bus.written.size() > c.dataOut.size() ||
        (!bus.written.empty() && std::memcmp(bus.written.data(), c.dataOut.data(), bus.written.size()) != 0)) {
        fail("data phase other than the command's data");
    }
    if (refused && (r == DevRet::OK || bus.blockTaken)) fail("an oversized read reached the disk");
    if (r != DevRet::OK) return;

    // OK: the disk sent the whole data phase and a passing status wrapper
    // on this command's tag, and the caller got exactly the data.
    const size_t dataIn = c.toDevice ? 0 : c.dataLength;
    if (!bus.blockTaken) fail("OK without a command block taken");
    if (c.toDevice && bus.written.size() != c.dataOut.size()) fail("OK with data not written");
    if (bus.delivered.size() != dataIn + MSLIBUSB_CSW_SIZE) fail("OK with a data phase of another length");
    const uint8_t* csw = bus.delivered.data() + dataIn;
    if (std::memcmp(csw, "USBS", 4) != 0 || le32(csw + 4) != c.tag || csw[12] != 0) {
        fail("OK without a passing status wrapper of the command's tag");
    }
    if (!c.toDevice) {
        if (outputLength != c.dataLength) fail("OK with another output length");
        if (dataIn != 0 && std::memcmp(output.get(), bus.delivered.data(), dataIn) != 0) fail("output is not the data");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vtfuzz::quietSyslog();
    Reader in(data, size);
    Bus bus;
    g_bus = &bus;
    if (in.byte() & 1) {
        runLoader(in, bus);
    } else {
        FakeConnection conn;
        uint32_t nextTag = 1;
        for (size_t i = 0; conn.device != nullptr && i < MAX_COMMANDS && !in.empty(); ++i) {
            runCommand(in, bus, conn.device, &nextTag);
        }
    }
    g_bus = nullptr;
    return 0;
}
