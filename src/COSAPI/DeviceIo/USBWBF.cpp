/*
 * Carries commands to USB devices over libusb: it lists the devices whose VID:PID pairs a
 * device-type row names and that have a vendor-class interface, matches a path to that interface's
 * bulk endpoints and its optional 0x83 interrupt endpoint, and opens one connection object per
 * connect. Each connection owns its libusb context, device list and handle, and shares two
 * recursive locks (writes, reads) with every other connection to the same path through a weakly
 * held lock table. Transfers hold m_handleLifetime shared; closing, reopening and the idle monitor
 * take it alone. A failed line is claimed again or closed and reopened, and a handle the monitor
 * closed for idleness is reopened by the next command.
 */
#include "USBWBF.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "CommTime.h"
#include "DevTypeTable.h"
#include "alg_ossl.h"

// ---------------------------------------------------------------------------
// libusb results

namespace {

// Looked up by DevLibusb_MapResult, so that the shared libusb helpers report in this transport's
// return codes.
constexpr DevLibusb_ResultRow kLibusbToDeviceIo[] = {
    {LIBUSB_SUCCESS, DevRet::OK},
    {LIBUSB_ERROR_IO, DevRet::COMMUNICATE_FAIL},
    {LIBUSB_ERROR_INVALID_PARAM, DevRet::ARGUMENTBAD},
    {LIBUSB_ERROR_ACCESS, DevRet::PERMISSION_INVALID},
    // A device that left, a pipe that broke and an interrupted transfer all
    // count as a failed line: they make a read close and reopen the handle.
    {LIBUSB_ERROR_NO_DEVICE, DevRet::COMMUNICATE_FAIL},
    {LIBUSB_ERROR_NOT_FOUND, DevRet::COMMUNICATE_FAIL},
    {LIBUSB_ERROR_BUSY, DevRet::DEV_BUSY},
    {LIBUSB_ERROR_TIMEOUT, DevRet::TIMEOUT},
    {LIBUSB_ERROR_OVERFLOW, DevRet::UNKOWN},
    {LIBUSB_ERROR_PIPE, DevRet::COMMUNICATE_FAIL},
    {LIBUSB_ERROR_INTERRUPTED, DevRet::COMMUNICATE_FAIL},
    {LIBUSB_ERROR_NO_MEM, DevRet::HOST_MEMORY},
    {LIBUSB_ERROR_NOT_SUPPORTED, DevRet::CALL_NOT_SUPPORTED},
};

}  // namespace

// Offered on its own so that tests and the helpers' callbacks use the same mapping.
DevRet USBWBF_Inner_Ret_Libusb2DeviceIo(int libusbResult) {
    return DevLibusb_MapResult(kLibusbToDeviceIo, libusbResult);
}

namespace {

// The short form handed as a callback to every DevLibusb helper of this file.
DevRet mapped(int libusbResult) { return USBWBF_Inner_Ret_Libusb2DeviceIo(libusbResult); }

// The USB vendor-specific interface class; enumeration and path matching accept only interfaces of
// this class.
constexpr uint8_t kVendorClass = 0xFF;

}  // namespace

// ---------------------------------------------------------------------------
// Enumeration and path matching

DevRet USBWBF_Inner_IsEWalletDevice(const libusb_device_descriptor* descriptor, const uint16_t* vendorIds,
                                    const uint16_t* productIds, size_t pairCount) {
    // OK when the descriptor's VID:PID is one of the pairs, UNKOWN otherwise: the predicate form
    // that DevLibusb_EnumRules takes.
    if (descriptor == nullptr || vendorIds == nullptr || productIds == nullptr) return DevRet::ARGUMENTBAD;
    return DevLibusb_HasPair(*descriptor, vendorIds, productIds, pairCount) ? DevRet::OK : DevRet::UNKOWN;
}

DevRet USBWBF_Inner_MakePath(libusb_device* device, uint8_t interfaceNumber, char* buffer, size_t* lengthInOut) {
    return DevLibusb_MakePath(device, interfaceNumber, buffer, lengthInOut);
}

DevRet USBWBF_Inner_EnumDevice_Ex(const uint16_t* vendorIds, const uint16_t* productIds,
                                  const uint32_t* deviceTypes, size_t pairCount, void* filter, char* buffer,
                                  size_t* bufferLength, size_t* count) {
    (void)deviceTypes;
    (void)filter;
    if (vendorIds == nullptr || productIds == nullptr || bufferLength == nullptr || count == nullptr) {
        return DevRet::ARGUMENTBAD;
    }
    // The rules combine the pairs, the VID:PID predicate, the interface class and the mapper;
    // deviceTypes and filter take no part.
    const DevLibusb_EnumRules rules{vendorIds, productIds, pairCount, USBWBF_Inner_IsEWalletDevice, kVendorClass,
                                    mapped};
    return DevLibusb_EnumPaths(rules, buffer, bufferLength, count);
}

// Endpoint sorting: interrupt endpoints count only at 0x83, other IN endpoints as bulk in, the
// rest as bulk out, the first of each kind winning. Endpoints 0x81 bulk, 0x02 bulk, 0x83 interrupt
// give bulkIn 0x81, bulkOut 0x02, interruptIn 0x83.
DevRet USBWBF_Inner_ComparePath(libusb_device* device, const char* path, USBWBF_PathMatch* matchOut) {
    libusb_device_descriptor descriptor{};
    DevLibusb_Config config;
    const libusb_interface_descriptor* setting = nullptr;
    const DevRet r = DevLibusb_PathSetting(device, path, kVendorClass, mapped, descriptor, config, setting);
    if (r != DevRet::OK) return r;
    USBWBF_PathMatch match;
    for (int e = 0; e < setting->bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = setting->endpoint[e];
        const bool interrupt = DevLibusb_IsInterrupt(ep);
        const bool in = DevLibusb_IsIn(ep.bEndpointAddress);
        if (interrupt) {
            // Events come only on 0x83; another interrupt endpoint is not used.
            if (ep.bEndpointAddress == USBWBF_INTERRUPT_ENDPOINT) match.interruptIn = ep.bEndpointAddress;
        } else if (in) {
            if (match.bulkIn == 0) match.bulkIn = ep.bEndpointAddress;
        } else if (match.bulkOut == 0) {
            match.bulkOut = ep.bEndpointAddress;
        }
    }
    match.vendorId = descriptor.idVendor;
    match.productId = descriptor.idProduct;
    match.interfaceNumber = setting->bInterfaceNumber;
    // Both bulk directions are needed; *matchOut is written only on success, so a NULL matchOut
    // just tests the path.
    if (match.bulkIn == 0 || match.bulkOut == 0) return DevRet::ENUM_FAIL;
    if (matchOut != nullptr) *matchOut = match;
    return DevRet::OK;
}

// ---------------------------------------------------------------------------
// The enumerators of the device types

namespace {

// Lists the devices of a row: its id ranges become the VID:PID pairs of the
// enumeration.
DevRet enumerateRow(const char* listName, void* filter, char* buffer, size_t* bufferLength, size_t* count) {
    // DevLibusb_RowPairs turns the row's id ranges into parallel VID and PID vectors; a row it
    // cannot expand gives DEV_FUNC_INVALID.
    std::vector<uint16_t> vendorIds;
    std::vector<uint16_t> productIds;
    if (!DevLibusb_RowPairs(listName, vendorIds, productIds)) return DevRet::DEV_FUNC_INVALID;
    return USBWBF_Inner_EnumDevice_Ex(vendorIds.data(), productIds.data(), nullptr, vendorIds.size(), filter,
                                      buffer, bufferLength, count);
}

}  // namespace

DevRet USBWBF_EnumDevice_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count) {
    // The base list names its own row; the suffixed lists below differ only in the row they
    // enumerate.
    return enumerateRow("g_USBWBF_FuncList", filter, buffer, bufferLength, count);
}

// Connect, disconnect, send and reset are the same for every list; only enumeration depends on the
// row.
const DevFuncList g_USBWBF_FuncList = {USBWBF_EnumDevice_Ex, USBWBF_Connect_Ex, USBWBF_DisConnect_Ex,
                                       USBWBF_SendCmd_Ex, USBWBF_Reset_Ex};

// For a suffix X this defines USBWBF_EnumDevice_X_Ex, which enumerates the row
// "g_USBWBF_X_FuncList", and that list itself.
#define USBWBF_DEFINE_LIST(suffix)                                                                             \
    DevRet USBWBF_EnumDevice_##suffix##_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count) { \
        return enumerateRow("g_USBWBF_" #suffix "_FuncList", filter, buffer, bufferLength, count);             \
    }                                                                                                          \
    const DevFuncList g_USBWBF_##suffix##_FuncList = {USBWBF_EnumDevice_##suffix##_Ex, USBWBF_Connect_Ex,      \
                                                      USBWBF_DisConnect_Ex, USBWBF_SendCmd_Ex, USBWBF_Reset_Ex};
USBWBF_LIST_SUFFIXES(USBWBF_DEFINE_LIST)
#undef USBWBF_DEFINE_LIST

// ---------------------------------------------------------------------------
// Interface claim

DevRet USBWBF_Inner_claim_interface(libusb_device_handle* handle, uint8_t interfaceNumber, uint8_t* detachedOut) {
    // A claim that detaches a kernel driver reports it through *detachedOut, which stays
    // USBWBF_NO_DETACHED_DRIVER otherwise.
    if (handle == nullptr || detachedOut == nullptr) return DevRet::ARGUMENTBAD;
    return mapped(DevLibusb_ClaimInterface(handle, interfaceNumber, USBWBF_NO_DETACHED_DRIVER, detachedOut));
}

DevRet USBWBF_Inner_release_interface(libusb_device_handle* handle, uint8_t interfaceNumber,
                                      uint8_t* detachedInOut) {
    // *detachedInOut tells whether a driver is to be given back.
    if (handle == nullptr || detachedInOut == nullptr) return DevRet::ARGUMENTBAD;
    return mapped(DevLibusb_ReleaseInterface(handle, interfaceNumber, USBWBF_NO_DETACHED_DRIVER, detachedInOut));
}

// ---------------------------------------------------------------------------
// The shared lock table

namespace {

constexpr char kWriteLockPrefix[] = "USBWBF_Lock_out_";
constexpr char kReadLockPrefix[] = "USBWBF_Lock_in_";

// Lock name to lock, for every path that a connection uses. The table holds
// the locks weakly: the connections of a path own them together, so the
// pair lives exactly as long as a connection of the path does.
struct LockTable {
    std::mutex m_static_mutex;
    std::map<std::string, std::weak_ptr<std::recursive_mutex>> m_mutex_table;

    // Under the table mutex: returns the live lock of the name, or makes one when the name is new
    // or its last owner has gone, so every connection of a path gets the same pair.
    std::shared_ptr<std::recursive_mutex> attach(const std::string& name) {
        std::lock_guard<std::mutex> lock(m_static_mutex);
        std::weak_ptr<std::recursive_mutex>& slot = m_mutex_table[name];
        std::shared_ptr<std::recursive_mutex> mutex = slot.lock();
        if (!mutex) {
            mutex = std::make_shared<std::recursive_mutex>();
            slot = mutex;
        }
        return mutex;
    }

    // Drops a connection's share; the last one removes the name.
    void detach(const std::string& name, std::shared_ptr<std::recursive_mutex>& mutex) {
        std::lock_guard<std::mutex> lock(m_static_mutex);
        // The share is dropped under the table mutex, before the expiry test, so that the last
        // owner sees its own slot expired and removes it.
        mutex.reset();
        auto it = m_mutex_table.find(name);
        if (it != m_mutex_table.end() && it->second.expired()) m_mutex_table.erase(it);
    }

    // Counts only live locks; an expired slot reads as absent.
    bool contains(const std::string& name) {
        std::lock_guard<std::mutex> lock(m_static_mutex);
        auto it = m_mutex_table.find(name);
        return it != m_mutex_table.end() && !it->second.expired();
    }
};

// Built on first use and never destroyed: connections may still be closed
// by other libraries' clean-up while the process unloads.
LockTable& lockTable() {
    static LockTable* table = new LockTable;
    return *table;
}

}  // namespace

// Lets tests see whether a path's lock is still owned.
bool USB_WBF_LIBUSB_DEVICE::sharedLockExists(const std::string& name) { return lockTable().contains(name); }

void USB_WBF_LIBUSB_DEVICE::init_mutex() {
    // The names join prefix and path, so writes and reads of one path lock apart from each other
    // and from other paths.
    m_writeLock = lockTable().attach(kWriteLockPrefix + m_path);
    m_readLock = lockTable().attach(kReadLockPrefix + m_path);
}

// Each share is dropped only when held, so a connection whose lock set-up failed is torn down too.
void USB_WBF_LIBUSB_DEVICE::releaseSharedLocks() {
    if (m_writeLock) lockTable().detach(kWriteLockPrefix + m_path, m_writeLock);
    if (m_readLock) lockTable().detach(kReadLockPrefix + m_path, m_readLock);
}

// ---------------------------------------------------------------------------
// The connection

// One command in progress: the idle monitor leaves the handle alone meanwhile.
class USB_WBF_LIBUSB_DEVICE::CommandScope {
public:
    // Counts the commands in progress; closeIfIdle closes nothing while it is above zero, and the
    // destructor decrements it on every return path of sendCmd.
    explicit CommandScope(USB_WBF_LIBUSB_DEVICE& device) : m_device(device) { ++m_device.m_activeCommands; }
    ~CommandScope() { --m_device.m_activeCommands; }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    USB_WBF_LIBUSB_DEVICE& m_device;
};

// Takes over context, device list and handle; the reply buffer of USBWBF_REPLY_BUFFER_SIZE bytes
// receives every read of the connection.
USB_WBF_LIBUSB_DEVICE::USB_WBF_LIBUSB_DEVICE(USBWBF_Context context, USBWBF_DeviceList list, libusb_device* device,
                                             USBWBF_Handle handle, const char* path, const USBWBF_PathMatch& match)
    : m_context(std::move(context)),
      m_deviceList(std::move(list)),
      m_device(device),
      m_handle(std::move(handle)),
      m_path(path),
      m_match(match),
      m_reply(new uint8_t[USBWBF_REPLY_BUFFER_SIZE]) {}

USB_WBF_LIBUSB_DEVICE::~USB_WBF_LIBUSB_DEVICE() {
    // The monitor is stopped first so that it cannot close the handle while the destructor
    // releases it.
    stopMonitor();
    {
        // No command of the path may be in the middle of a transfer.
        std::unique_lock<std::recursive_mutex> writeLock;
        std::unique_lock<std::recursive_mutex> readLock;
        // Write before read, the order sendCmd takes them in, so the destructor and a
        // send-and-receive cannot wait for each other. The locks fall at the end of the block,
        // before releaseSharedLocks may free the mutexes.
        if (m_writeLock) writeLock = std::unique_lock<std::recursive_mutex>(*m_writeLock);
        if (m_readLock) readLock = std::unique_lock<std::recursive_mutex>(*m_readLock);
        std::unique_lock<std::shared_mutex> alone(m_handleLifetime);
        if (m_handle) {
            // A kernel driver that the claim took the interface from gets it back.
            uint8_t detached = m_detachedDriver.load();
            // The interface is released only to give a detached kernel driver back; closing the
            // handle gives it up otherwise.
            if (detached != USBWBF_NO_DETACHED_DRIVER) {
                USBWBF_Inner_release_interface(m_handle.get(), m_match.interfaceNumber, &detached);
            }
            m_handle.reset();
        }
    }
    releaseSharedLocks();
}

bool USB_WBF_LIBUSB_DEVICE::handleOpen() const {
    std::shared_lock<std::shared_mutex> shared(m_handleLifetime);
    return m_handle != nullptr;
}

bool USB_WBF_LIBUSB_DEVICE::monitorRunning() const {
    std::lock_guard<std::mutex> lock(m_monitorMutex);
    return m_monitor.joinable();
}

// The tick that closeIfIdle measures idleness from.
void USB_WBF_LIBUSB_DEVICE::touch() { m_lastActivity = CommUtil_GetTickCount(); }

DevRet USB_WBF_LIBUSB_DEVICE::claim() {
    // Shared: the claim may run alongside transfers but not while the handle is closed or
    // replaced.
    std::shared_lock<std::shared_mutex> shared(m_handleLifetime);
    return claimOn(m_handle.get());
}

DevRet USB_WBF_LIBUSB_DEVICE::claimOn(libusb_device_handle* h) {
    uint8_t detached = USBWBF_NO_DETACHED_DRIVER;
    const DevRet r = USBWBF_Inner_claim_interface(h, m_match.interfaceNumber, &detached);
    // Remember a detach until the driver is given back, also across later
    // claims that found the interface free.
    if (detached != USBWBF_NO_DETACHED_DRIVER) m_detachedDriver = detached;
    return r;
}

// Runs with m_handleLifetime held alone. A failed open leaves the handle NULL, and the next
// command tries again; the claim's result is ignored, since a failing write claims again.
void USB_WBF_LIBUSB_DEVICE::openAndClaim() {
    libusb_device_handle* raw = nullptr;
    if (libusb_open(m_device, &raw) != LIBUSB_SUCCESS) return;
    m_handle.reset(raw);
    touch();
    claimOn(raw);
}

// The shared look lets commands pass without waiting when the handle is open; only a closed handle
// takes the lock alone.
void USB_WBF_LIBUSB_DEVICE::reopenIfClosed() {
    {
        std::shared_lock<std::shared_mutex> shared(m_handleLifetime);
        if (m_handle) return;
    }
    std::unique_lock<std::shared_mutex> alone(m_handleLifetime);
    // Another command may have reopened it meanwhile.
    if (!m_handle) openAndClaim();
}

// Touching before the pause keeps the idle monitor from counting the reopen as idle time; the 32
// ms pause lies between close and open.
void USB_WBF_LIBUSB_DEVICE::closeAndReopen() {
    // Waits until no transfer of another thread runs on the handle.
    std::unique_lock<std::shared_mutex> alone(m_handleLifetime);
    m_handle.reset();
    touch();
    CommUtil_Sleep(32);
    openAndClaim();
}

DevRet USBWBF_Inner_sendcmd_out(USB_WBF_LIBUSB_DEVICE* device, libusb_device_handle* handle, const uint8_t* data,
                                size_t length, unsigned timeout) {
    // A NULL handle, as after a failed reopen, gives ARGUMENTBAD.
    if (device == nullptr || handle == nullptr || data == nullptr) return DevRet::ARGUMENTBAD;
    return DevLibusb_WriteAll(handle, device->m_match.bulkOut, data, length, timeout, mapped);
}

namespace {

// One transfer of at most the reply buffer's size; the count of bytes moved is kept even when the
// transfer fails.
DevRet readInto(libusb_device_handle* handle, uint8_t endpoint, bool interrupt, uint8_t* buffer,
                size_t* lengthOut, unsigned timeout) {
    int done = 0;
    const int r = interrupt ? libusb_interrupt_transfer(handle, endpoint, buffer,
                                                        static_cast<int>(USBWBF_REPLY_BUFFER_SIZE), &done, timeout)
                            : libusb_bulk_transfer(handle, endpoint, buffer,
                                                   static_cast<int>(USBWBF_REPLY_BUFFER_SIZE), &done, timeout);
    *lengthOut = done > 0 ? static_cast<size_t>(done) : 0;
    return mapped(r);
}

}  // namespace

DevRet USBWBF_Inner_sendcmd_in(USB_WBF_LIBUSB_DEVICE* device, libusb_device_handle* handle, uint8_t* buffer,
                               size_t* lengthOut, unsigned timeout) {
    if (device == nullptr || handle == nullptr || buffer == nullptr || lengthOut == nullptr) {
        return DevRet::ARGUMENTBAD;
    }
    // A reply comes in one transfer.
    return readInto(handle, device->m_match.bulkIn, false, buffer, lengthOut, timeout);
}

DevRet USBWBF_Inner_sendcmd_interrupt_in(USB_WBF_LIBUSB_DEVICE* device, libusb_device_handle* handle,
                                         uint8_t* buffer, size_t* lengthOut, unsigned timeout) {
    if (device == nullptr || handle == nullptr || buffer == nullptr || lengthOut == nullptr) {
        return DevRet::ARGUMENTBAD;
    }
    // A device without the event endpoint has no event to give.
    if (device->m_match.interruptIn != USBWBF_INTERRUPT_ENDPOINT) {
        *lengthOut = 0;
        return DevRet::OK;
    }
    return readInto(handle, device->m_match.interruptIn, true, buffer, lengthOut, timeout);
}

// Under the shared lifetime lock the handle cannot be closed between the two sends. Only
// COMMUNICATE_FAIL and TIMEOUT lead to the second send; with a NULL handle both give ARGUMENTBAD.
DevRet USB_WBF_LIBUSB_DEVICE::writeClaimingAgain(const uint8_t* data, size_t length, unsigned timeout) {
    std::shared_lock<std::shared_mutex> shared(m_handleLifetime);
    libusb_device_handle* h = sharedHandle();
    DevRet r = USBWBF_Inner_sendcmd_out(this, h, data, length, timeout);
    if (r == DevRet::COMMUNICATE_FAIL || r == DevRet::TIMEOUT) {
        // The interface may have been lost (a reset, a kernel driver): claim
        // it again and send the whole frame once more.
        if (h != nullptr) claimOn(h);
        r = USBWBF_Inner_sendcmd_out(this, h, data, length, timeout);
    }
    return r;
}

// The reply and its length go to m_reply and m_replyLength, which deliverReply reads; the callers
// hold the read lock.
DevRet USB_WBF_LIBUSB_DEVICE::readReply(uint32_t mode, unsigned timeout) {
    std::shared_lock<std::shared_mutex> shared(m_handleLifetime);
    if (mode == DEV_MODE_RECEIVE_INTERRUPT) {
        return USBWBF_Inner_sendcmd_interrupt_in(this, sharedHandle(), m_reply.get(), &m_replyLength, timeout);
    }
    return USBWBF_Inner_sendcmd_in(this, sharedHandle(), m_reply.get(), &m_replyLength, timeout);
}

// The wipe covers both returns. A 64-byte reply and an output of 32 give BUFFER_TOO_SMALL with
// *outputLength 64, and the reply is gone: a retry needs a new read.
DevRet USB_WBF_LIBUSB_DEVICE::deliverReply(uint8_t* output, size_t* outputLength) const {
    // The buffer serves the connection's every read; a key's reply (a PIN,
    // a private key) must not stay in it once delivered or dropped.
    const commossl::WipeOnExit wipe(m_reply.get(), m_replyLength);
    // A reply that does not fit is dropped; the caller learns its length. A
    // missing buffer holds nothing.
    const size_t capacity = output != nullptr ? *outputLength : 0;
    if (capacity < m_replyLength) {
        *outputLength = m_replyLength;
        return DevRet::BUFFER_TOO_SMALL;
    }
    if (m_replyLength > 0) std::memcpy(output, m_reply.get(), m_replyLength);
    *outputLength = m_replyLength;
    return DevRet::OK;
}

// Counting the command and touching come before the reopen, so the idle monitor neither closes the
// handle during the command nor counts its start as idle time.
DevRet USB_WBF_LIBUSB_DEVICE::sendCmd(const _deviceContext* context, const uint8_t* input, size_t inputLength,
                                      uint8_t* output, size_t* outputLength) {
    CommandScope command(*this);
    touch();
    reopenIfClosed();

    // Without a time-out flag libusb waits for ever (0).
    const unsigned timeout =
        context != nullptr && context->timeoutFlag != 0 ? static_cast<unsigned>(context->timeoutMs) : 0;
    // Starting the monitor returns before any transfer, whatever the mode.
    if (context != nullptr && context->subCommand == USBWBF_SUBCMD_IDLE_MONITOR) return startMonitor(context->parameter);

    // A NULL context gives mode 0, which falls through to the send-and-receive path below.
    const uint32_t mode = context != nullptr ? context->mode : 0;
    if (mode == DEV_MODE_SEND) {
        std::lock_guard<std::recursive_mutex> writing(*m_writeLock);
        if (input == nullptr) return DevRet::ARGUMENTBAD;
        DevRet r = writeClaimingAgain(input, inputLength, timeout);
        // After a failed line the handle is closed and reopened and the frame written again, so a
        // frame can be sent up to four times.
        if (r == DevRet::COMMUNICATE_FAIL) {
            closeAndReopen();
            r = writeClaimingAgain(input, inputLength, timeout);
        }
        return r;
    }
    if (mode == DEV_MODE_RECEIVE || mode == DEV_MODE_RECEIVE_INTERRUPT) {
        std::lock_guard<std::recursive_mutex> reading(*m_readLock);
        if (outputLength == nullptr) return DevRet::ARGUMENTBAD;
        const DevRet r = readReply(mode, timeout);
        // A failed read reopens the handle but returns the failure, since the reply it lost cannot
        // be read again.
        if (r == DevRet::COMMUNICATE_FAIL) {
            // The caller repeats the read on the reopened handle.
            closeAndReopen();
            return r;
        }
        if (r != DevRet::OK) return r;
        return deliverReply(output, outputLength);
    }

    // Both locks in the destructor's order: no write or read of the path comes between this
    // command's frame and its reply.
    std::lock_guard<std::recursive_mutex> writing(*m_writeLock);
    std::lock_guard<std::recursive_mutex> reading(*m_readLock);
    if (output == nullptr || outputLength == nullptr || input == nullptr) return DevRet::ARGUMENTBAD;
    DevRet r = writeClaimingAgain(input, inputLength, timeout);
    if (r != DevRet::OK) return r;
    // The reply of a send-and-receive comes from the bulk endpoint, never from the interrupt one.
    r = readReply(DEV_MODE_RECEIVE, timeout);
    if (r != DevRet::OK) return r;
    return deliverReply(output, outputLength);
}

// ---------------------------------------------------------------------------
// The idle monitor

DevRet USB_WBF_LIBUSB_DEVICE::startMonitor(const void* parameter) {
    std::lock_guard<std::mutex> lock(m_monitorMutex);
    // The first start's idle time stays in force.
    if (m_monitor.joinable()) return DevRet::OK;
    m_stop = false;
    m_idleTime = parameter != nullptr ? *static_cast<const uint64_t*>(parameter) : USBWBF_DEFAULT_IDLE_MS;
    touch();
    try {
        m_monitor = std::thread(autosuspend_monitor, this);
    } catch (const std::system_error&) {
        return DevRet::UNKOWN;
    }
    return DevRet::OK;
}

void USB_WBF_LIBUSB_DEVICE::stopMonitor() {
    {
        std::lock_guard<std::mutex> lock(m_monitorMutex);
        // Set under the monitor mutex so that the waiting predicate cannot miss it between its
        // test and its wait.
        m_stop = true;
    }
    m_monitorWake.notify_all();
    // Joined outside the mutex, which the monitor needs to return; a second call finds nothing to
    // join.
    if (m_monitor.joinable()) m_monitor.join();
}

void USB_WBF_LIBUSB_DEVICE::autosuspend_monitor(USB_WBF_LIBUSB_DEVICE* self) {
    std::unique_lock<std::mutex> lock(self->m_monitorMutex);
    for (;;) {
        // Wakes each tick, or at once on a stop, and returns only when m_stop is set.
        if (self->m_monitorWake.wait_for(lock, std::chrono::milliseconds(USBWBF_MONITOR_TICK_MS),
                                         [self] { return self->m_stop; })) {
            return;
        }
        // The monitor mutex is let go during the check, so stopMonitor and startMonitor are not
        // held up by it.
        lock.unlock();
        self->closeIfIdle();
        lock.lock();
    }
}

void USB_WBF_LIBUSB_DEVICE::closeIfIdle() {
    // A transfer in progress is activity: look again at the next tick.
    std::unique_lock<std::shared_mutex> alone(m_handleLifetime, std::try_to_lock);
    // The try fails while any transfer holds the lifetime lock shared, so the monitor never waits
    // on a transfer.
    if (!alone.owns_lock() || m_activeCommands.load() > 0 || !m_handle) return;
    const uint64_t now = CommUtil_GetTickCount();
    const uint64_t last = m_lastActivity.load();
    // Closing the handle gives up the interface too; the next command opens
    // and claims it again.
    if (now >= last && now - last >= m_idleTime.load()) m_handle.reset();
}

// ---------------------------------------------------------------------------
// The DeviceIo entries

DevRet USBWBF_Connect_Ex(const char* path, const _deviceContext* context, void** handleOut) {
    (void)context;
    if (path == nullptr || path[0] == '\0' || handleOut == nullptr) return DevRet::ARGUMENTBAD;
    DevLibusb_Listing listing;
    // The listing owns the context and the device list that the connection takes over.
    const DevRet r = DevLibusb_ListDevices(listing, mapped);
    if (r != DevRet::OK) return r;

    libusb_device* device = nullptr;
    USBWBF_Handle handle;
    USBWBF_PathMatch match;
    // The lambda writes match only for a candidate whose path matches, so match holds the opened
    // device's endpoints.
    const DevRet opened = DevLibusb_OpenFirst(
        listing,
        [&](libusb_device* candidate) { return USBWBF_Inner_ComparePath(candidate, path, &match) == DevRet::OK; },
        mapped, handle, &device);
    if (opened != DevRet::OK) return opened;

    std::unique_ptr<USB_WBF_LIBUSB_DEVICE> connection;
    // On bad_alloc the unique_ptr deletes a connection already built, whose destructor copes with
    // locks not yet attached.
    try {
        connection.reset(new USB_WBF_LIBUSB_DEVICE(std::move(listing.context), std::move(listing.list), device,
                                                   std::move(handle), path, match));
        // Give a device that just arrived a moment before claiming it.
        CommUtil_Sleep(100);
        // A failed claim is not fatal: the first failing transfer claims again.
        connection->claim();
        // The locks are attached before the handle is given out, since sendCmd locks them without
        // a test.
        connection->init_mutex();
    } catch (const std::bad_alloc&) {
        return DevRet::HOST_MEMORY;
    }
    *handleOut = connection.release();
    return DevRet::OK;
}

DevRet USBWBF_DisConnect_Ex(void* handle, const _deviceContext* context) {
    (void)context;
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    // The destructor stops the monitor, waits for transfers of the path and drops the locks; the
    // handle must not be used again.
    delete static_cast<USB_WBF_LIBUSB_DEVICE*>(handle);
    return DevRet::OK;
}

DevRet USBWBF_Inner_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input,
                               size_t inputLength, uint8_t* output, size_t* outputLength, uint8_t option) {
    (void)option;
    // The option takes no part; every command goes through the connection's sendCmd.
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    return static_cast<USB_WBF_LIBUSB_DEVICE*>(handle)->sendCmd(context, input, inputLength, output, outputLength);
}

DevRet USBWBF_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input, size_t inputLength,
                         uint8_t* output, size_t* outputLength) {
    return USBWBF_Inner_SendCmd_Ex(handle, context, input, inputLength, output, outputLength, 0);
}

DevRet USBWBF_Reset_Ex(void* handle, const _deviceContext* context, uint8_t* output, size_t* outputLength) {
    (void)handle;
    (void)context;
    (void)output;
    (void)outputLength;
    // Nothing is reset: OK for any arguments.
    return DevRet::OK;
}
