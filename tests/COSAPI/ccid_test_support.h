#pragma once
// What the CCID transport and CCID key tests share: a reader on the emulated
// USB bus with a card in its slot, paths, message bytes and standard output
// caught in a pipe.
#include <libusb.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CcidCards.h"
#include "CcidReader.h"
#include "DevCommon.h"
#include "UsbBus.h"

namespace ccidtest {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kReaderVendor = 0x1122;  // device type 0x0d
constexpr uint16_t kReaderProduct = 0x0010;
constexpr uint16_t kLoaderVendor = 0x0925;  // device type 0x34
constexpr uint16_t kLoaderProduct = 0x9026;

inline std::string pathOf(const usbemu::EmulatedDevice& device, uint8_t interfaceNumber,
                          const std::string& text = "") {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%04x:%04x:%02x:", device.busNumber(), device.address(), interfaceNumber);
    return prefix + text;
}

inline _deviceContext contextOf(uint64_t timeoutMs = 0, uint32_t subCommand = 0) {
    _deviceContext ctx{};
    ctx.subCommand = subCommand;
    ctx.timeoutFlag = timeoutMs != 0 ? 1 : 0;
    ctx.timeoutMs = timeoutMs;
    return ctx;
}

// A PC_to_RDR message as the CCID class defines it, written out byte by byte.
inline Bytes message(uint8_t type, uint8_t sequence, const Bytes& data = {}) {
    const size_t n = data.size();
    Bytes m = {type,
               static_cast<uint8_t>(n),
               static_cast<uint8_t>(n >> 8),
               static_cast<uint8_t>(n >> 16),
               static_cast<uint8_t>(n >> 24),
               0x00,  // bSlot
               sequence,
               0x00,
               0x00,
               0x00};
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

// The libusb device of an emulated device, from a listing of its own.
class DeviceLookup {
public:
    DeviceLookup() {
        libusb_init(&m_context);
        m_count = libusb_get_device_list(m_context, &m_list);
    }
    ~DeviceLookup() {
        if (m_list != nullptr) libusb_free_device_list(m_list, 1);
        libusb_exit(m_context);
    }
    DeviceLookup(const DeviceLookup&) = delete;
    DeviceLookup& operator=(const DeviceLookup&) = delete;

    libusb_device* find(const usbemu::EmulatedDevice& device) const {
        for (ssize_t i = 0; i < m_count; ++i) {
            if (libusb_get_bus_number(m_list[i]) == device.busNumber() &&
                libusb_get_device_address(m_list[i]) == device.address()) {
                return m_list[i];
            }
        }
        return nullptr;
    }

private:
    libusb_context* m_context = nullptr;
    libusb_device** m_list = nullptr;
    ssize_t m_count = 0;
};

// Standard output goes into a pipe while the object lives, so that a test
// can wait for lines that another thread prints.
class StdoutPipe {
public:
    StdoutPipe() {
        std::fflush(stdout);
        if (pipe(m_fds) != 0) ADD_FAILURE() << "pipe";
        m_saved = dup(STDOUT_FILENO);
        dup2(m_fds[1], STDOUT_FILENO);
    }
    ~StdoutPipe() {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        close(m_fds[1]);
        close(m_fds[0]);
    }
    StdoutPipe(const StdoutPipe&) = delete;
    StdoutPipe& operator=(const StdoutPipe&) = delete;

    // What was printed once `lines` lines have come, or at the time-out.
    std::string waitForLines(size_t lines, int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (countLines() < lines) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{m_fds[0], POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char chunk[256];
            const ssize_t n = read(m_fds[0], chunk, sizeof chunk);
            if (n <= 0) break;
            m_text.append(chunk, static_cast<size_t>(n));
        }
        return m_text;
    }

private:
    size_t countLines() const {
        size_t n = 0;
        for (char c : m_text) n += c == '\n' ? 1 : 0;
        return n;
    }

    int m_fds[2] = {-1, -1};
    int m_saved = -1;
    std::string m_text;
};

// A bus with one reader whose slot holds a T=0 card.
class ReaderOnBus : public ::testing::Test {
protected:
    usbemu::EmulatedDevice& addReader(const ccidemu::ReaderInterfaceOptions& options = {},
                                      uint16_t vendor = kReaderVendor, uint16_t product = kReaderProduct) {
        return bus.addDevice(ccidemu::readerDevice(vendor, product, options), reader);
    }

    usbemu::UsbBus bus;
    std::shared_ptr<ccidemu::T0Card> card = std::make_shared<ccidemu::T0Card>();
    std::shared_ptr<ccidemu::CcidReader> reader = std::make_shared<ccidemu::CcidReader>(card);
};

}  // namespace ccidtest
