#pragma once
// The HID transport: raw HID reports to and from the maker's devices whose
// interface class is HID (3): smart keys, e-wallets, the multi-card reader,
// HID fingerprint modules and their loaders.
//
// Every HID device type shares one connect, one disconnect, one reset and
// one send routine; the types differ only in the VID:PID pairs their
// enumerator accepts, which come from the device-type table. A device is
// named by the path "%04x:%04x:%02x" (bus number, device address, number of
// its first HID interface).
//
// No framing happens here: a write sends the caller's bytes to the interrupt
// OUT endpoint unchanged and a read returns one transfer from the interrupt
// IN endpoint unchanged. The interface is claimed only when a transfer fails
// (the kernel's HID driver may own it until then); a kernel driver that the
// claim detached is given back at disconnect.
#include <libusb.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "DevCommon.h"
#include "DevLibusb.h"

// A connection's reply buffer, and the most one read asks for.
constexpr size_t HID_REPLY_BUFFER_SIZE = 102400;
// The room for a path in a connection record and a lock name.
constexpr size_t HID_PATH_SIZE = 1024;
// Marker of "no kernel driver was detached".
constexpr uint8_t HID_NO_DETACHED_DRIVER = 255;
// The interface class of HID.
constexpr uint8_t HID_INTERFACE_CLASS = 3;
// A device needs this long after it is opened before the first report.
constexpr int32_t HID_CONNECT_SETTLE_MS = 128;
// The lock of a path is this name followed by the path.
constexpr char HID_LOCK_PREFIX[] = "Hid_Lock_";

// The lists whose send entry is the plain Hid_SendCmd_Ex.
#define HID_PLAIN_SEND_LISTS(X)                                                                                 \
    X(EWallet_Enterprise) X(EWallet_Solo) X(EWallet_Admin) X(EWallet_Bio) X(CommonKey) X(FPKey) X(WQ5)          \
    X(EWallet_Mirel) X(MultiCard_Reader)
// The lists with a send entry of their own: list suffix, send suffix.
#define HID_NAMED_SEND_LISTS(X)                                                                                 \
    X(Orvane, Orvane) X(SKFKey, SKF) X(FPModuleKey, FPModuleKey) X(FPModule, FPModule) X(SolisQ2, SolisQ2)      \
    X(SolisQ2Loader, SolisQ2Loader) X(WBFLoader, WBFLoader) X(SolisQ2_QRW, SolisQ2_QRW)                         \
    X(SolisQ2_MAVRIK, SolisQ2_MAVRIK) X(Legacy_GMKey, Legacy_GMKey) X(Almera, Almera) X(MOCH_QRW, MOCH_QRW)     \
    X(HD_Almera, HD_Almera) X(MOCHLoader, MOCHLoader) X(Vein_Sarnik, Vein_Sarnik) X(MOCLoader, MOCLoader)       \
    X(N283, N283) X(N283Loader, N283Loader) X(Vexor, Vexor) X(HolvenQT, HolvenQT) X(QZL918, QZL918)             \
    X(NuvaneLoader, NuvaneLoader) X(VT202Loader, VT202Loader) X(VT202, VT202) X(VT206Loader, VT206Loader)       \
    X(VT207Loader, VT207Loader) X(QN418, QN418) X(QN418Loader, QN418Loader)

// The enumerators, one per device type (Hid_EnumDevice_<list suffix>_Ex):
// the paths of every device whose VID:PID the type accepts, as a
// multi-string (see DevFuncList). The filter is not read.
#define HID_DECLARE_ENUMERATOR(suffix, ...) \
    DevRet Hid_EnumDevice_##suffix##_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
HID_PLAIN_SEND_LISTS(HID_DECLARE_ENUMERATOR)
HID_NAMED_SEND_LISTS(HID_DECLARE_ENUMERATOR)
#undef HID_DECLARE_ENUMERATOR

// Opens the HID interface a path names; the context is not read. On success
// *handleOut is a new _hidDevice.
DevRet Hid_Connect_Ex(const char* path, const _deviceContext* context, void** handleOut);
// Gives the interface (and a detached kernel driver) back and frees the
// connection; the context is not read. Must not overlap a send on the handle.
DevRet Hid_DisConnect_Ex(void* handle, const _deviceContext* context);
// Nothing to reset on these devices.
DevRet Hid_Reset_Ex(void* handle, const _deviceContext* context, uint8_t* output, size_t* outputLength);

// One exchange under the path's lock, as the context's mode says: 1 write
// only, 2 read only, anything else (also a NULL context) write then read.
// The time-out applies when the context's flag is set; otherwise a transfer
// waits without limit. A write that fails with COMMUNICATE_FAIL claims the
// interface and is sent once more from its first byte; so is a read in
// read-only mode. A read asks for the output capacity (at most
// HID_REPLY_BUFFER_SIZE) and takes one transfer; the output length receives
// the reply length.
DevRet Hid_Inner_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input,
                            size_t inputLength, uint8_t* output, size_t* outputLength);
// The send entries of the function lists; each is Hid_Inner_SendCmd_Ex.
DevRet Hid_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input, size_t inputLength,
                      uint8_t* output, size_t* outputLength);
#define HID_DECLARE_SEND(suffix, send)                                                                         \
    DevRet Hid_SendCmd_##send##_Ex(void* handle, const _deviceContext* context, const uint8_t* input,          \
                                   size_t inputLength, uint8_t* output, size_t* outputLength);
HID_NAMED_SEND_LISTS(HID_DECLARE_SEND)
#undef HID_DECLARE_SEND

// Steps of the transport, offered to its tests.
//
// Lists the devices whose descriptor carries one of the n VID:PID pairs.
DevRet Hid_Inner_EnumDevice_Ex(const uint16_t* vendorIds, const uint16_t* productIds, size_t n, char* buffer,
                               size_t* bufferLength, size_t* count);
// OK when pair i (vendorIds[i], productIds[i]) is the descriptor's for some
// i, UNKOWN when none is; ARGUMENTBAD for NULL arrays or n = 0.
DevRet Hid_Inner_CheckPidVid(const libusb_device_descriptor* descriptor, const uint16_t* vendorIds,
                             const uint16_t* productIds, size_t n);
// The path of one interface of a device (see DevLibusb_MakePath).
DevRet Hid_Inner_MakePath(libusb_device* device, uint8_t interfaceNumber, char* buffer, size_t* lengthInOut);

// What the path matching finds on a device.
struct Hid_PathMatch {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t interfaceNumber = 0;
    uint8_t inEndpoint = 0;
    uint8_t outEndpoint = 0;
};
// Whether the path names a HID interface of the device with an interrupt IN
// and an interrupt OUT endpoint: OK, else ENUM_FAIL (or the mapped
// descriptor error). matchOut may be NULL.
DevRet Hid_Inner_ComparePath(libusb_device* device, const char* path, Hid_PathMatch* matchOut);

// Claims the interface, taking it from a kernel driver when that holds it.
// *detachedOut is the interface whose driver was detached, else
// HID_NO_DETACHED_DRIVER.
DevRet Hid_Inner_claim_interface(libusb_device_handle* handle, uint8_t interfaceNumber, uint8_t* detachedOut);
// Releases the interface and gives a detached kernel driver back.
DevRet Hid_Inner_release_interface(libusb_device_handle* handle, uint8_t interfaceNumber, uint8_t* detachedInOut);

// A libusb result as a DeviceIo code.
DevRet Hid_Inner_Ret_Libusb2DeviceIo(int libusbResult);

// One connection: the transport handle that connect returns. The record
// owns its libusb context and handle, its reference to the path's lock and
// its reply buffer.
struct _hidDevice {
    _hidDevice() = default;
    // Gives the interface and a detached kernel driver back, closes the
    // handle, exits the context and lets go of the lock.
    ~_hidDevice();
    _hidDevice(const _hidDevice&) = delete;
    _hidDevice& operator=(const _hidDevice&) = delete;

    DevLibusb_Context context;
    DevLibusb_Handle handle;
    void* lock = nullptr;  // the named mutex HID_LOCK_PREFIX + path
    char path[HID_PATH_SIZE] = {};
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t interfaceNumber = 0;
    uint8_t detachedDriver = HID_NO_DETACHED_DRIVER;
    uint8_t inEndpoint = 0;
    uint8_t outEndpoint = 0;
    std::unique_ptr<uint8_t[]> reply;
    uint64_t replyLength = 0;
};

// Writes all of data to the OUT endpoint, in as many transfers as it takes.
DevRet Hid_Inner_sendcmd_out(_hidDevice* device, const uint8_t* data, size_t length, unsigned timeout);
// One transfer of at most `requested` bytes from the IN endpoint into the
// connection's reply buffer; a short transfer is a success.
DevRet Hid_Inner_sendcmd_in(_hidDevice* device, size_t requested, unsigned timeout);
