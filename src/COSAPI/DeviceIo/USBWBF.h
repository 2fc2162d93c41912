#pragma once
// The USB WBF transport: raw bulk transfers to the maker's devices that expose
// a vendor-specific interface (class 0xFF) with a bulk IN and a bulk OUT
// endpoint and, on some, an interrupt IN endpoint at 0x83.
//
// Every USB WBF device type shares one connect, one disconnect, one send and
// one reset; the types differ only in the VID:PID pairs their enumerator
// accepts, which come from the device-type table. A device is named by the
// path "%04x:%04x:%02x" (bus number, device address, interface number).
//
// Beyond moving bytes the transport keeps a connection usable across errors
// and power saving: it claims the interface again when a transfer fails,
// closes and reopens the USB handle after I/O errors, and can run an idle
// monitor that closes the handle while the device is idle (so that it may
// enter selective suspend) and reopens it on the next command.
#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "DevCommon.h"
#include "DevLibusb.h"

// The largest reply one read takes, and the size of a connection's reply
// buffer.
constexpr size_t USBWBF_REPLY_BUFFER_SIZE = 102400;
// The working buffer of one enumeration.
constexpr size_t USBWBF_ENUM_BUFFER_SIZE = 131072;
// Sub-command of the device context that starts the idle monitor.
constexpr uint32_t USBWBF_SUBCMD_IDLE_MONITOR = 8;
// Idle time of a monitor started without one, in milliseconds.
constexpr uint64_t USBWBF_DEFAULT_IDLE_MS = 300;
// How often the idle monitor looks at the connection, in milliseconds.
constexpr uint64_t USBWBF_MONITOR_TICK_MS = 200;
// The interrupt IN endpoint the devices signal events on.
constexpr uint8_t USBWBF_INTERRUPT_ENDPOINT = 0x83;
// Marker of "no kernel driver was detached".
constexpr uint8_t USBWBF_NO_DETACHED_DRIVER = 255;

// The suffixes of the USB WBF function lists g_USBWBF_<suffix>_FuncList and
// of their enumerators USBWBF_EnumDevice_<suffix>_Ex; the list without a
// suffix, g_USBWBF_FuncList, has USBWBF_EnumDevice_Ex.
#define USBWBF_LIST_SUFFIXES(X)                                                                            \
    X(MOH_QRW) X(MOCH_QRW) X(MOS_Almera) X(MOH_N473) X(MOH_5RUX) X(Vexor) X(MOS_N472_BR964)                \
    X(MOS_N472_JVQ5) X(TOVA) X(MOCH_7PEL) X(MOCH_918_5RUX) X(MOCH_918_VT) X(MOCH_OKTRIM) X(MOCH_QRW_8W52) \
    X(MOCH_N367) X(MOS_CNLUX_THK88) X(MOS_CNLUX_JVQ5) X(TOVA_Loader) X(MOCH_KV27) X(TOVA96) X(Kelbrin)    \
    X(Nuvane) X(Wenfold) X(MOCH_VT201) X(MOCH_VT203) X(VT204) X(MOCH_VT202) X(MOCH_Keyboard) X(Mock_SPI) \
    X(VT207) X(DuroBootloader) X(Q2L918D) X(VT205) X(Vein_Sarnik) X(VT208) X(VT4XX) X(MOCH_Fido_5rux)     \
    X(SKFKey) X(Common80) X(VT207B) X(VT206) X(R514) X(WirelessKey) X(Common96) X(Common160)              \
    X(DownloadTool) X(NextNB) X(LockModule)

// The enumerators, one per device type: the paths of every device whose
// VID:PID the type accepts, as a multi-string (see DevFuncList).
DevRet USBWBF_EnumDevice_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
#define USBWBF_DECLARE_ENUMERATOR(suffix) \
    DevRet USBWBF_EnumDevice_##suffix##_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
USBWBF_LIST_SUFFIXES(USBWBF_DECLARE_ENUMERATOR)
#undef USBWBF_DECLARE_ENUMERATOR

// Opens the device of a path; the context is not read. On success
// *handleOut is a new USB_WBF_LIBUSB_DEVICE.
DevRet USBWBF_Connect_Ex(const char* path, const _deviceContext* context, void** handleOut);
// Closes and destroys the connection; the context is not read.
DevRet USBWBF_DisConnect_Ex(void* handle, const _deviceContext* context);
// One exchange as the context's transfer mode says: 1 write, 2 read, 4 read
// on the interrupt endpoint, anything else write then read (also a NULL
// context, which waits without time-out). Sub-command 8 starts the idle
// monitor and transfers nothing.
DevRet USBWBF_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input, size_t inputLength,
                         uint8_t* output, size_t* outputLength);
// Nothing to reset on these devices.
DevRet USBWBF_Reset_Ex(void* handle, const _deviceContext* context, uint8_t* output, size_t* outputLength);

// Steps of the transport, offered to its tests.
//
// Lists the devices whose descriptor carries one of the `pairCount` VID:PID
// pairs (vendorIds[i], productIds[i]). deviceTypes and filter are not read.
DevRet USBWBF_Inner_EnumDevice_Ex(const uint16_t* vendorIds, const uint16_t* productIds, const uint32_t* deviceTypes,
                                  size_t pairCount, void* filter, char* buffer, size_t* bufferLength, size_t* count);
// OK when the descriptor's ids form one of the pairs, UNKOWN when not,
// ARGUMENTBAD for missing arguments.
DevRet USBWBF_Inner_IsEWalletDevice(const libusb_device_descriptor* descriptor, const uint16_t* vendorIds,
                                    const uint16_t* productIds, size_t pairCount);
// Formats the path of one interface of a device. A NULL buffer only reports
// the length (with its NUL); a capacity below it gives BUFFER_TOO_SMALL.
DevRet USBWBF_Inner_MakePath(libusb_device* device, uint8_t interfaceNumber, char* buffer, size_t* lengthInOut);

// What the path matching finds on a device.
struct USBWBF_PathMatch {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t interfaceNumber = 0;
    uint8_t bulkIn = 0;
    uint8_t bulkOut = 0;
    uint8_t interruptIn = 0;  // USBWBF_INTERRUPT_ENDPOINT or 0
};
// Whether the path names a vendor-specific interface of the device that has
// a bulk IN and a bulk OUT endpoint (ENUM_FAIL when not).
DevRet USBWBF_Inner_ComparePath(libusb_device* device, const char* path, USBWBF_PathMatch* matchOut);

// Claims the interface; when the kernel holds it (BUSY), detaches the kernel
// driver and claims once more. *detachedOut is the interface whose driver was
// detached, else USBWBF_NO_DETACHED_DRIVER.
DevRet USBWBF_Inner_claim_interface(libusb_device_handle* handle, uint8_t interfaceNumber, uint8_t* detachedOut);
// Releases the interface and gives a detached kernel driver back.
DevRet USBWBF_Inner_release_interface(libusb_device_handle* handle, uint8_t interfaceNumber, uint8_t* detachedInOut);

// The send routine behind USBWBF_SendCmd_Ex; the option byte is not read.
DevRet USBWBF_Inner_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input,
                               size_t inputLength, uint8_t* output, size_t* outputLength, uint8_t option);

class USB_WBF_LIBUSB_DEVICE;
// One write to the bulk OUT endpoint, in as many transfers as it takes.
DevRet USBWBF_Inner_sendcmd_out(USB_WBF_LIBUSB_DEVICE* device, libusb_device_handle* handle, const uint8_t* data,
                                size_t length, unsigned timeout);
// One transfer from the bulk IN endpoint (up to USBWBF_REPLY_BUFFER_SIZE
// bytes) into buffer; *lengthOut receives the count.
DevRet USBWBF_Inner_sendcmd_in(USB_WBF_LIBUSB_DEVICE* device, libusb_device_handle* handle, uint8_t* buffer,
                               size_t* lengthOut, unsigned timeout);
// The same from the interrupt endpoint 0x83; a device without it gives an
// empty reply at once.
DevRet USBWBF_Inner_sendcmd_interrupt_in(USB_WBF_LIBUSB_DEVICE* device, libusb_device_handle* handle,
                                         uint8_t* buffer, size_t* lengthOut, unsigned timeout);

// A libusb result as a DeviceIo code.
DevRet USBWBF_Inner_Ret_Libusb2DeviceIo(int libusbResult);

// libusb objects owned by value.
using USBWBF_Context = DevLibusb_Context;
using USBWBF_DeviceList = DevLibusb_DeviceList;
using USBWBF_Handle = DevLibusb_Handle;

// One connection: the transport handle that connect returns.
//
// Locks. Every connection to one path shares that path's write lock and read
// lock (recursive, from a process-wide table, alive as long as any connection
// of the path uses them): a write holds the write lock, a read the read lock,
// a write-then-read both, write first, so that one thread may write (an
// abort) while another waits for a reply. The USB handle itself is guarded
// apart: transfers share it, while closing and reopening it after an error
// takes it alone and so waits until no transfer runs on it; the idle monitor
// closes it only when no command is in progress. A thread never waits for a
// direction lock while it shares the handle.
class USB_WBF_LIBUSB_DEVICE {
public:
    USB_WBF_LIBUSB_DEVICE(USBWBF_Context context, USBWBF_DeviceList list, libusb_device* device,
                          USBWBF_Handle handle, const char* path, const USBWBF_PathMatch& match);
    // Stops the idle monitor, gives a kernel driver that the claim detached
    // its interface back, and closes the handle.
    ~USB_WBF_LIBUSB_DEVICE();
    USB_WBF_LIBUSB_DEVICE(const USB_WBF_LIBUSB_DEVICE&) = delete;
    USB_WBF_LIBUSB_DEVICE& operator=(const USB_WBF_LIBUSB_DEVICE&) = delete;

    // Takes the path's write and read locks from the shared table, creating
    // them for the first connection of the path.
    void init_mutex();
    // Claims the interface on the open handle (the claim at connect).
    DevRet claim();
    DevRet sendCmd(const _deviceContext* context, const uint8_t* input, size_t inputLength, uint8_t* output,
                   size_t* outputLength);

    // The body of the idle monitor thread.
    static void autosuspend_monitor(USB_WBF_LIBUSB_DEVICE* self);

    // For tests.
    const std::string& path() const { return m_path; }
    const USBWBF_PathMatch& endpoints() const { return m_match; }
    const std::recursive_mutex* writeLock() const { return m_writeLock.get(); }
    const std::recursive_mutex* readLock() const { return m_readLock.get(); }
    bool handleOpen() const;
    bool monitorRunning() const;
    uint64_t idleTime() const { return m_idleTime.load(); }
    // Whether the shared table holds a lock of this name.
    static bool sharedLockExists(const std::string& name);

private:
    class CommandScope;

    // The handle for one transfer; null when the connection is closed.
    libusb_device_handle* sharedHandle() const { return m_handle.get(); }
    // Opens the handle again when it is closed (by the monitor or an error).
    void reopenIfClosed();
    // After an I/O error: closes the handle, pauses and opens it again.
    void closeAndReopen();
    // Opens the device and claims the interface; caller holds the handle
    // alone.
    void openAndClaim();
    // Claims the interface on a handle the caller holds.
    DevRet claimOn(libusb_device_handle* h);
    void touch();
    DevRet startMonitor(const void* parameter);
    void stopMonitor();
    void closeIfIdle();

    friend DevRet USBWBF_Inner_sendcmd_out(USB_WBF_LIBUSB_DEVICE* device, libusb_device_handle* handle,
                                           const uint8_t* data, size_t length, unsigned timeout);
    friend DevRet USBWBF_Inner_sendcmd_in(USB_WBF_LIBUSB_DEVICE* device, libusb_device_handle* handle,
                                          uint8_t* buffer, size_t* lengthOut, unsigned timeout);
    friend DevRet USBWBF_Inner_sendcmd_interrupt_in(USB_WBF_LIBUSB_DEVICE* device, libusb_device_handle* handle,
                                                    uint8_t* buffer, size_t* lengthOut, unsigned timeout);

    // Transfers, each sharing the handle for its time.
    DevRet writeClaimingAgain(const uint8_t* data, size_t length, unsigned timeout);
    DevRet readReply(uint32_t mode, unsigned timeout);
    DevRet deliverReply(uint8_t* output, size_t* outputLength) const;

    void releaseSharedLocks();

    // Field order follows ownership: the handle closes before the device list
    // is freed and the context exited.
    USBWBF_Context m_context;
    USBWBF_DeviceList m_deviceList;
    libusb_device* m_device;
    USBWBF_Handle m_handle;
    std::shared_ptr<std::recursive_mutex> m_writeLock;
    std::shared_ptr<std::recursive_mutex> m_readLock;
    std::string m_path;
    USBWBF_PathMatch m_match;
    std::atomic<uint8_t> m_detachedDriver{USBWBF_NO_DETACHED_DRIVER};
    std::unique_ptr<uint8_t[]> m_reply;
    size_t m_replyLength = 0;

    // The idle monitor.
    std::thread m_monitor;
    std::atomic<uint64_t> m_idleTime{0};
    std::atomic<uint64_t> m_lastActivity{0};
    bool m_stop = false;  // under m_monitorMutex
    mutable std::mutex m_monitorMutex;
    std::condition_variable m_monitorWake;

    // Transfers share the handle; close and reopen take it alone.
    mutable std::shared_mutex m_handleLifetime;
    // Commands in progress; the monitor leaves the handle open while any runs.
    std::atomic<int> m_activeCommands{0};
};
