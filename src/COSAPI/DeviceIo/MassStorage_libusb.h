#pragma once
// The USB Bulk-Only transport: SCSI commands to a USB mass-storage device
// straight over libusb, for devices that the kernel's SCSI layer should not
// or cannot serve (the fingerprint-disk loader). Each command is a Command
// Block Wrapper on the bulk OUT endpoint, an optional data phase, and a
// Command Status Wrapper on the bulk IN endpoint.
//
// A device is named by the path "%04x:%04x:%02x" (bus number, device address,
// number of its first Bulk-Only mass-storage interface: class 8, subclass 1
// or 6, protocol 0x50).
//
// Send input, in both modes: one byte L (the CDB length, 1 to 16), the L CDB
// bytes, then, in mode 1 (data to the device) only, the data to write. In
// mode 2 (data from the device) the output capacity is the length of the
// data phase, and the data and the status are read as one byte stream: the
// device must deliver exactly that many data bytes before its status.
//
// The interface is not claimed at connect: the kernel's mass-storage driver
// may hold it until the first command meets a busy interface, which claims
// it (detaching that driver) and sends the command block once more with the
// same tag. The detached driver gets its interface back at disconnect.
//
// Every send holds the named lock "MassStorage_Lock_" + path for its whole
// command (command block, data, status). The transport never resets the
// device: after a phase error or a time-out the next command simply starts
// with a new command block.
#include <libusb.h>

#include <cstddef>
#include <cstdint>

#include "DevCommon.h"
#include "DevLibusb.h"

// Command and status wrappers.
constexpr size_t MSLIBUSB_CBW_SIZE = 31;
constexpr size_t MSLIBUSB_CSW_SIZE = 13;
constexpr uint32_t MSLIBUSB_CBW_SIGNATURE = 0x43425355u;  // "USBC"
constexpr uint32_t MSLIBUSB_CSW_SIGNATURE = 0x53425355u;  // "USBS"
constexpr uint8_t MSLIBUSB_CBW_FLAG_OUT = 0x00;
constexpr uint8_t MSLIBUSB_CBW_FLAG_IN = 0x80;
constexpr size_t MSLIBUSB_CDB_MAX = 16;
// The most data one command reads: the size of the callers' reply buffers.
constexpr size_t MSLIBUSB_READ_MAX = 102400;
// Halts cleared on one endpoint within one transfer before it is given up.
constexpr int MSLIBUSB_CLEAR_HALT_MAX = 5;
// A transfer's time-out when the context sets none.
constexpr uint32_t MSLIBUSB_DEFAULT_TIMEOUT_MS = 60000;
// Reads of a mode-2 command that may bring no byte. A time-out of 0 lets each
// transfer wait without limit, so a device that keeps sending empty packets
// would otherwise hold the reader for ever.
constexpr size_t MSLIBUSB_EMPTY_READS_MAX = 16;
// A device needs this long after it is opened before the first command.
constexpr int32_t MSLIBUSB_CONNECT_SETTLE_MS = 100;
// Marker of "no kernel driver was detached".
constexpr uint8_t MSLIBUSB_NO_DETACHED_DRIVER = 255;
// The lock of a path is this name followed by the path.
constexpr char MSLIBUSB_LOCK_PREFIX[] = "MassStorage_Lock_";
constexpr size_t MSLIBUSB_LOCK_NAME_SIZE = 1024;
// The interface a Bulk-Only device is named by.
constexpr uint8_t MSLIBUSB_CLASS_MASS_STORAGE = 8;
constexpr uint8_t MSLIBUSB_SUBCLASS_RBC = 1;
constexpr uint8_t MSLIBUSB_SUBCLASS_SCSI = 6;
constexpr uint8_t MSLIBUSB_PROTOCOL_BULK_ONLY = 0x50;

// One connection: the transport handle that connect returns.
struct _massStorageLibusbDevice {
    DevLibusb_Context context;
    DevLibusb_Handle handle;
    void* lock = nullptr;  // "MassStorage_Lock_" + path
    char path[DEV_PATH_SIZE] = {};
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t interfaceNumber = 0;
    uint8_t detachedDriver = MSLIBUSB_NO_DETACHED_DRIVER;
    uint8_t inEndpoint = 0;
    uint8_t outEndpoint = 0;
    uint8_t defaultLun = 0;
    // The tag of the next command: 1 after connect, one more after every
    // command whether it succeeded or not, wrapping at 2^32.
    uint32_t tag = 1;

    _massStorageLibusbDevice() = default;
    ~_massStorageLibusbDevice();
    _massStorageLibusbDevice(const _massStorageLibusbDevice&) = delete;
    _massStorageLibusbDevice& operator=(const _massStorageLibusbDevice&) = delete;
};

// A device check: OK when the descriptor carries the model's VID:PID,
// UNKOWN otherwise, ARGUMENTBAD for a NULL descriptor.
using MassStorage_DeviceCheck_Libusb = DevRet (*)(const libusb_device_descriptor* descriptor);

// The disk models and the VID:PID pairs their checks accept: enumerator
// suffix, check suffix, then the pairs. Only the fingerprint-disk loader's
// enumerator is wired to a device type; the other disk types enumerate
// through the SCSI layer, and their enumerators here are offered for a host
// without it. A model M has
//   DevRet MassStorage_EnumDevice_<E>_Ex_Libusb(filter (not read), buffer, length, count)
//   DevRet MassStorage_Inner_IsValidDevice_<C>_Libusb(descriptor)
// and the first disk model, without a suffix, MassStorage_EnumDevice_Ex_Libusb
// and MassStorage_Inner_IsValidDevice_Libusb (7c1e:0501).
#define MSLIBUSB_MODELS(X)                                    \
    X(FPDiskLoader, FPDiskLoader, {0x706b, 0x807a})           \
    X(3639, 3639, {0x13fd, 0x3639})                           \
    X(3861, 3861, {0x13fd, 0x3861})                           \
    X(261, 261, {0x0015, 0x0029})                             \
    X(RZKTDisk, RZKTDisk, {0x7c1e, 0x0d01}, {0x706b, 0x807a}) \
    X(BlockDisk, BlockDisk, {0x7c1e, 0x0d10})                 \
    X(OvrelDisk1, OvrelDisk1, {0x7c1e, 0x0d03})               \
    X(OvrelDisk2, OvrelDisk2, {0x7c1e, 0x0d04})               \
    X(OvrelDisk3, OvrelDisk3, {0x7c1e, 0x0d05})               \
    X(FPDisk_TestCOS, FPDiskTestCOS, {0x7c1e, 0x000b})        \
    X(BrennK577, BrennK577, {0x7c1e, 0x0f02})                 \
    X(TFCard, TFCard, {0x7c1e, 0x0801})                       \
    X(SarnikDisk, SarnikDisk, {0x7c1e, 0x0d0f})               \
    X(TaxDisk, TaxDisk, {0x7c1e, 0x0d06})                     \
    X(Block2Disk, Block2Disk, {0x7c1e, 0x0d11})               \
    X(VTDisk, VTDisk, {0x7c1e, 0x0d13})

DevRet MassStorage_EnumDevice_Ex_Libusb(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_Inner_IsValidDevice_Libusb(const libusb_device_descriptor* descriptor);
#define MSLIBUSB_DECLARE_MODEL(E, C, ...)                                                                      \
    DevRet MassStorage_EnumDevice_##E##_Ex_Libusb(void* filter, char* buffer, size_t* bufferLength,            \
                                                  size_t* count);                                              \
    DevRet MassStorage_Inner_IsValidDevice_##C##_Libusb(const libusb_device_descriptor* descriptor);
MSLIBUSB_MODELS(MSLIBUSB_DECLARE_MODEL)
#undef MSLIBUSB_DECLARE_MODEL

// Lists the path of every device that `check` accepts (NULL: every device)
// and that has a Bulk-Only mass-storage interface, as a multi-string (see
// DevFuncList). The filter is not read.
DevRet MassStorage_Inner_EnumDevice_Ex_Libusb(MassStorage_DeviceCheck_Libusb check, void* filter, char* buffer,
                                              size_t* bufferLength, size_t* count);

// What path matching finds out about a device.
struct MassStorage_PathMatch_Libusb {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t interfaceNumber = 0;
    uint8_t inEndpoint = 0;
    uint8_t outEndpoint = 0;
};
// OK when the device has the Bulk-Only interface that `path` names, with a
// bulk IN and a bulk OUT endpoint (the first of each); ENUM_FAIL otherwise.
DevRet MassStorage_Inner_ComparePath_Libusb(libusb_device* device, const char* path,
                                            MassStorage_PathMatch_Libusb* matchOut);

// Opens the device of the path (fresh libusb context); the context is not
// read. No device of the path that opens gives UNKOWN.
DevRet MassStorage_Connect_Ex_Libusb(const char* path, const _deviceContext* context, void** handleOut);
// Gives the interface (and a detached kernel driver) back, closes the device
// and frees the record. Must not overlap a send on the handle.
DevRet MassStorage_DisConnect_Ex_Libusb(void* handle, const _deviceContext* context);
// One command, as the layout above says, under the path's lock. The
// context's time-out (else 60 s) bounds every transfer and, in mode 2, the
// whole data-and-status read; its logical-unit flag selects the unit. No
// context, or a mode other than 1 and 2, gives CALL_NOT_SUPPORTED; the
// handle, input, output and output length must all be given (ARGUMENTBAD),
// in mode 1 too, where the output is not written. A mode-2 read of more than
// MSLIBUSB_READ_MAX bytes is refused before anything is sent.
DevRet MassStorage_SendCmd_Ex_Libusb(void* handle, const _deviceContext* context, const uint8_t* input,
                                     size_t inputLength, uint8_t* output, size_t* outputLength);
// Nothing to reset: OK.
DevRet MassStorage_Reset_Ex_Libusb(void* handle, const _deviceContext* context, uint8_t* output,
                                   size_t* outputLength);

// The steps of one command, for the send above.
// Sends the command block: ARGUMENTBAD for a NULL CDB, an IN endpoint or an
// L outside 1..16; a halted endpoint is cleared and the block sent again (at
// most MSLIBUSB_CLEAR_HALT_MAX clears, then UNKOWN); a busy interface gives
// DEV_BUSY; any other failure UNKOWN.
DevRet MassStorage_Inner_SendCommand_Libusb(libusb_device_handle* handle, uint8_t outEndpoint, uint8_t lun,
                                            const uint8_t* cdb, uint8_t cdbLength, uint8_t flags,
                                            uint32_t dataLength, uint32_t tag, unsigned timeout);
// Reads and checks the status wrapper of the command with `tag`.
DevRet MassStorage_Inner_GetStatus_Libusb(libusb_device_handle* handle, uint8_t inEndpoint, uint32_t tag,
                                          unsigned timeout);
// Mode 1 and mode 2 commands.
DevRet MassStorage_Inner_WriteOutputReport_Libusb(_massStorageLibusbDevice* device, uint8_t lun,
                                                  const uint8_t* input, size_t inputLength, unsigned timeout);
DevRet MassStorage_Inner_ReadInputReport_Libusb(_massStorageLibusbDevice* device, uint8_t lun,
                                                const uint8_t* input, size_t inputLength, uint8_t* output,
                                                size_t* outputLength, unsigned timeout);

// libusb result to DeviceIo code.
DevRet MassStorage_Inner_Ret_Libusb2DeviceIo(int libusbResult);

extern const DevFuncList g_MassFPDiskLoader_FuncList;
