#pragma once
// The device side of a serial line, for tests of the serial transports.
//
// A PtyPair is a bare pseudo-terminal: the host code under test opens its
// slave path as it would open /dev/ttyUSB0, and a SerialDevice serves the
// master side. The device runs a worker thread that reads what the host
// writes, hands it to a model written from the device side of one protocol,
// and writes the model's answers back, each piece after the delay the model
// asked for. Nothing here knows the host's framing code.
//
//     serialemu::PtyPair pty;
//     auto module = std::make_shared<serialemu::ModuleLineModel>(responder);
//     serialemu::SerialDevice device(pty.master(), module);
//     ... connect the host to pty.slavePath() ...
//     module->waitForFrames(1);
//
// A pty runs every line at eight data bits without parity whatever the host
// asks; LineSettings.h records what the host asked.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace serialemu {

using Bytes = std::vector<uint8_t>;
using Millis = std::chrono::milliseconds;

// How long the helpers wait for the host before a test gives up.
inline constexpr Millis kPatience{10000};

// One piece of an answer, written after `delay` (counted from the previous
// piece, or from the moment the model answered).
struct Chunk {
    Bytes bytes;
    Millis delay{0};
};
using Answer = std::vector<Chunk>;

// An answer in one piece, written at once.
inline Answer now(Bytes bytes) { return Answer{Chunk{std::move(bytes), Millis{0}}}; }

// A bare pseudo-terminal pair: the master for the device, the slave path
// for the host. The slave stays open as long as the pair, so that the line
// does not hang up between two host connections.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

// What a model sees of the line: the host's bytes not yet taken, and the
// way back.
class SerialDeviceModel {
public:
    virtual ~SerialDeviceModel() = default;
    // Called on the device's thread whenever host bytes arrive. The model
    // takes from the front of `pending` what it has understood, and returns
    // what goes back on the line (possibly nothing).
    virtual Answer onReceive(std::deque<uint8_t>& pending) = 0;
};

// Serves the master side of a line with a model.
class SerialDevice {
public:
    // The master descriptor stays the caller's; it is switched to
    // non-blocking mode.
    SerialDevice(int master, std::shared_ptr<SerialDeviceModel> model);
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Puts bytes on the line from the test itself (noise, a stray reply).
    void send(Answer answer);
    // Every byte the host has written so far, in order.
    Bytes received() const;
    // Waits until the host has written at least n bytes in all.
    bool waitReceived(size_t n, Millis patience = kPatience) const;
    // Waits until every answer has gone out on the line.
    bool waitSent(Millis patience = kPatience) const;

private:
    struct Scheduled {
        std::chrono::steady_clock::time_point due;
        Bytes bytes;
    };
    void run();
    void schedule(Answer answer);
    void wake();

    int m_master;
    int m_wake = -1;  // eventfd that wakes the worker
    std::shared_ptr<SerialDeviceModel> m_model;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stop = false;
    Bytes m_received;
    std::deque<uint8_t> m_pending;  // worker only
    std::deque<Scheduled> m_outgoing;
    Bytes m_writing;  // the piece being written
    std::thread m_worker;
};

}  // namespace serialemu
