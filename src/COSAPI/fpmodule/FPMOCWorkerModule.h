#pragma once
// Match-on-chip modules whose state query is sent by the object itself: once
// the module has accepted an enrolment (0x31) or a verification (0x32,
// 0x33), a worker thread sends 0xF1, waits for the module's answer and posts
// it; getEnrollFPState and getVerifyFPState only read what was posted and
// send nothing. Everything else is the base family's.
//
// The module answers a state query when it has news, so a worker's read can
// wait for as long as the finger takes. It waits in short slices, so that a
// stop (a new start, the destructor) is seen within one slice; a stop writes
// the abort first, and the module's answer to the waiting query ends the
// worker at once. Every worker ends by posting a final status: the module's
// (success or failure), the link's failure, or DEV_OP_CANCEL.
//
// The module answers commands in the order they were written and its
// replies carry no command code. The object therefore keeps the order of
// the commands it wrote without reading their replies (the workers' state
// queries, aborts sent while a worker reads) and hands each reply a worker
// reads to the command it answers: an abort's answer goes back to abortFP,
// which reports it.
//
// Threads: the caller's, and one worker per object at a time (a start stops
// the worker of the last start, whichever kind). While a worker runs the
// caller sends nothing else to the module but the abort: the worker would
// take the answer. What the workers post, and the order of unread commands, are
// guarded by one mutex; a second one keeps a write and its place in that
// order together.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "COSReturnCode.h"
#include "DevCommon.h"
#include "FPAPI.h"

class CmdSet_SModule;

// Whether a state answer leaves an enrolment running.
bool FPMOCEnrolmentContinues(COSRet r);

template <class Base>
class FPMOCWorkerModule : public Base {
public:
    // How long one read of a worker waits before it looks for a stop.
    static constexpr uint64_t WORKER_SLICE_MS = 100;
    // How long a stopped worker still waits for the answers to its query and
    // to the abort; and how long abortFP waits for a worker to hand it the
    // abort's answer.
    static constexpr uint64_t DRAIN_MS = 1000;
    // The pause after a worker's state query, before anyone writes again.
    static constexpr int64_t STATE_WRITE_DELAY_MS = 128;

    ~FPMOCWorkerModule() override;

    // Starts the enrolment and its worker. A worker still running (of an
    // earlier enrolment or a verification) is stopped once the start passed
    // its checks, before its command: the module is told to abort, and the
    // worker joined. A refused start leaves the running worker alone.
    COSRet enrollFP(void* devHandle, void* devCtx, const _COSAPI_EnrollFPMessage* message) override;
    // DEV_WAITING until the worker posts; then each posted status once (only
    // the latest of those posted between two calls), 0 with the enrolled
    // record at the end.
    COSRet getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_FPRecord* record) override;
    COSRet verifyFP(void* devHandle, void* devCtx, const _COSAPI_VerifyFPMessage* message) override;
    using Base::verifyFP;
    // DEV_WAITING while the worker waits; then its result, the same at every
    // call until the next verifyFP.
    COSRet getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_VerifyFPResult* result, size_t* count) override;
    // Tells the module to abort. While a worker reads the module's answers
    // the abort is only written, and its answer comes from that worker;
    // otherwise it is one exchange. Returns the module's answer.
    COSRet abortFP(void* devHandle, void* devCtx) override;

    // The workers' bodies.
    void enroll_thread(void* devHandle, _cosDeviceContext ctx);
    void verify_thread(void* devHandle, _cosDeviceContext ctx);

protected:
    template <typename... Args>
    FPMOCWorkerModule(uint64_t abortMs, uint64_t enrollPauseMs, Args&&... args)
        : Base(std::forward<Args>(args)...), m_abortMs(abortMs), m_enrollPauseMs(enrollPauseMs) {}

    // A start that passed its checks stops the running workers here, just
    // before its command.
    COSRet beforeStartCommand(void* devHandle, void* devCtx) override;
    COSRet prepareEnrollment(size_t slot) override;

private:
    enum class Pending : uint8_t { EnrollQuery, VerifyQuery, Abort };
    struct Worker {
        std::thread thread;
        bool running = false;  // until it has posted its final status
        bool stop = false;
        std::chrono::steady_clock::time_point stoppedAt{};
        // Where it runs, for the abort of a stop that has no caller's
        // context (the destructor).
        void* devHandle = nullptr;
        _cosDeviceContext ctx{};
    };
    struct Reply {
        COSRet result = COSRet::OK;
        std::vector<uint8_t> data;
    };

    Worker& worker(Pending who) { return who == Pending::EnrollQuery ? m_enrollWorker : m_verifyWorker; }
    // Stops a running worker (abort first) and joins it.
    void stopWorker(void* devHandle, const void* devCtx, Pending who);
    // The checks of a start that come before the base's own.
    COSRet beforeStart(bool haveMessage) const;
    // Starts a worker on a copy of the caller's context, after the module
    // accepted the start command.
    COSRet startWorker(void* devHandle, const void* devCtx, Pending who);

    // The worker's state query: written unless the worker is to stop or an
    // abort waits for its answer. DEV_OP_CANCEL when not written for that.
    COSRet writeQuery(void* devHandle, const _cosDeviceContext& ctx, Pending who);
    // The answer to the worker's query, reading (and handing on) the
    // answers of other commands written before it.
    COSRet readAnswer(void* devHandle, const _cosDeviceContext& ctx, Pending who, Reply& reply);
    // One reply off the link within a slice, handed to the command it
    // answers (through `to`; false for a reply nobody waited for). Returns
    // the link's failure, DEV_TIMEOUT when nothing came.
    COSRet readOne(void* devHandle, const _cosDeviceContext& ctx, Pending who, Pending* to, bool* awaited,
                   Reply& reply);
    // Writes a command; the pause after it is delayMs.
    COSRet writeCommand(void* devHandle, const _cosDeviceContext* ctx, uint8_t code, int64_t delayMs);
    // Writes the abort under the given context and registers it as unread.
    COSRet writeAbort(void* devHandle, const _cosDeviceContext* ctx, uint64_t* ticket);

    // Posting. An enrolment status from the module replaces one still
    // unread; a failure of the link or a stop waits until the unread one
    // was read.
    void postEnroll(COSRet r, bool fromModule);
    void postVerify(COSRet r, uint16_t slot, uint16_t score);
    // Reads the answers of aborts still unread (for a while), then marks the
    // worker ended.
    void endWorker(void* devHandle, const _cosDeviceContext& ctx, Pending who);

    const uint64_t m_abortMs;
    const uint64_t m_enrollPauseMs;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::mutex m_writeMutex;

    // Guarded by m_mutex.
    Worker m_verifyWorker;
    uint16_t m_matchedSlot = 0;
    uint16_t m_matchScore = 0;
    COSRet m_verifyStatus = COSRet::DEV_WAITING;
    Worker m_enrollWorker;
    COSRet m_enrollStatus = COSRet::DEV_WAITING;
    bool m_newStatus = false;
    bool m_finalWaiting = false;  // a final status waits behind an unread one
    COSRet m_finalStatus = COSRet::OK;
    std::deque<Pending> m_unread;  // commands written whose answers nobody read yet
    // A query's answer read by the other worker, by Pending value.
    bool m_mail[2] = {false, false};
    Reply m_mailReply[2];
    uint64_t m_abortsWritten = 0;
    uint64_t m_abortsAnswered = 0;
    COSRet m_abortAnswer = COSRet::OK;
};
