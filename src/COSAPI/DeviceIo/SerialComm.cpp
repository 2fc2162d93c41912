#include "SerialComm.h"

#include <openssl/crypto.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "CommMutexWrapper.h"
#include "CommTime.h"
#include "DevTypeTable.h"
#include "SerialUtil.h"

const DevFuncList g_SerailComm_FuncList = {
    SerialComm_EnumDevice_Ex, SerialComm_Connect_Ex, SerialComm_DisConnect_Ex,
    SerialComm_SendCmd_Ex,    SerialComm_Reset_Ex,
};

namespace {

constexpr char kLockPrefix[] = "SerialComm_Lock_";
constexpr char kReadLockPrefix[] = "SerialComm_ReadLock_";
constexpr size_t kLockNameSize = 1024;

struct SpeedRow {
    uint32_t baudRate;
    speed_t speed;
};

constexpr SpeedRow kSpeeds[] = {
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Flow-control codes of the line settings.
constexpr uint8_t FLOW_HARDWARE = 1;
constexpr uint8_t FLOW_SOFTWARE = 2;

constexpr tcflag_t kCharacterSizes[] = {CS5, CS6, CS7, CS8};

// Waits until the descriptor is ready for `events` or `ms` milliseconds have
// passed. Long waits are cut into pieces that poll's int count takes.
void waitFor(int fd, short events, uint64_t ms) {
    pollfd p{fd, events, 0};
    const int piece = ms > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
    (void)poll(&p, 1, piece);
}

DevRet closeRecord(SerialCommDevice* record) {
    if (record->fd >= 0) close(record->fd);
    if (record->lock != nullptr) CommUtil_Mutex_Destroy(record->lock);
    if (record->readLock != nullptr) CommUtil_Mutex_Destroy(record->readLock);
    delete record;
    return DevRet::OK;
}

}  // namespace

bool SerialComm_Inner_Speed(uint32_t baudRate, speed_t* speedOut) {
    for (const SpeedRow& row : kSpeeds) {
        if (row.baudRate == baudRate) {
            *speedOut = row.speed;
            return true;
        }
    }
    return false;
}

uint64_t SerialComm_Inner_ReadBudgetMs(const _deviceContext* context, size_t n, uint32_t baudRate) {
    if (context != nullptr && context->timeoutFlag != 0) return context->timeoutMs;
    const uint64_t seconds = baudRate == 0 ? 0 : static_cast<uint64_t>(n) * 20 / baudRate;
    return seconds * 1000 + SERIALCOMM_READ_BASE_MS;
}

// ---------------------------------------------------------------------------
// Listing

DevRet SerialComm_EnumDevice_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count) {
    (void)filter;
    return SerialComm_Inner_EnumDevice(nullptr, buffer, bufferLength, count);
}

// ---------------------------------------------------------------------------
// Port set-up

DevRet SerialComm_Inner_SetPort(SerialCommDevice* handle, const _deviceSerialPortInfo* settings) {
    if (handle == nullptr || settings == nullptr) return DevRet::ARGUMENTBAD;

    // Only the settings below reach the line: nothing of what the port held
    // before (echo, line editing, translations) survives.
    termios attributes{};
    cfmakeraw(&attributes);
    termios current{};
    if (tcgetattr(handle->fd, &current) != 0) return DevRet::UNKOWN;  // not a terminal

    // A context that names no rate (a caller without one zeroes it) runs the
    // line at the default speed; any other rate outside the table is refused.
    const uint32_t baudRate = settings->baudRate != 0 ? settings->baudRate : SERIALCOMM_DEFAULT_SETTINGS.baudRate;
    speed_t speed = B0;
    if (!SerialComm_Inner_Speed(baudRate, &speed)) return DevRet::UNKOWN;
    if (cfsetispeed(&attributes, speed) != 0 || cfsetospeed(&attributes, speed) != 0) return DevRet::UNKOWN;

    attributes.c_cflag |= CLOCAL | CREAD;
    attributes.c_cflag &= ~CRTSCTS;
    attributes.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (settings->flowControl == FLOW_HARDWARE) {
        attributes.c_cflag |= CRTSCTS;
    } else if (settings->flowControl == FLOW_SOFTWARE) {
        // XON/XOFF in both directions, the usual meaning of the third
        // flow-control choice.
        attributes.c_iflag |= IXON | IXOFF;
    }
    attributes.c_cflag &= ~CSIZE;
    attributes.c_cflag |= settings->dataBits < 3 ? kCharacterSizes[settings->dataBits] : CS8;
    if (settings->parity == 1) {
        attributes.c_cflag |= PARENB | PARODD;
    } else if (settings->parity == 2) {
        attributes.c_cflag |= PARENB;
        attributes.c_cflag &= ~PARODD;
    } else {
        attributes.c_cflag &= ~PARENB;
    }
    if (settings->stopBits == 1) {
        attributes.c_cflag |= CSTOPB;
    } else {
        attributes.c_cflag &= ~CSTOPB;
    }
    attributes.c_oflag &= ~OPOST;
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 1;

    if (tcflush(handle->fd, TCIFLUSH) != 0) return DevRet::UNKOWN;
    if (tcsetattr(handle->fd, TCSANOW, &attributes) != 0) return DevRet::UNKOWN;
    // tcsetattr succeeds when any of the changes took; a driver that cannot
    // run the line at the rate keeps another one. Reads would then be
    // budgeted for a rate the line does not run at.
    termios applied{};
    if (tcgetattr(handle->fd, &applied) != 0) return DevRet::UNKOWN;
    const speed_t input = cfgetispeed(&applied);
    if (cfgetospeed(&applied) != speed || (input != speed && input != B0)) return DevRet::UNKOWN;

    handle->baudRate = baudRate;
    return DevRet::OK;
}

// ---------------------------------------------------------------------------
// Connect and disconnect

DevRet SerialComm_Connect_Ex(const char* path, const _deviceContext* context, void** handleOut) {
    if (handleOut != nullptr) *handleOut = nullptr;
    if (path == nullptr || handleOut == nullptr) return DevRet::ARGUMENTBAD;
    const _deviceSerialPortInfo settings = context != nullptr ? context->serial : SERIALCOMM_DEFAULT_SETTINGS;

    std::unique_ptr<SerialCommDevice> record(new (std::nothrow) SerialCommDevice);
    if (!record) return DevRet::HOST_MEMORY;
    // Neither may a missing carrier block the open, nor may the port become
    // the controlling terminal of the service that loaded us.
    record->fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (record->fd < 0) {
        const int error = errno;
        return error == EACCES || error == EPERM ? DevRet::PERMISSION_INVALID : DevRet::CONNECT_FAIL;
    }
    record->baudRate = 0;
    if (SerialComm_Inner_SetPort(record.get(), &settings) != DevRet::OK) {
        closeRecord(record.release());
        return DevRet::THIRD_LIB_INIT_FAIL;
    }
    for (auto lock : {std::make_pair(kLockPrefix, &record->lock), std::make_pair(kReadLockPrefix, &record->readLock)}) {
        char name[kLockNameSize];
        std::snprintf(name, sizeof name, "%s%s", lock.first, path);
        const CommRet created = CommUtil_Mutex_Init(name, lock.second);
        if (created != CommRet::OK) {
            *lock.second = nullptr;
            closeRecord(record.release());
            return DEVComm_CommUtilRetConvert(created);
        }
    }
    *handleOut = record.release();
    return DevRet::OK;
}

DevRet SerialComm_DisConnect_Ex(void* handle, const _deviceContext* context) {
    (void)context;
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    return closeRecord(static_cast<SerialCommDevice*>(handle));
}

DevRet SerialComm_Reset_Ex(void* handle, const _deviceContext* context, uint8_t* output, size_t* outputLength) {
    (void)handle;
    (void)context;
    (void)output;
    (void)outputLength;
    return DevRet::OK;
}

// ---------------------------------------------------------------------------
// Transfers

DevRet SerialComm_Inner_Output(SerialCommDevice* handle, const _deviceContext* context, const uint8_t* data,
                               size_t length) {
    (void)context;
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    size_t written = 0;
    while (written < length) {
        const ssize_t n = write(handle->fd, data + written, length - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return DevRet::COMMUNICATE_FAIL;
        // The output queue is full (flow control or a slow line): wait for
        // room instead of spinning.
        waitFor(handle->fd, POLLOUT, 1000);
    }
    return DevRet::OK;
}

DevRet SerialComm_Inner_Input(SerialCommDevice* handle, const _deviceContext* context, uint8_t* buffer, size_t length) {
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    const uint64_t budget = SerialComm_Inner_ReadBudgetMs(context, length, handle->baudRate);
    const uint64_t start = CommUtil_GetTickCount();
    size_t got = 0;
    while (got < length) {
        const uint64_t used = CommUtil_GetTickCount() - start;
        if (used >= budget) {
            errno = ETIMEDOUT;
            return DevRet::TIMEOUT;
        }
        const ssize_t n = read(handle->fd, buffer + got, length - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Nothing on the line yet: sleep until something arrives or the
            // budget is spent.
            waitFor(handle->fd, POLLIN, budget - used);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // An I/O error, or the end of the line (the device hung up).
            return DevRet::COMMUNICATE_FAIL;
        }
    }
    return DevRet::OK;
}

DevRet SerialComm_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input, size_t inputLength,
                             uint8_t* output, size_t* outputLength) {
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    auto* device = static_cast<SerialCommDevice*>(handle);
    if (context == nullptr) return DevRet::ARGUMENTBAD;
    // The two directions of the line are independent: a write (an abort,
    // say) must not wait until a read that waits for a reply has timed out.
    const CommMutexGuard lock(context->mode == DEV_MODE_RECEIVE ? device->readLock : device->lock);
    if (lock.result() != CommRet::OK) return DEVComm_CommUtilRetConvert(lock.result());

    if (context->mode == DEV_MODE_SEND) {
        if (input == nullptr || inputLength == 0) return DevRet::ARGUMENTBAD;
        if (inputLength > SERIALCOMM_BUFFER_SIZE) return DevRet::BUFFER_TOO_SMALL;
        return SerialComm_Inner_Output(device, context, input, inputLength);
    }
    if (context->mode == DEV_MODE_RECEIVE) {
        if (output == nullptr || outputLength == nullptr || *outputLength == 0) return DevRet::ARGUMENTBAD;
        const size_t wanted = *outputLength;
        if (wanted > SERIALCOMM_BUFFER_SIZE) return DevRet::BUFFER_TOO_SMALL;
        // The bytes go to the caller only once all of them are there.
        std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[wanted]);
        if (!scratch) return DevRet::HOST_MEMORY;
        const DevRet r = SerialComm_Inner_Input(device, context, scratch.get(), wanted);
        if (r == DevRet::OK) std::memcpy(output, scratch.get(), wanted);
        // A key's reply (a PIN, a key) must not stay in freed memory.
        OPENSSL_cleanse(scratch.get(), wanted);
        return r;
    }
    return DevRet::ARGUMENTBAD;
}
