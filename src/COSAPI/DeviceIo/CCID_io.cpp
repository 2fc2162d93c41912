#include "CCID_io.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "CommMutexWrapper.h"
#include "CommThreadWrapper.h"
#include "CommTime.h"
#include "DevTypeTable.h"

// ---------------------------------------------------------------------------
// libusb results

namespace {

constexpr DevLibusb_ResultRow kLibusbToDeviceIo[] = {
    {LIBUSB_SUCCESS, DevRet::OK},
    {LIBUSB_ERROR_IO, DevRet::COMMUNICATE_FAIL},
    {LIBUSB_ERROR_INVALID_PARAM, DevRet::ARGUMENTBAD},
    {LIBUSB_ERROR_ACCESS, DevRet::PERMISSION_INVALID},
    {LIBUSB_ERROR_NO_DEVICE, DevRet::UNKOWN},
    {LIBUSB_ERROR_NOT_FOUND, DevRet::UNKOWN},
    {LIBUSB_ERROR_BUSY, DevRet::DEV_BUSY},
    {LIBUSB_ERROR_TIMEOUT, DevRet::TIMEOUT},
    {LIBUSB_ERROR_OVERFLOW, DevRet::UNKOWN},
    {LIBUSB_ERROR_PIPE, DevRet::UNKOWN},
    {LIBUSB_ERROR_INTERRUPTED, DevRet::DEV_COMMUNICATE_INTER},
    {LIBUSB_ERROR_NO_MEM, DevRet::HOST_MEMORY},
    {LIBUSB_ERROR_NOT_SUPPORTED, DevRet::CALL_NOT_SUPPORTED},
};

}  // namespace

DevRet CCID_Inner_Ret_Libusb2DeviceIo(int libusbResult) {
    return DevLibusb_MapResult(kLibusbToDeviceIo, libusbResult);
}

namespace {

DevRet mapped(int libusbResult) { return CCID_Inner_Ret_Libusb2DeviceIo(libusbResult); }

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// ---------------------------------------------------------------------------
// Enumeration and path matching

DevRet CCID_Inner_IsTargetDevice(const libusb_device_descriptor* descriptor, const uint16_t* vendorIds,
                                 const uint16_t* productIds, size_t n) {
    if (descriptor == nullptr || vendorIds == nullptr || productIds == nullptr || n == 0) {
        return DevRet::ARGUMENTBAD;
    }
    return DevLibusb_HasPair(*descriptor, vendorIds, productIds, n) ? DevRet::OK : DevRet::UNKOWN;
}

DevRet CCID_Inner_MakePath(libusb_device* device, uint8_t interfaceNumber, const char* interfaceString,
                           char* buffer, size_t* lengthInOut) {
    if (device == nullptr || lengthInOut == nullptr) return DevRet::ARGUMENTBAD;
    char scratch[DEV_PATH_SIZE];
    size_t prefix = sizeof scratch;
    const DevRet r = DevLibusb_MakePath(device, interfaceNumber, scratch, &prefix);
    if (r != DevRet::OK) return r;
    // DevLibusb_MakePath counts its NUL; the colon takes its place.
    size_t used = prefix - 1;
    scratch[used++] = ':';
    // The string is cut where the path would outgrow its record, so that a
    // reader with a long interface string is still listed and can be opened.
    const char* text = interfaceString != nullptr ? interfaceString : "";
    const size_t room = sizeof scratch - 1 - used;
    const size_t take = strnlen(text, room);
    std::memcpy(scratch + used, text, take);
    used += take;
    scratch[used] = '\0';

    return DevCommon_DeliverBytes(scratch, used + 1, buffer, lengthInOut);
}

DevRet CCID_Inner_GetStringDescriptor(libusb_device_handle* handle, uint8_t index, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return DevRet::ARGUMENTBAD;
    buffer[0] = '\0';
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    // Index 0 names no string (it would read the language table).
    if (index == 0) return DevRet::UNKOWN;
    const int capacity = static_cast<int>(std::min<size_t>(size - 1, INT_MAX));
    const int n = libusb_get_string_descriptor_ascii(handle, index, reinterpret_cast<unsigned char*>(buffer),
                                                     capacity);
    if (n < 0) {
        buffer[0] = '\0';
        return mapped(n);
    }
    buffer[std::min(n, capacity)] = '\0';
    return DevRet::OK;
}

namespace {

// The path of one CCID interface as the enumeration lists it: the device is
// opened briefly for its interface string, which stays empty when the device
// or the string cannot be had.
DevRet makeListedPath(libusb_device* device, const libusb_interface_descriptor& setting, char* buffer,
                      size_t* lengthInOut) {
    char text[DEV_PATH_SIZE] = {};
    libusb_device_handle* raw = nullptr;
    if (setting.iInterface != 0 && libusb_open(device, &raw) == LIBUSB_SUCCESS) {
        const DevLibusb_Handle opened(raw);
        CCID_Inner_GetStringDescriptor(opened.get(), setting.iInterface, text, sizeof text);
    }
    return CCID_Inner_MakePath(device, setting.bInterfaceNumber, text, buffer, lengthInOut);
}

}  // namespace

DevRet CCID_Inner_EnumDevice_Ex(const uint16_t* vendorIds, const uint16_t* productIds, size_t n, char* buffer,
                                size_t* bufferLength, size_t* count) {
    if (vendorIds == nullptr || productIds == nullptr || bufferLength == nullptr || count == nullptr) {
        return DevRet::ARGUMENTBAD;
    }
    DevLibusb_EnumRules rules{vendorIds, productIds, n, CCID_Inner_IsTargetDevice, CCID_INTERFACE_CLASS, mapped};
    rules.everyInterface = true;
    rules.makePath = makeListedPath;
    return DevLibusb_EnumPaths(rules, buffer, bufferLength, count);
}

DevRet CCID_Inner_ComparePath(libusb_device* device, const char* path, CCID_PathMatch* matchOut) {
    if (device == nullptr || path == nullptr || path[0] == '\0') return DevRet::ARGUMENTBAD;
    // Only the first three fields name the interface: cut the path at its
    // third colon (the colon stays out, as the interface paths of
    // DevLibusb_MakePath have none).
    char named[DEV_PATH_SIZE];
    const size_t length = strnlen(path, DEV_PATH_SIZE - 1);
    std::memcpy(named, path, length);
    named[length] = '\0';
    int colons = 0;
    size_t cut = 0;
    for (; cut < length && colons < 3; ++cut) {
        if (named[cut] == ':') ++colons;
    }
    if (colons < 3) return DevRet::DEVNAME_PARSE_FAIL;
    named[cut - 1] = '\0';

    libusb_device_descriptor descriptor{};
    DevLibusb_Config config;
    const libusb_interface_descriptor* setting = nullptr;
    const DevRet r = DevLibusb_PathSetting(device, named, CCID_INTERFACE_CLASS, mapped, descriptor, config, setting);
    if (r != DevRet::OK) return r;

    CCID_PathMatch match;
    for (int e = 0; e < setting->bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = setting->endpoint[e];
        if (DevLibusb_IsInterrupt(ep)) {
            match.interruptEndpoint = ep.bEndpointAddress;  // the last one counts
        } else if (DevLibusb_IsIn(ep.bEndpointAddress)) {
            if (match.bulkIn == 0) match.bulkIn = ep.bEndpointAddress;
        } else if (match.bulkOut == 0) {
            match.bulkOut = ep.bEndpointAddress;
        }
    }
    match.vendorId = descriptor.idVendor;
    match.productId = descriptor.idProduct;
    match.interfaceNumber = setting->bInterfaceNumber;
    match.stringIndex = setting->iInterface;
    // A short or missing class descriptor is taken as far as it goes; the
    // rest stays zero.
    if (setting->extra != nullptr && setting->extra_length > 0) {
        const size_t n = std::min<size_t>(static_cast<size_t>(setting->extra_length), CCID_CLASS_DESCRIPTOR_SIZE);
        std::memcpy(match.classDescriptor, setting->extra, n);
    }
    if (match.bulkIn == 0 || match.bulkOut == 0) return DevRet::ENUM_FAIL;
    if (matchOut != nullptr) *matchOut = match;
    return DevRet::OK;
}

// ---------------------------------------------------------------------------
// Transfers and the exchange of one message

DevRet CCID_Inner_claim_interface(_ccidDevice* device) {
    if (device == nullptr || !device->handle) return DevRet::ARGUMENTBAD;
    // A driver detached by an earlier claim stays recorded until the
    // disconnect gives it back, also when this claim detached none.
    uint8_t detached = CCID_NO_DETACHED_DRIVER;
    const int r = DevLibusb_ClaimInterface(device->handle.get(), device->interfaceNumber, CCID_NO_DETACHED_DRIVER,
                                           &detached);
    if (detached != CCID_NO_DETACHED_DRIVER) device->detachedDriver = detached;
    return mapped(r);
}

DevRet CCID_Inner_sendcmd_out(_ccidDevice* device, const uint8_t* data, size_t length, unsigned timeout) {
    if (device == nullptr || !device->handle || data == nullptr) return DevRet::ARGUMENTBAD;
    return DevLibusb_WriteAll(device->handle.get(), device->bulkOut, data, length, timeout, mapped);
}

DevRet CCID_Inner_sendcmd_in(_ccidDevice* device, unsigned timeout) {
    if (device == nullptr || !device->handle || !device->reply) return DevRet::ARGUMENTBAD;
    int done = 0;
    const int r = libusb_bulk_transfer(device->handle.get(), device->bulkIn, device->reply.get(),
                                       static_cast<int>(CCID_REPLY_BUFFER_SIZE), &done, timeout);
    device->replyLength = r == LIBUSB_SUCCESS && done > 0 ? static_cast<uint64_t>(done) : 0;
    return mapped(r);
}

DevRet CCID_Inner_Ret_CCID2DeviceIo_Status(const uint8_t* reply, size_t length) {
    if (reply == nullptr || length < CCID_HEADER_SIZE) return DevRet::RECEIVE_DATA_INVALID;
    // Data the reply claims but does not carry is never read.
    if (le32(reply + CCID_OFFSET_LENGTH) > length - CCID_HEADER_SIZE) return DevRet::RECEIVE_DATA_INVALID;
    if (reply[CCID_OFFSET_ERROR] != 0) return DevRet::DEV_COMMAND_FAIL;
    return DevRet::OK;
}

DevRet CCID_Inner_Spec_Ex(void* handle, const _deviceContext* context) {
    (void)handle;
    (void)context;
    return DevRet::CALL_NOT_SUPPORTED;
}

namespace {

// Holds a path's lock for one scope.
class PathLock {
public:
    explicit PathLock(void* lock) : m_guard(lock) {}
    DevRet result() const { return DEVComm_CommUtilRetConvert(m_guard.result()); }

private:
    CommMutexGuard m_guard;
};

DevRet writeClaimingOnce(_ccidDevice* device, const uint8_t* message, size_t length, unsigned timeout) {
    DevRet r = CCID_Inner_sendcmd_out(device, message, length, timeout);
    if (r == DevRet::COMMUNICATE_FAIL) {
        // A kernel driver may still own the interface: take it and send the
        // whole message again, with the sequence number it has.
        CCID_Inner_claim_interface(device);
        r = CCID_Inner_sendcmd_out(device, message, length, timeout);
    }
    return r;
}

// Reads until the reply to the message of sequence number `sequence` comes.
DevRet readReply(_ccidDevice* device, uint8_t sequence, unsigned timeout) {
    int stale = 0;
    int extensions = 0;
    for (;;) {
        DevRet r = CCID_Inner_sendcmd_in(device, timeout);
        if (r != DevRet::OK) return r;
        const uint8_t* reply = device->reply.get();
        if (device->replyLength < CCID_HEADER_SIZE) return DevRet::RECEIVE_DATA_INVALID;
        // A reply to another message was left over from an exchange that
        // ended without it (a time-out); taking it would hand the caller
        // another command's answer.
        if (reply[CCID_OFFSET_SEQUENCE] != sequence) {
            if (++stale > CCID_MAX_STALE_REPLIES) return DevRet::RECEIVE_DATA_INVALID;
            continue;
        }
        // The card needs more time: the reader sends the real reply later.
        if ((reply[CCID_OFFSET_STATUS] >> 6) == CCID_COMMAND_STATUS_TIME_EXTENSION) {
            if (++extensions > CCID_MAX_TIME_EXTENSIONS) return DevRet::RECEIVE_DATA_INVALID;
            continue;
        }
        return CCID_Inner_Ret_CCID2DeviceIo_Status(reply, device->replyLength);
    }
}

// One message and its reply; the caller holds the exchange lock.
DevRet exchange(_ccidDevice* device, const _deviceContext* context, uint8_t type, const uint8_t* data,
                size_t length) {
    if (length > UINT32_MAX) return DevRet::ARGUMENTBAD;
    std::unique_ptr<uint8_t[]> message(new (std::nothrow) uint8_t[CCID_HEADER_SIZE + length]);
    if (!message) return DevRet::HOST_MEMORY;
    const uint8_t sequence = device->sequence++;
    std::memset(message.get(), 0, CCID_HEADER_SIZE);
    message[0] = type;
    putLe32(message.get() + CCID_OFFSET_LENGTH, static_cast<uint32_t>(length));
    message[CCID_OFFSET_SLOT] = 0;
    message[CCID_OFFSET_SEQUENCE] = sequence;
    if (length != 0) std::memcpy(message.get() + CCID_HEADER_SIZE, data, length);

    const unsigned timeout = DevLibusb_TimeoutOf(context);
    const DevRet r = writeClaimingOnce(device, message.get(), CCID_HEADER_SIZE + length, timeout);
    // The APDU may carry a PIN or a key in plain.
    OPENSSL_cleanse(message.get(), CCID_HEADER_SIZE + length);
    if (r != DevRet::OK) return r;
    return readReply(device, sequence, timeout);
}

// The data of the last reply into the caller's output; a NULL output asks
// for the length.
DevRet deliver(const _ccidDevice* device, uint8_t* output, size_t* outputLength) {
    const uint8_t* reply = device->reply.get();
    return DevCommon_DeliverBytes(reply + CCID_HEADER_SIZE, le32(reply + CCID_OFFSET_LENGTH), output, outputLength);
}

}  // namespace

DevRet CCID_Inner_GetSlotStatus(_ccidDevice* device, const _deviceContext* context) {
    if (device == nullptr) return DevRet::ARGUMENTBAD;
    PathLock lock(device->lock);
    if (lock.result() != DevRet::OK) return lock.result();
    return exchange(device, context, CCID_PC_TO_RDR_GET_SLOT_STATUS, nullptr, 0);
}

DevRet CCID_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input, size_t inputLength,
                       uint8_t* output, size_t* outputLength) {
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    _ccidDevice* device = static_cast<_ccidDevice*>(handle);
    PathLock lock(device->lock);
    if (lock.result() != DevRet::OK) return lock.result();
    if (context != nullptr && context->subCommand != 0) return CCID_Inner_Spec_Ex(handle, context);
    if (input == nullptr || output == nullptr || outputLength == nullptr) return DevRet::ARGUMENTBAD;
    const DevRet r = exchange(device, context, CCID_PC_TO_RDR_XFR_BLOCK, input, inputLength);
    if (r != DevRet::OK) return r;
    return deliver(device, output, outputLength);
}

DevRet CCID_Reset_Ex(void* handle, const _deviceContext* context, uint8_t* output, size_t* outputLength) {
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    _ccidDevice* device = static_cast<_ccidDevice*>(handle);
    PathLock lock(device->lock);
    if (lock.result() != DevRet::OK) return lock.result();
    if (outputLength == nullptr) return DevRet::ARGUMENTBAD;
    const DevRet r = exchange(device, context, CCID_PC_TO_RDR_ICC_POWER_ON, nullptr, 0);
    if (r != DevRet::OK) return r;
    return deliver(device, output, outputLength);
}

// ---------------------------------------------------------------------------
// The interrupt thread

void CCID_Inner_ReportSlotChanges(const uint8_t* message, size_t length) {
    if (message == nullptr || length < 2 || message[0] != CCID_RDR_TO_PC_NOTIFY_SLOT_CHANGE) return;
    for (size_t i = 1; i < length; ++i) {
        for (int shift = 0; shift < 8; shift += 2) {
            const uint8_t pair = static_cast<uint8_t>(message[i] >> shift) & 0x3;
            if ((pair & 0x2) == 0) continue;  // no change
            const int slot = static_cast<int>(4 * (i - 1)) + shift / 2;
            std::printf((pair & 0x1) != 0 ? "slot %d connected\n" : "slot %d disconnected\n", slot);
        }
    }
    // Standard output may be a pipe or a file: the lines go out now.
    std::fflush(stdout);
}

int CCID_Inner_InterruptThread(void* argument) {
    _ccidDevice* device = static_cast<_ccidDevice*>(argument);
    uint8_t message[CCID_INTERRUPT_READ_SIZE];
    while (!device->stopRequest.load()) {
        int got = 0;
        int r = LIBUSB_SUCCESS;
        {
            // Held while the thread reads: whoever takes it knows that the
            // thread stands between two reads.
            CommMutexGuard reading(device->abortLock);
            r = libusb_interrupt_transfer(device->handle.get(), device->interruptEndpoint, message,
                                          static_cast<int>(sizeof message), &got, CCID_INTERRUPT_TIMEOUT_MS);
        }
        if (r == LIBUSB_SUCCESS) {
            CCID_Inner_ReportSlotChanges(message, static_cast<size_t>(std::max(got, 0)));
            continue;
        }
        if (r == LIBUSB_ERROR_TIMEOUT) continue;  // the reader had nothing to say
        // An I/O error or a reader that is gone ends the thread: every later
        // read would fail at once.
        if (r == LIBUSB_ERROR_IO || r == LIBUSB_ERROR_NO_DEVICE) break;
        // Any other failure (a halted endpoint) is tried again after the read's
        // own time-out, not at once.
        CommUtil_Sleep(static_cast<int32_t>(CCID_INTERRUPT_TIMEOUT_MS));
    }
    device->threadRunning.store(false);
    return 0;
}

namespace {

// Stops the thread (it sees the request within one interrupt read) and
// waits for it to end.
void stopInterruptThread(_ccidDevice* device) {
    if (device->thread == nullptr) return;
    device->stopRequest.store(true);
    CommUtil_Thread_Terminate(device->thread);
    device->thread = nullptr;
    device->stopRequest.store(false);
}

DevRet startInterruptThread(_ccidDevice* device) {
    // A reader without an interrupt endpoint has no slot changes to tell.
    if (device->interruptEndpoint == 0) return DevRet::OK;
    device->stopRequest.store(false);
    device->threadRunning.store(true);
    const CommRet r = CommUtil_Thread_Create(CCID_Inner_InterruptThread, device, &device->thread);
    if (r != CommRet::OK) {
        device->thread = nullptr;
        device->threadRunning.store(false);
        return DEVComm_CommUtilRetConvert(r);
    }
    return DevRet::OK;
}

DevRet makeLock(const char* prefix, const char* path, void** lockOut) {
    char name[CCID_LOCK_NAME_SIZE];
    std::snprintf(name, sizeof name, "%s%s", prefix, path);
    const CommRet r = CommUtil_Mutex_Init(name, lockOut);
    if (r != CommRet::OK) {
        *lockOut = nullptr;
        return DEVComm_CommUtilRetConvert(r);
    }
    return DevRet::OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Connect and disconnect

_ccidDevice::~_ccidDevice() {
    stopInterruptThread(this);
    if (handle) {
        // The release fails harmlessly when the interface was never claimed;
        // a detached kernel driver is given back either way.
        DevLibusb_ReleaseInterface(handle.get(), interfaceNumber, CCID_NO_DETACHED_DRIVER, &detachedDriver);
    }
    handle.reset();
    context.reset();
    if (lock != nullptr) CommUtil_Mutex_Destroy(lock);
    if (abortLock != nullptr) CommUtil_Mutex_Destroy(abortLock);
}

DevRet CCID_Connect_Ex(const char* path, const _deviceContext* context, void** handleOut) {
    (void)context;
    if (path == nullptr || path[0] == '\0' || handleOut == nullptr) return DevRet::ARGUMENTBAD;
    DevLibusb_Listing listing;
    DevRet r = DevLibusb_ListDevices(listing, mapped);
    if (r != DevRet::OK) return r;

    DevLibusb_Handle handle;
    CCID_PathMatch match;
    r = DevLibusb_OpenFirst(
        listing,
        [&](libusb_device* candidate) { return CCID_Inner_ComparePath(candidate, path, &match) == DevRet::OK; },
        mapped, handle, nullptr);
    if (r != DevRet::OK) return r;
    // A port reset puts the reader in a known state; a reader that does not
    // take it is used as it is.
    libusb_reset_device(handle.get());

    std::unique_ptr<_ccidDevice> device(new (std::nothrow) _ccidDevice);
    if (!device) return DevRet::HOST_MEMORY;
    device->reply.reset(new (std::nothrow) uint8_t[CCID_REPLY_BUFFER_SIZE]);
    if (!device->reply) return DevRet::HOST_MEMORY;
    device->context = DevLibusb_TakeContext(listing);
    device->handle = std::move(handle);
    device->vendorId = match.vendorId;
    device->productId = match.productId;
    std::snprintf(device->path, sizeof device->path, "%s", path);
    device->interfaceNumber = match.interfaceNumber;
    device->detachedDriver = CCID_NO_DETACHED_DRIVER;
    device->sequence = 0;
    device->interruptEndpoint = match.interruptEndpoint;
    device->bulkIn = match.bulkIn;
    device->bulkOut = match.bulkOut;
    std::memcpy(device->classDescriptor, match.classDescriptor, sizeof device->classDescriptor);
    CCID_Inner_GetStringDescriptor(device->handle.get(), match.stringIndex, device->interfaceString,
                                   sizeof device->interfaceString);

    const CommRet slept = CommUtil_Sleep(CCID_CONNECT_SETTLE_MS);
    if (slept != CommRet::OK) return DEVComm_CommUtilRetConvert(slept);
    r = makeLock(CCID_LOCK_PREFIX, device->path, &device->lock);
    if (r != DevRet::OK) return r;
    r = makeLock(CCID_ABORT_LOCK_PREFIX, device->path, &device->abortLock);
    if (r != DevRet::OK) return r;
    r = startInterruptThread(device.get());
    if (r != DevRet::OK) return r;

    *handleOut = device.release();
    return DevRet::OK;
}

DevRet CCID_DisConnect_Ex(void* handle, const _deviceContext* context) {
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    _ccidDevice* device = static_cast<_ccidDevice*>(handle);
    if (device->handle) {
        PathLock lock(device->lock);
        // The card is left unpowered; a reader that is gone or refuses does
        // not keep the connection open.
        if (lock.result() == DevRet::OK) exchange(device, context, CCID_PC_TO_RDR_ICC_POWER_OFF, nullptr, 0);
    }
    delete device;
    return DevRet::OK;
}

// ---------------------------------------------------------------------------
// The enumerators and function lists of the device types

namespace {

// Lists the readers of the row that serves a function list.
DevRet enumerateRow(const char* listName, char* buffer, size_t* bufferLength, size_t* count) {
    std::vector<uint16_t> vendorIds;
    std::vector<uint16_t> productIds;
    if (!DevLibusb_RowPairs(listName, vendorIds, productIds)) return DevRet::DEV_FUNC_INVALID;
    return CCID_Inner_EnumDevice_Ex(vendorIds.data(), productIds.data(), vendorIds.size(), buffer, bufferLength,
                                    count);
}

}  // namespace

DevRet CCID_EnumDevice_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count) {
    (void)filter;
    return enumerateRow("g_CCID_FuncList", buffer, bufferLength, count);
}

DevRet CCID_EnumDevice_THMLoader_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count) {
    (void)filter;
    return enumerateRow("g_CCID_THMLoader_FuncList", buffer, bufferLength, count);
}

const DevFuncList g_CCID_FuncList = {CCID_EnumDevice_Ex, CCID_Connect_Ex, CCID_DisConnect_Ex, CCID_SendCmd_Ex,
                                     CCID_Reset_Ex};
const DevFuncList g_CCID_THMLoader_FuncList = {CCID_EnumDevice_THMLoader_Ex, CCID_Connect_Ex, CCID_DisConnect_Ex,
                                               CCID_SendCmd_Ex, CCID_Reset_Ex};
