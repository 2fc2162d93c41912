/*
 * The HID transport over libusb. It lists the devices whose vendor and product pairs belong to a
 * device type's row and that have a HID-class interface, and opens a path by finding the device
 * whose interface has an interrupt IN and an interrupt OUT endpoint. Connect builds a _hidDevice
 * that owns the libusb handle and context, the endpoints, a reply buffer and a lock named after
 * the path, and every exchange holds that lock. The context's mode selects send, receive or both;
 * a communication failure claims the interface once and retries. Macros stamp out one enumerator
 * and function list per device type, all sharing connect, disconnect and reset.
 */
#include "HidEWallet.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "CommMutexWrapper.h"
#include "CommTime.h"
#include "DevTypeTable.h"
#include "alg_ossl.h"

// ---------------------------------------------------------------------------
// libusb results

namespace {

// Three different libusb errors (IO, NOT_FOUND, INTERRUPTED) come back as COMMUNICATE_FAIL, and
// that is the one result on which a send claims the interface and tries again.
constexpr DevLibusb_ResultRow kLibusbToDeviceIo[] = {
    {LIBUSB_SUCCESS, DevRet::OK},
    {LIBUSB_ERROR_IO, DevRet::COMMUNICATE_FAIL},
    {LIBUSB_ERROR_INVALID_PARAM, DevRet::ARGUMENTBAD},
    {LIBUSB_ERROR_ACCESS, DevRet::PERMISSION_INVALID},
    {LIBUSB_ERROR_NO_DEVICE, DevRet::UNKOWN},
    {LIBUSB_ERROR_NOT_FOUND, DevRet::COMMUNICATE_FAIL},
    {LIBUSB_ERROR_BUSY, DevRet::DEV_BUSY},
    {LIBUSB_ERROR_TIMEOUT, DevRet::TIMEOUT},
    {LIBUSB_ERROR_OVERFLOW, DevRet::UNKOWN},
    {LIBUSB_ERROR_PIPE, DevRet::UNKOWN},
    {LIBUSB_ERROR_INTERRUPTED, DevRet::COMMUNICATE_FAIL},
    {LIBUSB_ERROR_NO_MEM, DevRet::HOST_MEMORY},
    {LIBUSB_ERROR_NOT_SUPPORTED, DevRet::CALL_NOT_SUPPORTED},
};

}  // namespace

// This is the transport's mapping; the file passes it as `mapped` to every shared libusb helper.
DevRet Hid_Inner_Ret_Libusb2DeviceIo(int libusbResult) {
    return DevLibusb_MapResult(kLibusbToDeviceIo, libusbResult);
}

namespace {

DevRet mapped(int libusbResult) { return Hid_Inner_Ret_Libusb2DeviceIo(libusbResult); }

}  // namespace

// ---------------------------------------------------------------------------
// Enumeration and path matching

DevRet Hid_Inner_CheckPidVid(const libusb_device_descriptor* descriptor, const uint16_t* vendorIds,
                             const uint16_t* productIds, size_t n) {
    // A zero count is refused, since an empty pair list could never match.
    if (descriptor == nullptr || vendorIds == nullptr || productIds == nullptr || n == 0) {
        return DevRet::ARGUMENTBAD;
    }
    // A device without a listed pair gets UNKOWN rather than ARGUMENTBAD, so a caller can tell a
    // non-matching device from bad input.
    return DevLibusb_HasPair(*descriptor, vendorIds, productIds, n) ? DevRet::OK : DevRet::UNKOWN;
}

DevRet Hid_Inner_MakePath(libusb_device* device, uint8_t interfaceNumber, char* buffer, size_t* lengthInOut) {
    return DevLibusb_MakePath(device, interfaceNumber, buffer, lengthInOut);
}

DevRet Hid_Inner_EnumDevice_Ex(const uint16_t* vendorIds, const uint16_t* productIds, size_t n, char* buffer,
                               size_t* bufferLength, size_t* count) {
    if (vendorIds == nullptr || productIds == nullptr || bufferLength == nullptr || count == nullptr) {
        return DevRet::ARGUMENTBAD;
    }
    // Enumeration keeps devices whose pair passes Hid_Inner_CheckPidVid and that have an interface
    // of HID class; the paths and their count are what DeviceIo_EnumDevice_Ex walks.
    const DevLibusb_EnumRules rules{vendorIds, productIds, n, Hid_Inner_CheckPidVid, HID_INTERFACE_CLASS, mapped};
    return DevLibusb_EnumPaths(rules, buffer, bufferLength, count);
}

DevRet Hid_Inner_ComparePath(libusb_device* device, const char* path, Hid_PathMatch* matchOut) {
    libusb_device_descriptor descriptor{};
    DevLibusb_Config config;
    const libusb_interface_descriptor* setting = nullptr;
    const DevRet r = DevLibusb_PathSetting(device, path, HID_INTERFACE_CLASS, mapped, descriptor, config, setting);
    if (r != DevRet::OK) return r;
    Hid_PathMatch match;
    // Only interrupt endpoints count, and the first of each direction wins, so a later IN or OUT
    // endpoint is ignored.
    for (int e = 0; e < setting->bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = setting->endpoint[e];
        if (!DevLibusb_IsInterrupt(ep)) continue;
        if (DevLibusb_IsIn(ep.bEndpointAddress)) {
            if (match.inEndpoint == 0) match.inEndpoint = ep.bEndpointAddress;
        } else if (match.outEndpoint == 0) {
            match.outEndpoint = ep.bEndpointAddress;
        }
    }
    match.vendorId = descriptor.idVendor;
    match.productId = descriptor.idProduct;
    match.interfaceNumber = setting->bInterfaceNumber;
    // matchOut is written only on success, so Connect's match ends up describing a device that
    // passed.
    if (match.inEndpoint == 0 || match.outEndpoint == 0) return DevRet::ENUM_FAIL;
    if (matchOut != nullptr) *matchOut = match;
    return DevRet::OK;
}

// ---------------------------------------------------------------------------
// Interface claim

DevRet Hid_Inner_claim_interface(libusb_device_handle* handle, uint8_t interfaceNumber, uint8_t* detachedOut) {
    if (handle == nullptr || detachedOut == nullptr) return DevRet::ARGUMENTBAD;
    return mapped(DevLibusb_ClaimInterface(handle, interfaceNumber, HID_NO_DETACHED_DRIVER, detachedOut));
}

DevRet Hid_Inner_release_interface(libusb_device_handle* handle, uint8_t interfaceNumber,
                                   uint8_t* detachedInOut) {
    if (handle == nullptr || detachedInOut == nullptr) return DevRet::ARGUMENTBAD;
    return mapped(DevLibusb_ReleaseInterface(handle, interfaceNumber, HID_NO_DETACHED_DRIVER, detachedInOut));
}

namespace {

// Claims on demand. A driver detached by an earlier claim stays recorded
// until the disconnect gives it back, also when this claim detached none.
DevRet claimOnDemand(_hidDevice* device) {
    // Starting from the "none" value means a claim that detached nothing leaves the recorded
    // driver as it was.
    uint8_t detached = HID_NO_DETACHED_DRIVER;
    const DevRet r = Hid_Inner_claim_interface(device->handle.get(), device->interfaceNumber, &detached);
    if (detached != HID_NO_DETACHED_DRIVER) device->detachedDriver = detached;
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Transfers

DevRet Hid_Inner_sendcmd_out(_hidDevice* device, const uint8_t* data, size_t length, unsigned timeout) {
    if (device == nullptr || !device->handle || data == nullptr) return DevRet::ARGUMENTBAD;
    return DevLibusb_WriteAll(device->handle.get(), device->outEndpoint, data, length, timeout, mapped);
}

DevRet Hid_Inner_sendcmd_in(_hidDevice* device, size_t requested, unsigned timeout) {
    if (device == nullptr || !device->handle || !device->reply) return DevRet::ARGUMENTBAD;
    // A request beyond the reply buffer is cut to it: one report is far
    // smaller, and the transfer must never write past the buffer.
    const int want = static_cast<int>(std::min(requested, HID_REPLY_BUFFER_SIZE));
    int done = 0;
    const int r = libusb_bulk_transfer(device->handle.get(), device->inEndpoint, device->reply.get(), want, &done,
                                       timeout);
    // Any failure or empty read sets the length to 0, so deliver never copies bytes left from an
    // earlier reply.
    device->replyLength = r == LIBUSB_SUCCESS && done > 0 ? static_cast<uint64_t>(done) : 0;
    return mapped(r);
}

namespace {

// The time-out of a transfer: the context's when its flag is set, else 0
// (no limit). A value beyond libusb's unsigned range waits as long as libusb
// can rather than wrapping to a short wait.
unsigned timeoutOf(const _deviceContext* context) {
    if (context == nullptr || context->timeoutFlag == 0) return 0;
    // Example: a time-out of 5,000,000,000 ms exceeds UINT_MAX and becomes 4,294,967,295 instead
    // of wrapping to a short wait.
    return static_cast<unsigned>(std::min<uint64_t>(context->timeoutMs, UINT_MAX));
}

DevRet writeClaimingOnce(_hidDevice* device, const uint8_t* input, size_t inputLength, unsigned timeout) {
    DevRet r = Hid_Inner_sendcmd_out(device, input, inputLength, timeout);
    if (r == DevRet::COMMUNICATE_FAIL) {
        // The kernel's HID driver may still own the interface: take it and
        // send the whole input again.
        claimOnDemand(device);
        r = Hid_Inner_sendcmd_out(device, input, inputLength, timeout);
    }
    return r;
}

DevRet deliver(const _hidDevice* device, uint8_t* output, size_t* outputLength) {
    // The buffer serves the connection's every read; a key's reply must not
    // stay in it once delivered or dropped.
    const commossl::WipeOnExit wipe(device->reply.get(), static_cast<size_t>(device->replyLength));
    if (device->replyLength > *outputLength) {
        *outputLength = device->replyLength;
        return DevRet::BUFFER_TOO_SMALL;
    }
    if (device->replyLength != 0) std::memcpy(output, device->reply.get(), device->replyLength);
    *outputLength = device->replyLength;
    return DevRet::OK;
}

// Holds the path's lock for one exchange.
class PathLock {
public:
    explicit PathLock(void* lock) : m_lock(lock), m_result(CommUtil_Mutex_Lock(lock)) {}
    ~PathLock() {
        // Unlocking only after a successful lock keeps a failed lock from being released by this
        // exchange.
        if (m_result == CommRet::OK) CommUtil_Mutex_Unlock(m_lock);
    }
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;
    CommRet result() const { return m_result; }

private:
    void* m_lock;
    CommRet m_result;
};

}  // namespace

DevRet Hid_Inner_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input,
                            size_t inputLength, uint8_t* output, size_t* outputLength) {
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    _hidDevice* device = static_cast<_hidDevice*>(handle);
    PathLock lock(device->lock);
    // When the path's lock cannot be taken nothing is sent or read.
    if (lock.result() != CommRet::OK) return DEVComm_CommUtilRetConvert(lock.result());

    const unsigned timeout = timeoutOf(context);
    // A NULL context is treated as mode 0 and gets no time-out.
    const uint32_t mode = context != nullptr ? context->mode : 0;

    if (mode == DEV_MODE_SEND) {
        if (input == nullptr) return DevRet::ARGUMENTBAD;
        return writeClaimingOnce(device, input, inputLength, timeout);
    }
    if (mode == DEV_MODE_RECEIVE) {
        if (output == nullptr || outputLength == nullptr) return DevRet::ARGUMENTBAD;
        // The caller's capacity is the requested size; Hid_Inner_sendcmd_in cuts it to the reply
        // buffer.
        DevRet r = Hid_Inner_sendcmd_in(device, *outputLength, timeout);
        if (r == DevRet::COMMUNICATE_FAIL) {
            claimOnDemand(device);
            r = Hid_Inner_sendcmd_in(device, *outputLength, timeout);
        }
        if (r != DevRet::OK) return r;
        return deliver(device, output, outputLength);
    }

    // Any other mode writes then reads. Only the write gets the claim-and-retry, so a claim needed
    // by the device has already been made before the read.
    if (input == nullptr || output == nullptr || outputLength == nullptr) return DevRet::ARGUMENTBAD;
    DevRet r = writeClaimingOnce(device, input, inputLength, timeout);
    if (r != DevRet::OK) return r;
    r = Hid_Inner_sendcmd_in(device, *outputLength, timeout);
    if (r != DevRet::OK) return r;
    return deliver(device, output, outputLength);
}

DevRet Hid_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input, size_t inputLength,
                      uint8_t* output, size_t* outputLength) {
    return Hid_Inner_SendCmd_Ex(handle, context, input, inputLength, output, outputLength);
}

// Each (suffix, send) pair from HID_NAMED_SEND_LISTS yields a separately named send function with
// the same body, forwarding to Hid_Inner_SendCmd_Ex.
#define HID_DEFINE_SEND(suffix, send)                                                                          \
    DevRet Hid_SendCmd_##send##_Ex(void* handle, const _deviceContext* context, const uint8_t* input,          \
                                   size_t inputLength, uint8_t* output, size_t* outputLength) {                \
        return Hid_Inner_SendCmd_Ex(handle, context, input, inputLength, output, outputLength);                \
    }
HID_NAMED_SEND_LISTS(HID_DEFINE_SEND)
#undef HID_DEFINE_SEND

// ---------------------------------------------------------------------------
// Connect and disconnect

_hidDevice::~_hidDevice() {
    // Release is tried only when a handle was opened; a device that failed before the handle was
    // moved in has nothing to release.
    if (handle) {
        // The release fails harmlessly when the interface was never claimed;
        // a detached kernel driver is given back either way.
        Hid_Inner_release_interface(handle.get(), interfaceNumber, &detachedDriver);
    }
    // The handle is closed before the context is dropped, and the lock is destroyed last.
    handle.reset();
    context.reset();
    if (lock != nullptr) CommUtil_Mutex_Destroy(lock);
}

DevRet Hid_Connect_Ex(const char* path, const _deviceContext* context, void** handleOut) {
    (void)context;
    // The context is not used to connect; only the path selects the device.
    if (path == nullptr || path[0] == '\0' || handleOut == nullptr) return DevRet::ARGUMENTBAD;
    DevLibusb_Listing listing;
    // The listing holds the libusb context and device list that the handle is opened from.
    DevRet r = DevLibusb_ListDevices(listing, mapped);
    if (r != DevRet::OK) return r;

    DevLibusb_Handle handle;
    Hid_PathMatch match;
    // The first device whose path compares equal and has both endpoints is opened; the comparison
    // fills match for it.
    r = DevLibusb_OpenFirst(
        listing, [&](libusb_device* candidate) { return Hid_Inner_ComparePath(candidate, path, &match) == DevRet::OK; },
        mapped, handle, nullptr);
    if (r != DevRet::OK) return r;

    std::unique_ptr<_hidDevice> device(new (std::nothrow) _hidDevice);
    if (!device) return DevRet::HOST_MEMORY;
    device->reply.reset(new (std::nothrow) uint8_t[HID_REPLY_BUFFER_SIZE]);
    // Both allocations come before anything moves into the device, so these returns leave the
    // handle and listing with their local owners.
    if (!device->reply) return DevRet::HOST_MEMORY;
    // The handle is closed before the context is exited, whatever happens
    // from here on.
    device->context = DevLibusb_TakeContext(listing);
    device->handle = std::move(handle);
    device->vendorId = match.vendorId;
    device->productId = match.productId;
    // A path longer than the field is cut to fit and always ends with a zero byte.
    std::snprintf(device->path, sizeof device->path, "%s", path);
    device->interfaceNumber = match.interfaceNumber;
    device->inEndpoint = match.inEndpoint;
    device->outEndpoint = match.outEndpoint;
    device->detachedDriver = HID_NO_DETACHED_DRIVER;

    // The connection waits HID_CONNECT_SETTLE_MS after opening; a failed sleep aborts the connect
    // and the device's destructor releases what it owns.
    const CommRet slept = CommUtil_Sleep(HID_CONNECT_SETTLE_MS);
    if (slept != CommRet::OK) return DEVComm_CommUtilRetConvert(slept);

    // The lock name depends only on the path, so every connection to the same path asks for the
    // same lock.
    const std::string lockName = std::string(HID_LOCK_PREFIX) + device->path;
    const CommRet made = CommUtil_Mutex_Init(lockName.c_str(), &device->lock);
    if (made != CommRet::OK) {
        // Clearing the field keeps the destructor from destroying a lock that was never made.
        device->lock = nullptr;
        return DEVComm_CommUtilRetConvert(made);
    }

    *handleOut = device.release();
    return DevRet::OK;
}

DevRet Hid_DisConnect_Ex(void* handle, const _deviceContext* context) {
    (void)context;
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    // Disconnect always reports OK: release failures inside the destructor are not returned, so
    // DeviceIo_DisConnect_Ex always frees a HID handle.
    delete static_cast<_hidDevice*>(handle);
    return DevRet::OK;
}

DevRet Hid_Reset_Ex(void* handle, const _deviceContext* context, uint8_t* output, size_t* outputLength) {
    (void)handle;
    (void)context;
    (void)output;
    (void)outputLength;
    // Reset does nothing and succeeds, leaving output and its length untouched.
    return DevRet::OK;
}

// ---------------------------------------------------------------------------
// The enumerators and function lists of the device types

namespace {

// Lists the devices of the row that serves a function list.
DevRet enumerateRow(const char* listName, char* buffer, size_t* bufferLength, size_t* count) {
    std::vector<uint16_t> vendorIds;
    std::vector<uint16_t> productIds;
    // The pairs come from the row whose listName equals the given name; no such row gives
    // DEV_FUNC_INVALID.
    if (!DevLibusb_RowPairs(listName, vendorIds, productIds)) return DevRet::DEV_FUNC_INVALID;
    return Hid_Inner_EnumDevice_Ex(vendorIds.data(), productIds.data(), vendorIds.size(), buffer, bufferLength,
                                   count);
}

}  // namespace

// The stringised list name "g_Hid_" suffix "_FuncList" must equal the row's listName in
// DevTypeTable, or the enumerator finds no ids.
#define HID_DEFINE_ENUMERATOR(suffix)                                                                          \
    DevRet Hid_EnumDevice_##suffix##_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count) {    \
        (void)filter;                                                                                          \
        return enumerateRow("g_Hid_" #suffix "_FuncList", buffer, bufferLength, count);                        \
    }

#define HID_DEFINE_PLAIN_LIST(suffix)                                                                          \
    HID_DEFINE_ENUMERATOR(suffix)                                                                              \
    const DevFuncList g_Hid_##suffix##_FuncList = {Hid_EnumDevice_##suffix##_Ex, Hid_Connect_Ex,               \
                                                   Hid_DisConnect_Ex, Hid_SendCmd_Ex, Hid_Reset_Ex};
// Each plain list uses the common Hid_SendCmd_Ex; the named lists below use their own send
// functions.
HID_PLAIN_SEND_LISTS(HID_DEFINE_PLAIN_LIST)
#undef HID_DEFINE_PLAIN_LIST

#define HID_DEFINE_NAMED_LIST(suffix, send)                                                                    \
    HID_DEFINE_ENUMERATOR(suffix)                                                                              \
    const DevFuncList g_Hid_##suffix##_FuncList = {Hid_EnumDevice_##suffix##_Ex, Hid_Connect_Ex,               \
                                                   Hid_DisConnect_Ex, Hid_SendCmd_##send##_Ex, Hid_Reset_Ex};
HID_NAMED_SEND_LISTS(HID_DEFINE_NAMED_LIST)
#undef HID_DEFINE_NAMED_LIST
#undef HID_DEFINE_ENUMERATOR
