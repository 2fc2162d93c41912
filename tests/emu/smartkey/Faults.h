#pragma once
// Faults a channel of the emulated key can put on its next replies. Each
// front end takes the kinds its channel can show (inject answers false for
// the others) and spends one per reply, in the order injected.
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace skemu {

enum class Fault {
    DropReply,      // the command runs; its reply never comes
    BadCrc,         // the reply's CRC or checksum is wrong
    ShortReply,     // the reply is cut short of what its length field says
    WrongReportId,  // the reply comes under another report id (HID) or session id (customer key)
    Busy,           // the key answers busy
    Garbage,        // bytes that are no reply come first (or instead)
};

class FaultPlan {
public:
    void add(Fault fault, unsigned count) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (unsigned i = 0; i < count; ++i) m_faults.push_back(fault);
    }
    // The fault of the next reply, if one is planned.
    std::optional<Fault> next() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_faults.empty()) return std::nullopt;
        const Fault f = m_faults.front();
        m_faults.pop_front();
        return f;
    }
    // The fault of the next reply, left in the plan.
    std::optional<Fault> peek() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_faults.empty()) return std::nullopt;
        return m_faults.front();
    }
    // Takes the next fault only when it is of this kind.
    bool nextIs(Fault fault) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_faults.empty() || m_faults.front() != fault) return false;
        m_faults.pop_front();
        return true;
    }
    size_t pending() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_faults.size();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_faults.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::deque<Fault> m_faults;
};

}  // namespace skemu
