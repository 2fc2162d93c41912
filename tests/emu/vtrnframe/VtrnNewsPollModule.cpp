/*
 * Wraps a VtrnModuleDevice whose handler is onCommand, so the inner device does the framing and
 * this class decides only what commands mean. m_mutex guards the state shared by the host-write
 * thread and the test thread that posts news. A query with no news sets m_queryWaiting and returns
 * no reply. post later encodes the answer and hands it to the sink outside the lock. An answered
 * abort turns the waiting query into a cancelled answer, which onHostWrite places before the
 * abort's own reply.
 */
#include "VtrnNewsPollModule.h"

namespace vtrnemu {

VtrnNewsPollModule::VtrnNewsPollModule(VtrnModuleDevice::Handler others)
    : m_device([this](const ModuleCommand& c) { return onCommand(c); }), m_others(std::move(others)) {}

void VtrnNewsPollModule::setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

void VtrnNewsPollModule::setAbortAnswered(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_abortAnswered = on;
}

std::vector<Bytes> VtrnNewsPollModule::onHostWrite(const Bytes& written) {
    // Called before locking because it reaches onCommand, which locks the same non-recursive
    // mutex.
    std::vector<Bytes> out = m_device.onHostWrite(written);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cancelWaitingQuery) {
        // The query was asked first, so its answer leaves first.
        m_cancelWaitingQuery = false;
        ModuleReply cancelled;
        cancelled.status = STATUS_CANCELLED;
        out.insert(out.begin(), m_device.encodeReply(cancelled));
    }
    return out;
}

ModuleReply VtrnNewsPollModule::onCommand(const ModuleCommand& c) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_received.push_back(c);
    switch (c.cmd) {
    case CMD_STATE: {
        ++m_queries;
        if (m_cancelled) {
            ModuleReply r;
            r.status = STATUS_CANCELLED;
            return r;
        }
        if (!m_news.empty()) {
            ModuleReply r = std::move(m_news.front());
            m_news.pop_front();
            return r;
        }
        // Only one waiting flag exists, but m_waitingQueries counts every query that found no
        // news.
        m_queryWaiting = true;
        ++m_waitingQueries;
        // Wakes waitQueryWaiting.
        m_changed.notify_all();
        return ModuleReply::nothing();
    }
    case CMD_ABORT:
        ++m_aborts;
        // An unanswered abort changes nothing else, so a waiting query keeps waiting.
        if (!m_abortAnswered) return ModuleReply::nothing();
        m_cancelled = true;
        m_news.clear();
        if (m_queryWaiting) {
            m_queryWaiting = false;
            m_cancelWaitingQuery = true;
        }
        // A default ModuleReply carries status 0.
        return ModuleReply{};
    case 0x31:
    case 0x32:
    case 0x33:
        // A new capture: news posted before it are its own.
        m_cancelled = false;
        break;
    default:
        break;
    }
    // Released before m_others so the handler runs without the module's lock.
    lock.unlock();
    return m_others(c);
}

void VtrnNewsPollModule::post(ModuleReply news) {
    Sink sink;
    Bytes answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_queryWaiting) {
            // No query is waiting, so the news waits in order for the next query.
            m_news.push_back(std::move(news));
            return;
        }
        m_queryWaiting = false;
        sink = m_sink;
        answer = m_device.encodeReply(news);
    }
    // Called outside the lock because the sink may take another lock, such as the model's in
    // queueReply.
    if (sink) sink(std::move(answer));
}

bool VtrnNewsPollModule::waitQueryWaiting(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_queryWaiting && m_waitingQueries >= n; });
}

size_t VtrnNewsPollModule::queries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queries;
}

size_t VtrnNewsPollModule::aborts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_aborts;
}

std::vector<ModuleCommand> VtrnNewsPollModule::received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

}  // namespace vtrnemu
