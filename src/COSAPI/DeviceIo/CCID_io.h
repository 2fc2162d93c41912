#pragma once
// The CCID transport: USB smart-card readers and reader-like chips of the
// chip/smart-card interface device class (0x0B), for the common readers
// (device type 0x0d) and the chip loader that presents itself as a reader
// (device type 0x34).
//
// Every exchange is one CCID bulk message and its reply: a send wraps the
// caller's bytes (an APDU or a raw stream) in PC_to_RDR_XfrBlock and returns
// the data of the reader's RDR_to_PC_DataBlock; the reset entry powers slot 0
// on and returns the card's answer to reset (ATR). While a connection is
// open, a thread reads the reader's interrupt endpoint and prints card
// insertions and removals to standard output.
//
// A device is named by the path "%04x:%04x:%02x:%s" (bus number, device
// address, interface number, the interface's string). Only the first three
// fields name the interface; the string is informative and is cut so that a
// path never exceeds DEV_PATH_SIZE - 1 characters.
#include <libusb.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "DevCommon.h"
#include "DevLibusb.h"

// The interface class of CCID.
constexpr uint8_t CCID_INTERFACE_CLASS = 0x0B;
// A connection's reply buffer, and the most one read asks for.
constexpr size_t CCID_REPLY_BUFFER_SIZE = 102400;
// The room for a lock name.
constexpr size_t CCID_LOCK_NAME_SIZE = 1024;
// The bytes of the interface's class descriptor a connection keeps.
constexpr size_t CCID_CLASS_DESCRIPTOR_SIZE = 54;
// Marker of "no kernel driver was detached".
constexpr uint8_t CCID_NO_DETACHED_DRIVER = 255;
// A reader needs this long after it is opened and reset.
constexpr int32_t CCID_CONNECT_SETTLE_MS = 100;
// The interrupt thread's reads: their size and time-out. The time-out bounds
// how long a stop waits for the thread.
constexpr size_t CCID_INTERRUPT_READ_SIZE = 128;
constexpr unsigned CCID_INTERRUPT_TIMEOUT_MS = 50;
// The locks of a path are these names followed by the path.
constexpr char CCID_LOCK_PREFIX[] = "USBCCID_Lock_";
constexpr char CCID_ABORT_LOCK_PREFIX[] = "USBCCID_AbortLock_";

// The CCID bulk message header, the same 10 bytes in both directions.
constexpr size_t CCID_HEADER_SIZE = 10;
constexpr size_t CCID_OFFSET_LENGTH = 1;    // dwLength, little-endian
constexpr size_t CCID_OFFSET_SLOT = 5;      // bSlot
constexpr size_t CCID_OFFSET_SEQUENCE = 6;  // bSeq
constexpr size_t CCID_OFFSET_STATUS = 7;    // bStatus of a reply
constexpr size_t CCID_OFFSET_ERROR = 8;     // bError of a reply

// Messages the transport sends.
constexpr uint8_t CCID_PC_TO_RDR_ICC_POWER_ON = 0x62;
constexpr uint8_t CCID_PC_TO_RDR_ICC_POWER_OFF = 0x63;
constexpr uint8_t CCID_PC_TO_RDR_GET_SLOT_STATUS = 0x65;
constexpr uint8_t CCID_PC_TO_RDR_XFR_BLOCK = 0x6F;
// The interrupt message of a card inserted or removed.
constexpr uint8_t CCID_RDR_TO_PC_NOTIFY_SLOT_CHANGE = 0x50;
// bmCommandStatus (bits 7-6 of bStatus) of a reader asking for more time.
constexpr uint8_t CCID_COMMAND_STATUS_TIME_EXTENSION = 2;

// Replies read for one message at the most: a reply left over from an
// exchange that timed out earlier (its bSeq is another message's) is passed
// over, and so is a reader's request for more time; beyond these counts the
// exchange fails with RECEIVE_DATA_INVALID.
constexpr int CCID_MAX_STALE_REPLIES = 8;
constexpr int CCID_MAX_TIME_EXTENSIONS = 1024;

// The enumerators of the two device types: the paths of every CCID interface
// of every device whose VID:PID the type accepts, as a multi-string (see
// DevFuncList). The filter is not read.
DevRet CCID_EnumDevice_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet CCID_EnumDevice_THMLoader_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);

// Opens the reader interface a path names, resets the device and starts the
// interrupt thread; the context is not read. The interface is claimed only
// when a write needs it. On success *handleOut is a new _ccidDevice.
DevRet CCID_Connect_Ex(const char* path, const _deviceContext* context, void** handleOut);
// Powers the card off (the context's time-out applies; the result is not
// looked at), stops the interrupt thread, gives the interface and a detached
// kernel driver back and frees the connection. Must not overlap a send on
// the handle.
DevRet CCID_DisConnect_Ex(void* handle, const _deviceContext* context);
// One APDU exchange: PC_to_RDR_XfrBlock with the input, the reply's data into
// the output (the output length is in-out). A context with a non-zero
// sub-command is refused with CALL_NOT_SUPPORTED before anything is written.
DevRet CCID_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input, size_t inputLength,
                       uint8_t* output, size_t* outputLength);
// Powers slot 0 on and returns the ATR; a NULL output asks for its length.
DevRet CCID_Reset_Ex(void* handle, const _deviceContext* context, uint8_t* output, size_t* outputLength);

// Steps of the transport, offered to its tests.
//
// Lists the CCID interfaces of the devices whose descriptor carries one of
// the n VID:PID pairs.
DevRet CCID_Inner_EnumDevice_Ex(const uint16_t* vendorIds, const uint16_t* productIds, size_t n, char* buffer,
                                size_t* bufferLength, size_t* count);
// OK when pair i (vendorIds[i], productIds[i]) is the descriptor's for some
// i, UNKOWN when none is; ARGUMENTBAD for NULL arguments or n = 0.
DevRet CCID_Inner_IsTargetDevice(const libusb_device_descriptor* descriptor, const uint16_t* vendorIds,
                                 const uint16_t* productIds, size_t n);
// The path of one interface with its string, cut to DEV_PATH_SIZE - 1
// characters; size query and capacity as DevLibusb_MakePath.
DevRet CCID_Inner_MakePath(libusb_device* device, uint8_t interfaceNumber, const char* interfaceString,
                           char* buffer, size_t* lengthInOut);
// String descriptor `index` in ASCII into a buffer of `size` bytes (at most
// size - 1 characters and a NUL). An index of 0 or a string that cannot be
// read gives an empty string and a failure code.
DevRet CCID_Inner_GetStringDescriptor(libusb_device_handle* handle, uint8_t index, char* buffer, size_t size);

// What the path matching finds on a device.
struct CCID_PathMatch {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t interfaceNumber = 0;
    uint8_t interruptEndpoint = 0;  // 0: the interface has none
    uint8_t bulkIn = 0;
    uint8_t bulkOut = 0;
    uint8_t stringIndex = 0;
    // The first bytes of the interface's class-specific descriptors, zeros
    // beyond what the interface has.
    uint8_t classDescriptor[CCID_CLASS_DESCRIPTOR_SIZE] = {};
};
// Whether the first three fields of the path name a CCID interface of the
// device with a bulk IN and a bulk OUT endpoint: OK, DEVNAME_PARSE_FAIL for a
// path of fewer than three colons, ENUM_FAIL (or a mapped descriptor error)
// otherwise. matchOut may be NULL.
DevRet CCID_Inner_ComparePath(libusb_device* device, const char* path, CCID_PathMatch* matchOut);

// A libusb result as a DeviceIo code.
DevRet CCID_Inner_Ret_Libusb2DeviceIo(int libusbResult);
// The verdict on a reply: RECEIVE_DATA_INVALID under 10 bytes or with a
// dwLength beyond the bytes received, DEV_COMMAND_FAIL for a non-zero
// bError, else OK.
DevRet CCID_Inner_Ret_CCID2DeviceIo_Status(const uint8_t* reply, size_t length);
// The sub-commands of a send: none is served.
DevRet CCID_Inner_Spec_Ex(void* handle, const _deviceContext* context);
// Prints the slot changes of one interrupt message ("slot %d connected" or
// "slot %d disconnected", a line each) to standard output; anything but a
// NotifySlotChange of at least 2 bytes prints nothing.
void CCID_Inner_ReportSlotChanges(const uint8_t* message, size_t length);

// One connection: the transport handle that connect returns. The record owns
// its libusb context and handle, its references to the path's two locks,
// its reply buffer and its interrupt thread.
struct _ccidDevice {
    _ccidDevice() = default;
    // Stops the interrupt thread, gives the interface and a detached kernel
    // driver back, closes the handle, exits the context and lets go of the
    // locks.
    ~_ccidDevice();
    _ccidDevice(const _ccidDevice&) = delete;
    _ccidDevice& operator=(const _ccidDevice&) = delete;

    DevLibusb_Context context;
    DevLibusb_Handle handle;
    void* lock = nullptr;  // CCID_LOCK_PREFIX + path: one message and its reply
    char path[DEV_PATH_SIZE] = {};
    char interfaceString[DEV_PATH_SIZE] = {};  // for reference only
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t interfaceNumber = 0;
    uint8_t detachedDriver = CCID_NO_DETACHED_DRIVER;
    uint8_t interruptEndpoint = 0;
    uint8_t bulkIn = 0;
    uint8_t bulkOut = 0;
    std::unique_ptr<uint8_t[]> reply;
    uint64_t replyLength = 0;
    uint8_t sequence = 0;  // bSeq of the next message
    uint8_t classDescriptor[CCID_CLASS_DESCRIPTOR_SIZE] = {};  // for reference only
    void* abortLock = nullptr;  // CCID_ABORT_LOCK_PREFIX + path: held by the thread while it reads
    void* thread = nullptr;     // the interrupt thread; NULL when none runs
    std::atomic<bool> stopRequest{false};
    std::atomic<bool> threadRunning{false};
};

// Claims the interface on demand, taking it from a kernel driver when that
// holds it; a driver detached is recorded for the disconnect.
DevRet CCID_Inner_claim_interface(_ccidDevice* device);
// Writes all of data to the bulk OUT endpoint.
DevRet CCID_Inner_sendcmd_out(_ccidDevice* device, const uint8_t* data, size_t length, unsigned timeout);
// One bulk IN transfer of up to CCID_REPLY_BUFFER_SIZE bytes into the reply
// buffer; replyLength receives the count.
DevRet CCID_Inner_sendcmd_in(_ccidDevice* device, unsigned timeout);
// PC_to_RDR_GetSlotStatus for slot 0, its reply checked.
DevRet CCID_Inner_GetSlotStatus(_ccidDevice* device, const _deviceContext* context);
// The body of the interrupt thread (argument: the _ccidDevice).
int CCID_Inner_InterruptThread(void* argument);
