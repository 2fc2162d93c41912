#pragma once
// A pause a test arms for one call on another thread: the call waits inside
// pass() until the test releases it, so that the test can act while that
// thread is between two steps.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vttest {

class ThreadHold {
public:
    void arm() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_armed = true;
        m_entered = false;
        m_released = false;
    }
    // Called by the held function; returns at once unless armed.
    void pass() {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_armed) return;
        m_armed = false;
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    bool waitEntered(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, timeout, [this] { return m_entered; });
    }
    bool entered() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_entered;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_armed = false;
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_entered = false;
    bool m_released = true;
};

}  // namespace vttest
