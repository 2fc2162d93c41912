/*
 * Carries SCSI commands to USB mass-storage devices over libusb using the Bulk-Only transport.
 * Enumeration lists the first Bulk-Only interface setting of each device whose vendor/product pair
 * a model check accepts. Connect reopens the device whose path matches, records its interface and
 * its first bulk IN and OUT endpoints, waits a settle time and creates the named lock. Each send,
 * under that lock, takes a fresh tag and sends a command block wrapper on the OUT endpoint. It
 * then moves any data and reads the status wrapper back on the IN endpoint, checking its signature
 * and tag. A busy interface is claimed from its kernel driver on demand, and the destructor run by
 * disconnect gives the detached driver back.
 */
#include "MassStorage_libusb.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "CommMutexWrapper.h"
#include "CommTime.h"
#include "DeviceIo.h"

// ---------------------------------------------------------------------------
// libusb results

namespace {

// Pairs libusb results with transport codes. Device loss, not-found, overflow and pipe errors all
// collapse to UNKOWN, and an interrupted transfer counts as a line fault like LIBUSB_ERROR_IO.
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
    {LIBUSB_ERROR_INTERRUPTED, DevRet::COMMUNICATE_FAIL},
    {LIBUSB_ERROR_NO_MEM, DevRet::HOST_MEMORY},
    {LIBUSB_ERROR_NOT_SUPPORTED, DevRet::CALL_NOT_SUPPORTED},
};

}  // namespace

// The one mapping used across this file, also handed to the shared libusb helpers as their result
// converter.
DevRet MassStorage_Inner_Ret_Libusb2DeviceIo(int libusbResult) {
    return DevLibusb_MapResult(kLibusbToDeviceIo, libusbResult);
}

namespace {

DevRet mapped(int libusbResult) { return MassStorage_Inner_Ret_Libusb2DeviceIo(libusbResult); }

// Accepts a mass-storage setting whose subclass is RBC or SCSI transparent and whose protocol is
// Bulk-Only. Other mass-storage protocols are passed over by both enumeration and path matching.
bool isBulkOnly(const libusb_interface_descriptor& s) {
    return s.bInterfaceClass == MSLIBUSB_CLASS_MASS_STORAGE &&
           (s.bInterfaceSubClass == MSLIBUSB_SUBCLASS_RBC || s.bInterfaceSubClass == MSLIBUSB_SUBCLASS_SCSI) &&
           s.bInterfaceProtocol == MSLIBUSB_PROTOCOL_BULK_ONLY;
}


// Writes v little-endian, as the wrappers' multi-byte fields require: 7 becomes 07 00 00 00.
void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads four little-endian bytes: 01 02 03 04 gives 0x04030201.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// How one bulk transfer ended, after any halts were cleared.
struct TransferEnd {
    // The last attempt's libusb result. LIBUSB_ERROR_PIPE here means the halt outlasted the
    // allowed clears.
    int result = LIBUSB_SUCCESS;
    // Bytes moved by the last attempt only, not summed over retries.
    int transferred = 0;
    bool busy = false;            // an I/O failure on an interface a driver holds
};

// One bulk transfer; a halted endpoint is cleared and the transfer made
// again, at most MSLIBUSB_CLEAR_HALT_MAX times.
TransferEnd bulkTransfer(libusb_device_handle* handle, uint8_t endpoint, uint8_t* data, size_t length,
                         unsigned timeout) {
    TransferEnd end;
    // libusb counts the length in an int, so a larger request is cut to INT_MAX bytes and the
    // shortfall shows in transferred.
    const int n = static_cast<int>(std::min<size_t>(length, INT_MAX));
    for (int clears = 0;; ++clears) {
        // errno is read right after a failed transfer to tell a busy
        // interface apart from a line fault; start from a clean slate.
        errno = 0;
        end.transferred = 0;
        end.result = libusb_bulk_transfer(handle, endpoint, data, n, &end.transferred, timeout);
        // busy is set only on an I/O error, which returns at once, so it never carries over into a
        // later attempt.
        if (end.result == LIBUSB_ERROR_IO && errno == EBUSY) end.busy = true;
        if (end.result != LIBUSB_ERROR_PIPE) return end;
        // Counting clears from 0, the transfer runs at most MSLIBUSB_CLEAR_HALT_MAX + 1 times,
        // with one clear between attempts. The clear's own result is not read; the next attempt
        // shows whether it worked.
        if (clears == MSLIBUSB_CLEAR_HALT_MAX) return end;
        libusb_clear_halt(handle, endpoint);
    }
}

// The code of a failed data-phase transfer (an endpoint still halted after
// the last clear allowed maps to UNKOWN).
DevRet dataPhaseCode(const TransferEnd& end) {
    // A busy interface takes precedence over what the I/O error alone would map to,
    // COMMUNICATE_FAIL.
    if (end.busy) return DevRet::DEV_BUSY;
    return mapped(end.result);
}

// The status wrapper's verdict on the command with `tag`.
DevRet judgeStatus(const uint8_t* csw, uint32_t tag) {
    // A wrong signature, or a tag other than the command's, means these bytes are not this
    // command's status, whatever the status byte says. The residue field at offset 8 is not read.
    if (le32(csw) != MSLIBUSB_CSW_SIGNATURE || le32(csw + 4) != tag) return DevRet::RECEIVE_DATA_INVALID;
    // Status byte: 0 passed, 1 the command failed, and any other value is treated as a phase
    // error.
    switch (csw[12]) {
        case 0:
            return DevRet::OK;
        case 1:
            return DevRet::COMMAND_INVALID;
        default:  // phase error
            return DevRet::COMMUNICATE_FAIL;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Device checks and enumeration

namespace {

struct IdPair {
    uint16_t vendorId;
    uint16_t productId;
};

// The first exact vendor and product match gives OK, no match gives UNKOWN, and a null descriptor
// gives ARGUMENTBAD.
template <size_t N>
DevRet checkPairs(const libusb_device_descriptor* descriptor, const IdPair (&pairs)[N]) {
    if (descriptor == nullptr) return DevRet::ARGUMENTBAD;
    for (const IdPair& p : pairs) {
        if (descriptor->idVendor == p.vendorId && descriptor->idProduct == p.productId) return DevRet::OK;
    }
    return DevRet::UNKOWN;
}

}  // namespace

DevRet MassStorage_Inner_IsValidDevice_Libusb(const libusb_device_descriptor* descriptor) {
    // The generic model accepts exactly one vendor/product pair.
    static constexpr IdPair kPairs[] = {{0x7c1e, 0x0501}};
    return checkPairs(descriptor, kPairs);
}

// The filter is passed on but never read.
DevRet MassStorage_EnumDevice_Ex_Libusb(void* filter, char* buffer, size_t* bufferLength, size_t* count) {
    return MassStorage_Inner_EnumDevice_Ex_Libusb(MassStorage_Inner_IsValidDevice_Libusb, filter, buffer,
                                                  bufferLength, count);
}

// Produces, for each entry of the MSLIBUSB_MODELS list, a check over that model's pairs (named by
// C) and an enumerator (named by E) bound to that check. Adding a model therefore means adding one
// list entry.
#define MSLIBUSB_DEFINE_MODEL(E, C, ...)                                                                       \
    DevRet MassStorage_Inner_IsValidDevice_##C##_Libusb(const libusb_device_descriptor* descriptor) {          \
        static constexpr IdPair kPairs[] = {__VA_ARGS__};                                                      \
        return checkPairs(descriptor, kPairs);                                                                 \
    }                                                                                                          \
    DevRet MassStorage_EnumDevice_##E##_Ex_Libusb(void* filter, char* buffer, size_t* bufferLength,            \
                                                  size_t* count) {                                             \
        return MassStorage_Inner_EnumDevice_Ex_Libusb(MassStorage_Inner_IsValidDevice_##C##_Libusb, filter,    \
                                                      buffer, bufferLength, count);                            \
    }
MSLIBUSB_MODELS(MSLIBUSB_DEFINE_MODEL)
#undef MSLIBUSB_DEFINE_MODEL

DevRet MassStorage_Inner_EnumDevice_Ex_Libusb(MassStorage_DeviceCheck_Libusb check, void* filter, char* buffer,
                                              size_t* bufferLength, size_t* count) {
    (void)filter;
    // Only the length and count pointers are checked here; buffer is left to DevLibusb_EnumPaths.
    if (bufferLength == nullptr || count == nullptr) return DevRet::ARGUMENTBAD;
    // The first Bulk-Only setting of each device the check accepts.
    DevLibusb_EnumRules rules{nullptr, nullptr, 0, nullptr, MSLIBUSB_CLASS_MASS_STORAGE, mapped};
    // The check filters on the device descriptor and the setting test on each interface setting.
    // Both must pass for a path to be listed.
    rules.checkDevice = check;
    rules.acceptsSetting = isBulkOnly;
    return DevLibusb_EnumPaths(rules, buffer, bufferLength, count);
}

DevRet MassStorage_Inner_ComparePath_Libusb(libusb_device* device, const char* path,
                                            MassStorage_PathMatch_Libusb* matchOut) {
    // An empty path can name no device, so it fails before any descriptor is read.
    if (device == nullptr || path == nullptr || path[0] == '\0') return DevRet::ARGUMENTBAD;
    libusb_device_descriptor descriptor{};
    const int d = libusb_get_device_descriptor(device, &descriptor);
    if (d != LIBUSB_SUCCESS) return mapped(d);
    DevLibusb_Config config;
    const DevRet r = DevLibusb_ReadConfig(device, config, mapped);
    if (r != DevRet::OK) return r;

    // Finds the Bulk-Only setting whose path equals path. When this device has none, the result is
    // ENUM_FAIL, which lets connect's predicate simply move on to the next device.
    const libusb_interface_descriptor* setting = DevLibusb_SettingOfPath(device, *config, isBulkOnly, path);
    if (setting == nullptr) return DevRet::ENUM_FAIL;

    MassStorage_PathMatch_Libusb match;
    // Keeps the first bulk IN and the first bulk OUT endpoint of the setting. Address 0 marks "not
    // found yet", which works because endpoint 0 is the control pipe and never bulk.
    for (int e = 0; e < setting->bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = setting->endpoint[e];
        if (!DevLibusb_IsBulk(ep)) continue;
        if (DevLibusb_IsIn(ep.bEndpointAddress)) {
            if (match.inEndpoint == 0) match.inEndpoint = ep.bEndpointAddress;
        } else if (match.outEndpoint == 0) {
            match.outEndpoint = ep.bEndpointAddress;
        }
    }
    // A setting that lacks either direction cannot carry the Bulk-Only protocol, so the device is
    // refused.
    if (match.inEndpoint == 0 || match.outEndpoint == 0) return DevRet::ENUM_FAIL;
    match.vendorId = descriptor.idVendor;
    match.productId = descriptor.idProduct;
    match.interfaceNumber = setting->bInterfaceNumber;
    // matchOut is optional: a caller that only asks whether the path matches may pass null.
    if (matchOut != nullptr) *matchOut = match;
    return DevRet::OK;
}

// ---------------------------------------------------------------------------
// Connect and disconnect

_massStorageLibusbDevice::~_massStorageLibusbDevice() {
    if (handle) {
        // Fails harmlessly when the interface was never claimed; a detached
        // kernel driver gets its interface back either way.
        DevLibusb_ReleaseInterface(handle.get(), interfaceNumber, MSLIBUSB_NO_DETACHED_DRIVER, &detachedDriver);
    }
    handle.reset();
    context.reset();
    // lock is null whenever connect stopped before or at CommUtil_Mutex_Init, so only a lock that
    // was created is destroyed.
    if (lock != nullptr) CommUtil_Mutex_Destroy(lock);
}

DevRet MassStorage_Connect_Ex_Libusb(const char* path, const _deviceContext* context, void** handleOut) {
    (void)context;
    // All argument checks run before any libusb work, so a bad call leaves no context or handle
    // open.
    if (path == nullptr || path[0] == '\0' || handleOut == nullptr) return DevRet::ARGUMENTBAD;
    // The path must fit device->path with its terminating NUL. A path of DEV_PATH_SIZE characters
    // or more is refused rather than cut.
    if (std::strlen(path) >= DEV_PATH_SIZE) return DevRet::DEVNAME_TOO_LONG;
    DevLibusb_Listing listing;
    DevRet r = DevLibusb_ListDevices(listing, mapped);
    if (r != DevRet::OK) return r;

    DevLibusb_Handle handle;
    MassStorage_PathMatch_Libusb match;
    // Opens the first listed device whose Bulk-Only setting has this path. match is written only
    // when ComparePath succeeds, so it describes an accepted candidate.
    r = DevLibusb_OpenFirst(
        listing,
        [&](libusb_device* candidate) {
            return MassStorage_Inner_ComparePath_Libusb(candidate, path, &match) == DevRet::OK;
        },
        mapped, handle, nullptr);
    if (r != DevRet::OK) return r;

    // From here the unique_ptr owns the record, so every early return below destroys it together
    // with the handle and context it has taken over.
    std::unique_ptr<_massStorageLibusbDevice> device(new (std::nothrow) _massStorageLibusbDevice);
    if (!device) return DevRet::HOST_MEMORY;
    // The handle is closed before the context is exited, whatever happens
    // from here on.
    device->context = DevLibusb_TakeContext(listing);
    device->handle = std::move(handle);
    std::snprintf(device->path, sizeof device->path, "%s", path);
    device->vendorId = match.vendorId;
    device->productId = match.productId;
    device->interfaceNumber = match.interfaceNumber;
    device->inEndpoint = match.inEndpoint;
    device->outEndpoint = match.outEndpoint;
    // No driver has been detached yet; claimOnDemand records one if a send has to take the
    // interface.
    device->detachedDriver = MSLIBUSB_NO_DETACHED_DRIVER;
    device->defaultLun = 0;
    // Tags start at 1 and rise by one for each command.
    device->tag = 1;

    // The settle sleep runs before the lock exists. A failed sleep still frees everything through
    // the unique_ptr.
    const CommRet slept = CommUtil_Sleep(MSLIBUSB_CONNECT_SETTLE_MS);
    if (slept != CommRet::OK) return DEVComm_CommUtilRetConvert(slept);

    char lockName[MSLIBUSB_LOCK_NAME_SIZE];
    std::snprintf(lockName, sizeof lockName, "%s%s", MSLIBUSB_LOCK_PREFIX, device->path);
    const CommRet made = CommUtil_Mutex_Init(lockName, &device->lock);
    if (made != CommRet::OK) {
        // Cleared so the destructor does not destroy a lock that was never made.
        device->lock = nullptr;
        return DEVComm_CommUtilRetConvert(made);
    }
    *handleOut = device.release();
    return DevRet::OK;
}

DevRet MassStorage_DisConnect_Ex_Libusb(void* handle, const _deviceContext* context) {
    (void)context;
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    // Deleting runs the destructor, which gives the interface back to any detached kernel driver.
    // No lock is taken, so nothing here waits for a send still running on the same handle.
    delete static_cast<_massStorageLibusbDevice*>(handle);
    return DevRet::OK;
}

DevRet MassStorage_Reset_Ex_Libusb(void* handle, const _deviceContext* context, uint8_t* output,
                                   size_t* outputLength) {
    (void)handle;
    (void)context;
    (void)output;
    (void)outputLength;
    // No Bulk-Only reset is issued: the call succeeds without touching the device or output.
    return DevRet::OK;
}

// ---------------------------------------------------------------------------
// One command

DevRet MassStorage_Inner_SendCommand_Libusb(libusb_device_handle* handle, uint8_t outEndpoint, uint8_t lun,
                                            const uint8_t* cdb, uint8_t cdbLength, uint8_t flags,
                                            uint32_t dataLength, uint32_t tag, unsigned timeout) {
    // The endpoint must be an OUT address and the CDB must be 1 to MSLIBUSB_CDB_MAX bytes;
    // otherwise the call fails before a byte is sent.
    if (handle == nullptr || cdb == nullptr || DevLibusb_IsIn(outEndpoint) || cdbLength < 1 ||
        cdbLength > MSLIBUSB_CDB_MAX) {
        return DevRet::ARGUMENTBAD;
    }
    // Zero-filled, so the CDB field beyond cdbLength is padded with zeros.
    uint8_t cbw[MSLIBUSB_CBW_SIZE] = {};
    // The command block wrapper holds the signature, the tag, the expected data length, the
    // direction flags, the LUN and the CDB length, with the CDB from offset 15. For tag 7, 512
    // bytes and a 10-byte CDB, bytes 4-7 are 07 00 00 00, bytes 8-11 are 00 02 00 00, and byte 14
    // is 10.
    putLe32(cbw, MSLIBUSB_CBW_SIGNATURE);
    putLe32(cbw + 4, tag);
    putLe32(cbw + 8, dataLength);
    cbw[12] = flags;
    cbw[13] = lun;
    cbw[14] = cdbLength;
    std::memcpy(cbw + 15, cdb, cdbLength);

    const TransferEnd end = bulkTransfer(handle, outEndpoint, cbw, sizeof cbw, timeout);
    if (end.result == LIBUSB_SUCCESS) return DevRet::OK;
    if (end.busy) return DevRet::DEV_BUSY;
    // A halt that outlasted the clears, and any other non-busy error, is reported as UNKOWN rather
    // than mapped.
    return DevRet::UNKOWN;
}

DevRet MassStorage_Inner_GetStatus_Libusb(libusb_device_handle* handle, uint8_t inEndpoint, uint32_t tag,
                                          unsigned timeout) {
    // The status wrapper always arrives on an IN endpoint.
    if (handle == nullptr || !DevLibusb_IsIn(inEndpoint)) return DevRet::ARGUMENTBAD;
    uint8_t csw[MSLIBUSB_CSW_SIZE] = {};
    const TransferEnd end = bulkTransfer(handle, inEndpoint, csw, sizeof csw, timeout);
    // Any failure other than a busy interface, a persistent halt included, is COMMUNICATE_FAIL
    // here.
    if (end.result != LIBUSB_SUCCESS) return end.busy ? DevRet::DEV_BUSY : DevRet::COMMUNICATE_FAIL;
    // A status read of the wrong size is rejected before its signature and tag are examined.
    if (end.transferred != static_cast<int>(MSLIBUSB_CSW_SIZE)) return DevRet::RECEIVE_DATA_INVALID;
    return judgeStatus(csw, tag);
}

namespace {

// Takes the interface from whatever kernel driver holds it. A driver
// detached by an earlier claim stays recorded until the disconnect gives it
// back; the claim's own result does not count, the resent block tells.
void claimOnDemand(_massStorageLibusbDevice* device) {
    // Starts at the "none" marker, so a claim that detached nothing leaves an earlier record in
    // place.
    uint8_t detached = MSLIBUSB_NO_DETACHED_DRIVER;
    DevLibusb_ClaimInterface(device->handle.get(), device->interfaceNumber, MSLIBUSB_NO_DETACHED_DRIVER, &detached);
    if (detached != MSLIBUSB_NO_DETACHED_DRIVER) device->detachedDriver = detached;
}

// The command block, sent once more with the same tag after a claim when the
// interface was busy.
DevRet sendCommandBlock(_massStorageLibusbDevice* device, uint8_t lun, const uint8_t* cdb, uint8_t cdbLength,
                        uint8_t flags, uint32_t dataLength, uint32_t tag, unsigned timeout) {
    DevRet r = MassStorage_Inner_SendCommand_Libusb(device->handle.get(), device->outEndpoint, lun, cdb, cdbLength,
                                                    flags, dataLength, tag, timeout);
    // Only DEV_BUSY triggers the claim and the single retry, and the retry carries the same tag
    // because it is the same command.
    if (r == DevRet::DEV_BUSY) {
        claimOnDemand(device);
        r = MassStorage_Inner_SendCommand_Libusb(device->handle.get(), device->outEndpoint, lun, cdb, cdbLength,
                                                 flags, dataLength, tag, timeout);
    }
    return r;
}

// Post-increment: this command gets the current value and the next one gets one more. Past
// 0xFFFFFFFF the unsigned counter wraps to 0.
uint32_t takeTag(_massStorageLibusbDevice* device) { return device->tag++; }

}  // namespace

DevRet MassStorage_Inner_WriteOutputReport_Libusb(_massStorageLibusbDevice* device, uint8_t lun,
                                                  const uint8_t* input, size_t inputLength, unsigned timeout) {
    // inputLength must cover the length byte and the whole CDB; what follows is the data. For
    // input {6, six CDB bytes, ten data bytes}, inputLength 17 gives cdbLength 6 and dataLength
    // 10.
    if (device == nullptr || !device->handle || input == nullptr || inputLength < 1 ||
        inputLength < static_cast<size_t>(input[0]) + 1) {
        return DevRet::ARGUMENTBAD;
    }
    const uint8_t cdbLength = input[0];
    const size_t dataLength = inputLength - 1 - cdbLength;
    // The data phase's length travels in a 32-bit field.
    if (dataLength > UINT32_MAX) return DevRet::ARGUMENTBAD;
    // The tag is taken before SendCommand_Libusb checks the CDB length, so a rejected length still
    // consumes one.
    const uint32_t tag = takeTag(device);

    // libusb takes a mutable buffer for an OUT transfer.
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[inputLength]);
    if (!scratch) return DevRet::HOST_MEMORY;
    std::memcpy(scratch.get(), input, inputLength);

    // The CDB is read from the copy, just after the length byte. The wrapper announces the data
    // length with the OUT flag.
    DevRet r = sendCommandBlock(device, lun, scratch.get() + 1, cdbLength, MSLIBUSB_CBW_FLAG_OUT,
                                static_cast<uint32_t>(dataLength), tag, timeout);
    if (r != DevRet::OK) return r;

    // With no data, the status read follows the command block directly.
    if (dataLength != 0) {
        const TransferEnd end =
            bulkTransfer(device->handle.get(), device->outEndpoint, scratch.get() + 1 + cdbLength, dataLength, timeout);
        if (end.result != LIBUSB_SUCCESS) return dataPhaseCode(end);
    }
    // The status must echo this command's tag.
    return MassStorage_Inner_GetStatus_Libusb(device->handle.get(), device->inEndpoint, tag, timeout);
}

DevRet MassStorage_Inner_ReadInputReport_Libusb(_massStorageLibusbDevice* device, uint8_t lun,
                                                const uint8_t* input, size_t inputLength, uint8_t* output,
                                                size_t* outputLength, unsigned timeout) {
    // In read mode the input is exactly the length byte and the CDB, with no trailing data.
    if (device == nullptr || !device->handle || input == nullptr || inputLength < 1 ||
        inputLength != static_cast<size_t>(input[0]) + 1 || output == nullptr || outputLength == nullptr) {
        return DevRet::ARGUMENTBAD;
    }
    // The caller's *outputLength is both the buffer's capacity and the exact length asked of the
    // device.
    const size_t expected = *outputLength;
    // The data must fit the callers' reply buffers; a larger request never
    // reaches the device.
    if (expected > MSLIBUSB_READ_MAX) return DevRet::ARGUMENTBAD;
    const uint8_t cdbLength = input[0];
    const uint32_t tag = takeTag(device);

    DevRet r = sendCommandBlock(device, lun, input + 1, cdbLength, MSLIBUSB_CBW_FLAG_IN,
                                static_cast<uint32_t>(expected), tag, timeout);
    if (r != DevRet::OK) return r;

    // Data and status wrapper are read into one buffer. When 512 bytes are asked for, the wrapper
    // is expected at offset 512, right after the data.
    const size_t total = expected + MSLIBUSB_CSW_SIZE;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[total]);
    if (!buffer) return DevRet::HOST_MEMORY;
    // The tick count taken here bounds the whole loop, not each transfer.
    const uint64_t start = CommUtil_GetTickCount();

    size_t got = 0;
    size_t emptyReads = 0;
    while (got < total) {
        const TransferEnd end = bulkTransfer(device->handle.get(), device->inEndpoint, buffer.get() + got,
                                             total - got, timeout);
        if (end.result != LIBUSB_SUCCESS) return dataPhaseCode(end);
        // A negative count from libusb is treated as 0.
        const size_t n = static_cast<size_t>(std::max(end.transferred, 0));
        got += n;
        if (got >= total) break;
        // The elapsed time bounds the read, and so does the number of reads
        // that bring nothing: under a time-out of 0, where each transfer may
        // wait without limit, that number is the only bound.
        if (timeout != 0 && CommUtil_GetTickCount() - start > timeout) return DevRet::TIMEOUT;
        if (n == 0 && ++emptyReads > MSLIBUSB_EMPTY_READS_MAX) return DevRet::TIMEOUT;
    }

    // The data are copied out only after the status passes. On any failure output is not written
    // and *outputLength keeps its value.
    r = judgeStatus(buffer.get() + expected, tag);
    if (r != DevRet::OK) return r;
    if (expected != 0) std::memcpy(output, buffer.get(), expected);
    *outputLength = expected;
    return DevRet::OK;
}

DevRet MassStorage_SendCmd_Ex_Libusb(void* handle, const _deviceContext* context, const uint8_t* input,
                                     size_t inputLength, uint8_t* output, size_t* outputLength) {
    // All four pointers are required in both modes, although send mode writes nothing to output.
    if (handle == nullptr || input == nullptr || output == nullptr || outputLength == nullptr) {
        return DevRet::ARGUMENTBAD;
    }
    _massStorageLibusbDevice* device = static_cast<_massStorageLibusbDevice*>(handle);
    // The whole command (wrapper, data, status) runs under the path's lock.
    CommMutexGuard lock(device->lock);
    // A null lock reports ARGUMENT_BAD and a lock that could not be taken reports MUTEX_LOCK, both
    // through the CommUtil conversion.
    if (!lock.locked()) {
        return DEVComm_CommUtilRetConvert(device->lock == nullptr ? CommRet::ARGUMENT_BAD : CommRet::MUTEX_LOCK);
    }
    // A missing context is noticed only after the lock is held; the guard releases the lock on
    // return.
    if (context == nullptr) return DevRet::CALL_NOT_SUPPORTED;

    // With the flag set, context->timeoutMs is clamped to UINT_MAX because libusb takes an
    // unsigned int; without it the default applies. A flagged timeoutMs of 0 passes 0, which
    // libusb treats as no limit.
    const unsigned timeout = context->timeoutFlag != 0
                                 ? static_cast<unsigned>(std::min<uint64_t>(context->timeoutMs, UINT_MAX))
                                 : MSLIBUSB_DEFAULT_TIMEOUT_MS;
    // When the context's flag is set, its logical unit, cast to 8 bits, replaces the LUN 0 set at
    // connect.
    const uint8_t lun =
        context->logicalUnitFlag != 0 ? static_cast<uint8_t>(context->logicalUnit) : device->defaultLun;
    // Send mode writes the data that follow the CDB and receive mode reads into output; no mode
    // does both.
    switch (context->mode) {
        case DEV_MODE_SEND:
            return MassStorage_Inner_WriteOutputReport_Libusb(device, lun, input, inputLength, timeout);
        case DEV_MODE_RECEIVE:
            return MassStorage_Inner_ReadInputReport_Libusb(device, lun, input, inputLength, output, outputLength,
                                                            timeout);
        default:
            return DevRet::CALL_NOT_SUPPORTED;
    }
}

// The disk loader's function table, whose enumeration, connect, disconnect, send and reset all go
// through libusb.
const DevFuncList g_MassFPDiskLoader_FuncList = {MassStorage_EnumDevice_FPDiskLoader_Ex_Libusb,
                                                 MassStorage_Connect_Ex_Libusb, MassStorage_DisConnect_Ex_Libusb,
                                                 MassStorage_SendCmd_Ex_Libusb, MassStorage_Reset_Ex_Libusb};
