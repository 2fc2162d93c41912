#pragma once
// Records shared by the DeviceIo dispatcher and its transports: the device
// contexts, the function list of a device type, an enumerated device, a
// DeviceIo connection, and the conversion of CommUtility codes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "CommReturnCode.h"
#include "DevReturnCode.h"

// The longest device path, terminator included: 511 characters and a NUL.
constexpr size_t DEV_PATH_SIZE = 512;

// Serial line settings, read by the serial transport when it opens a port.
struct _deviceSerialPortInfo {
    uint32_t baudRate;    // bits per second
    uint8_t flowControl;  // 0 none, 1 RTS/CTS, 2 as the serial transport defines it
    uint8_t dataBits;     // code: 0 five, 1 six, 2 seven, 3 eight bits
    uint8_t parity;       // 0 none, 1 odd, 2 even
    uint8_t stopBits;     // 1 two stop bits, any other value one
};

// Transfer modes of a device context.
constexpr uint32_t DEV_MODE_SEND = 1;
constexpr uint32_t DEV_MODE_RECEIVE = 2;
constexpr uint32_t DEV_MODE_RECEIVE_INTERRUPT = 4;  // USB WBF only
// Any other mode is send then receive.

// The options of one transfer, as a transport hands them to DeviceIo.
struct _deviceContext {
    uint32_t mode;        // DEV_MODE_*; any other value sends then receives
    uint32_t subCommand;  // 0 normally; USB WBF: 8 starts the idle monitor
    void* parameter;      // USB WBF sub-command 8: points to the idle time (uint64_t ms)
    uint8_t reserved1;
    _deviceSerialPortInfo serial;
    uint8_t timeoutFlag;  // non-zero: timeoutMs applies
    uint64_t timeoutMs;
    uint8_t reserved2;
    uint8_t logicalUnitFlag;  // non-zero: logicalUnit selects the unit (Bulk-Only)
    uint32_t logicalUnit;
    // Reserved to the end of the record, so that it keeps the 80 bytes that
    // callers of the SDK allocate and clear for it.
    uint8_t reserved3[32];
};

// The per-call context that the caller of an SDK device operation supplies.
// It has the same fields as the transfer options; the transports copy it
// before each transfer and set the mode of the copy. Being the same record,
// it may also be handed to DeviceIo directly (the facade does so at connect
// and disconnect).
struct _cosDeviceContext : _deviceContext {};

static_assert(sizeof(_deviceContext) == 80, "the device context is an 80-byte record");
static_assert(sizeof(_cosDeviceContext) == sizeof(_deviceContext), "both contexts share one layout");

// The five entries of a device type. Every entry returns a DeviceIo code;
// lengths are in-out (capacity in, bytes needed or written out).
struct DevFuncList {
    // Lists the paths of every device of the type as a multi-string (each
    // path NUL-terminated, then one more NUL). A NULL buffer asks for the
    // size; a short one gives BUFFER_TOO_SMALL with the size needed. The
    // filter is handed through unread by the built-in enumerators.
    DevRet (*enumDevice)(void* filter, char* buffer, size_t* bufferLength, size_t* count);
    // Opens the device of a path as its enumerator wrote it; the transport's
    // own connection record comes back in transportHandleOut.
    DevRet (*connect)(const char* path, const _deviceContext* context, void** transportHandleOut);
    // Closes the connection and frees the transport's record.
    DevRet (*disConnect)(void* transportHandle, const _deviceContext* context);
    // One exchange as the context's mode says.
    DevRet (*sendCmd)(void* transportHandle, const _deviceContext* context, const uint8_t* input,
                      size_t inputLength, uint8_t* output, size_t* outputLength);
    DevRet (*reset)(void* transportHandle, const _deviceContext* context, uint8_t* output,
                    size_t* outputLength);
};

// One enumerated device: the device type of the slot that listed it and the
// device's path (NUL-terminated, zero after the terminator).
struct DevEnumElement {
    int32_t devType;
    char devName[DEV_PATH_SIZE];
};

// One DeviceIo connection, from DeviceIo_Connect_Ex to a successful
// DeviceIo_DisConnect_Ex.
struct DevHandle {
    uint32_t devType;
    void* transportHandle;        // owned by the transport
    const DevFuncList* funcList;  // the list of the slot that opened it
    // A list added at run time stays alive while a connection opened through
    // it is open, even if its device type is replaced or deleted meanwhile.
    std::shared_ptr<const DevFuncList> funcListOwner;
};

// CommUtility code to DeviceIo code, for the transports' locks and cipher
// steps. Codes without a DeviceIo counterpart become UNKOWN.
DevRet DEVComm_CommUtilRetConvert(CommRet code);

// One row of a code-conversion table: every code from first to last (as
// unsigned values) maps to `to`.
template <typename To>
struct RetRange {
    uint32_t first;
    uint32_t last;
    To to;
};

// Looks a code up in a table of ranges; codes that no row holds give the
// fallback.
template <typename To, size_t N>
constexpr To retRangeLookup(const RetRange<To> (&table)[N], uint32_t code, To fallback) {
    for (const RetRange<To>& row : table) {
        if (code >= row.first && code <= row.last) return row.to;
    }
    return fallback;
}

// Hands `n` bytes to a caller by the output rule: a NULL output only
// receives the length; a capacity below n gives BUFFER_TOO_SMALL with the
// length needed; otherwise the bytes are copied. outputLength receives n.
DevRet DevCommon_DeliverBytes(const void* data, size_t n, void* output, size_t* outputLength);
