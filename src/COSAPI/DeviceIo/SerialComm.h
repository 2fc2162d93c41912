#pragma once
// The serial-port transport: raw bytes over a tty line, for the UART
// fingerprint modules, the lock modules and the simple and TMC serial
// devices. It lists the serial ports of the machine, opens one with the line
// settings of the caller's device context, writes a buffer, and reads an
// exact number of bytes within a time budget. It frames nothing and never
// resynchronises: its callers read headers and bodies with separate calls of
// known length.
//
// A port is named by its device node, "/dev/" and the tty name.
#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "DevCommon.h"

// The most bytes one write or read moves.
constexpr size_t SERIALCOMM_BUFFER_SIZE = 102400;
// The fixed part of a read's budget when the context sets no time-out.
constexpr uint64_t SERIALCOMM_READ_BASE_MS = 5000;
// Line settings of a connect without a context: 115200 8N1, no flow control.
constexpr _deviceSerialPortInfo SERIALCOMM_DEFAULT_SETTINGS = {115200, 0, 3, 0, 0};

// One connection: the transport handle that connect returns.
struct SerialCommDevice {
    int fd = -1;
    // The rate requested by the last successful port set-up; 0 until then.
    uint32_t baudRate = 0;
    // The named recursive locks of the path's writes ("SerialComm_Lock_" +
    // path) and reads ("SerialComm_ReadLock_" + path), shared by every
    // connection to the same path. A send command holds the lock of its
    // direction throughout.
    void* lock = nullptr;
    void* readLock = nullptr;
};

// Lists the serial ports as a multi-string; the filter is not read.
DevRet SerialComm_EnumDevice_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
// Opens the port of a path with the serial settings of the context (the
// defaults when it is NULL). A denied open gives PERMISSION_INVALID, any other
// failed open CONNECT_FAIL, a port that refuses the settings
// 3RD_LIB_INIT_FAIL. On every failure *handleOut is NULL.
DevRet SerialComm_Connect_Ex(const char* path, const _deviceContext* context, void** handleOut);
// Closes the port and frees the record; the context is not read.
DevRet SerialComm_DisConnect_Ex(void* handle, const _deviceContext* context);
// Under the path's lock of its direction: mode 1 writes the input; mode 2
// reads exactly *outputLength bytes into output, within the read budget.
// Bytes of a read that does not complete are dropped and output is left as
// it was.
DevRet SerialComm_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input, size_t inputLength,
                             uint8_t* output, size_t* outputLength);
// A serial line has nothing to reset.
DevRet SerialComm_Reset_Ex(void* handle, const _deviceContext* context, uint8_t* output, size_t* outputLength);

// Steps of the transport, offered to its tests.
//
// The terminal speed of a rate in bits per second; false for a rate the
// transport does not drive a line at.
bool SerialComm_Inner_Speed(uint32_t baudRate, speed_t* speedOut);
// Sets the line up in raw mode with the given settings and flushes pending
// input. A rate the port does not take, whether the transport or the port
// refuses it, fails the set-up (UNKOWN) instead of leaving the line at another
// rate.
DevRet SerialComm_Inner_SetPort(SerialCommDevice* handle, const _deviceSerialPortInfo* settings);
// Writes every byte of the buffer.
DevRet SerialComm_Inner_Output(SerialCommDevice* handle, const _deviceContext* context, const uint8_t* data,
                               size_t length);
// Reads exactly length bytes within the read budget; TIMEOUT (errno
// ETIMEDOUT) when they do not all arrive in it.
DevRet SerialComm_Inner_Input(SerialCommDevice* handle, const _deviceContext* context, uint8_t* buffer, size_t length);
// The budget of a read of n bytes in milliseconds: the context's time-out
// when its flag is set, otherwise n * 20 / baudRate seconds (whole seconds,
// the time of the bytes at a tenth of the rate) plus 5 seconds. A rate of 0
// has no time per byte: only the 5 seconds count.
uint64_t SerialComm_Inner_ReadBudgetMs(const _deviceContext* context, size_t n, uint32_t baudRate);
