#pragma once
// A match-on-chip module whose state query (0xF1) is answered only when the
// module has news: a query that finds none waits, and the module answers it
// the moment news comes (a finger's verdict, the enrolment's or the
// verification's end) or the host aborts (0xF2): then the waiting query is
// answered "cancelled" (E3) first and the abort itself (00) after it. After
// an abort every query is answered E3 until the next start command (0x31,
// 0x32, 0x33). Every other command goes to a handler, as for
// VtrnModuleDevice.
//
// News a test posts while no query waits is kept, in order, for the next
// queries (also across a start command; an abort drops it). Answers that leave the module later than their command go out
// through a sink (VtrnTestDevModel::queueReply); news posted at the moment
// the host writes an abort may leave after the abort's answer.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "VtrnFrameDevice.h"

namespace vtrnemu {

class VtrnNewsPollModule : public FrameDevice {
public:
    static constexpr uint8_t CMD_STATE = 0xF1;
    static constexpr uint8_t CMD_ABORT = 0xF2;
    static constexpr uint8_t STATUS_CANCELLED = 0xE3;

    using Sink = std::function<void(Bytes)>;

    explicit VtrnNewsPollModule(VtrnModuleDevice::Handler others);

    void setSink(Sink sink);
    std::vector<Bytes> onHostWrite(const Bytes& written) override;

    // News for the state query.
    void post(ModuleReply news);
    // Whether the module answers the abort (and with it the waiting query);
    // a module that has hung does not.
    void setAbortAnswered(bool on);

    // Waits until a query waits for news, the n-th one since construction
    // or later.
    bool waitQueryWaiting(size_t n, std::chrono::milliseconds timeout);
    size_t queries() const;
    size_t aborts() const;
    // The module commands received, in order.
    std::vector<ModuleCommand> received() const;

private:
    ModuleReply onCommand(const ModuleCommand& c);

    VtrnModuleDevice m_device;
    VtrnModuleDevice::Handler m_others;
    Sink m_sink;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ModuleReply> m_news;
    bool m_queryWaiting = false;
    bool m_cancelled = false;
    bool m_abortAnswered = true;
    bool m_cancelWaitingQuery = false;  // set while an abort is taken
    size_t m_queries = 0;
    size_t m_waitingQueries = 0;
    size_t m_aborts = 0;
    std::vector<ModuleCommand> m_received;
};

}  // namespace vtrnemu
