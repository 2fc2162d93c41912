/*
 * Runs the device end of a serial line on a pseudo-terminal. PtyPair opens a pty with its slave in
 * raw mode, and SerialDevice serves a master descriptor from a worker thread that polls it along
 * with an eventfd. Each pass moves the pieces that are due into m_writing under m_mutex, polls,
 * hands what was read to the model, queues the model's answer and writes what the line accepts.
 * send and the destructor wake the worker through the eventfd. The waiting methods block on
 * m_changed, which the worker signals as bytes arrive or the queue drains.
 */
#include "SerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace serialemu {

using Clock = std::chrono::steady_clock;

PtyPair::PtyPair() {
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "openpty");
    }
    m_slavePath = name;
    // Raw from the start: nothing the device writes is echoed or edited
    // before the host sets the line up.
    termios raw{};
    tcgetattr(m_slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_slave, TCSANOW, &raw);
}

PtyPair::~PtyPair() {
    close(m_slave);
    close(m_master);
}

// The master must be non-blocking before the worker starts: its read loop ends only when read
// returns 0 or -1, so a blocking descriptor would stall the worker after the last byte.
SerialDevice::SerialDevice(int master, std::shared_ptr<SerialDeviceModel> model)
    : m_master(master), m_model(std::move(model)) {
    const int flags = fcntl(m_master, F_GETFL);
    fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    m_worker = std::thread([this] { run(); });
}

// m_stop is set under the lock and the worker is woken out of poll; it returns at the top of its
// next pass, and the eventfd it polls is closed only after join.
SerialDevice::~SerialDevice() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    wake();
    m_worker.join();
    close(m_wake);
}

void SerialDevice::wake() {
    const uint64_t one = 1;
    ssize_t ignored = write(m_wake, &one, sizeof one);
    (void)ignored;
}

// Called with m_mutex held. Example: if the last queued piece is due at now+50 ms, an answer with
// delays 0 and 20 gets due times of now+50 and now+70.
void SerialDevice::schedule(Answer answer) {
    // Pieces keep their order: each is due after the one before it.
    Clock::time_point due = Clock::now();
    if (!m_outgoing.empty() && m_outgoing.back().due > due) due = m_outgoing.back().due;
    for (Chunk& chunk : answer) {
        due += chunk.delay;
        m_outgoing.push_back(Scheduled{due, std::move(chunk.bytes)});
    }
}

void SerialDevice::send(Answer answer) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        schedule(std::move(answer));
    }
    wake();
}

Bytes SerialDevice::received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

bool SerialDevice::waitReceived(size_t n, Millis patience) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, patience, [&] { return m_received.size() >= n; });
}

bool SerialDevice::waitSent(Millis patience) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Done only when no piece is still waiting for its time and nothing is left unwritten in
    // m_writing.
    return m_changed.wait_for(lock, patience, [&] { return m_outgoing.empty() && m_writing.empty(); });
}

void SerialDevice::run() {
    uint8_t chunk[4096];
    for (;;) {
        int timeout = -1;
        bool writing = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop) return;
            const Clock::time_point now = Clock::now();
            while (!m_outgoing.empty() && m_outgoing.front().due <= now) {
                Bytes& next = m_outgoing.front().bytes;
                m_writing.insert(m_writing.end(), next.begin(), next.end());
                m_outgoing.pop_front();
            }
            writing = !m_writing.empty();
            if (!writing && !m_outgoing.empty()) {
                // Rounded up so that poll does not return before the piece is due, and at least 1
                // ms: 2.3 ms left gives 3.
                const auto left = std::chrono::ceil<Millis>(m_outgoing.front().due - now).count();
                timeout = static_cast<int>(left < 1 ? 1 : left);
            }
            // Wakes waitSent once everything has gone out.
            if (!writing && m_outgoing.empty()) m_changed.notify_all();
        }

        // POLLOUT is asked for only when there are bytes to write; otherwise a writable master
        // would end every poll at once.
        pollfd fds[2] = {{m_master, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0}, {m_wake, POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            ssize_t ignored = read(m_wake, &count, sizeof count);
            (void)ignored;
        }
        if ((fds[0].revents & POLLHUP) && !(fds[0].revents & POLLIN)) {
            // Nobody holds the line open: wait for a host (or a stop)
            // without spinning.
            pollfd idle{m_wake, POLLIN, 0};
            poll(&idle, 1, 5);
        }

        if (fds[0].revents & POLLIN) {
            Bytes arrived;
            for (;;) {
                const ssize_t n = read(m_master, chunk, sizeof chunk);
                if (n <= 0) break;
                arrived.insert(arrived.end(), chunk, chunk + n);
            }
            if (!arrived.empty()) {
                m_pending.insert(m_pending.end(), arrived.begin(), arrived.end());
                // The model runs outside the lock because m_pending belongs to the worker alone;
                // bytes the model leaves there wait for the next read.
                Answer answer = m_model->onReceive(m_pending);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.insert(m_received.end(), arrived.begin(), arrived.end());
                schedule(std::move(answer));
                m_changed.notify_all();
            }
        }

        if (writing) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A partial write leaves the rest for the next pass; if the master is not ready, write
            // fails and nothing is removed.
            const ssize_t n = write(m_master, m_writing.data(), m_writing.size());
            if (n > 0) m_writing.erase(m_writing.begin(), m_writing.begin() + n);
            if (m_writing.empty()) m_changed.notify_all();
        }
    }
}

}  // namespace serialemu
