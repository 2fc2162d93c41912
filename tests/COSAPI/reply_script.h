#pragma once
// The replies a scripted module gives, by command code: the replies queued
// for a code go first, one each time, then the code's standing reply, and
// else the fallback. Safe to fill from a test while the device's thread
// picks.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace framingtest {

template <class Reply>
class ReplyScript {
public:
    explicit ReplyScript(Reply fallback) : m_fallback(std::move(fallback)) {}

    void queue(uint8_t cmd, const Reply& r, size_t times = 1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < times; ++i) m_queued[cmd].push_back(r);
    }
    void clearQueues() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queued.clear();
    }
    void always(uint8_t cmd, Reply r) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_standing[cmd] = std::move(r);
    }
    Reply pick(uint8_t cmd) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto q = m_queued.find(cmd);
        if (q != m_queued.end() && !q->second.empty()) {
            Reply r = q->second.front();
            q->second.pop_front();
            return r;
        }
        auto s = m_standing.find(cmd);
        return s != m_standing.end() ? s->second : m_fallback;
    }

private:
    const Reply m_fallback;
    std::mutex m_mutex;
    std::map<uint8_t, std::deque<Reply>> m_queued;
    std::map<uint8_t, Reply> m_standing;
};

}  // namespace framingtest
