#pragma once
// The smart-key fingerprint classes whose enrolment and verification are
// followed by worker threads: enrollFP and verifyFP start the key and hand
// the waiting to a worker; the state operations answer from what the worker
// left, without talking to the key until the outcome is final.
//
// Two ways of learning the key's state: the worker asks with the state
// query, or (a key behind a UART bridge) the key reports by itself and the
// worker only reads.
//
// Rules every worker keeps:
// - it waits for the key's answer as long as the key holds it: it reads in
//   slices on its own copy of the caller's device context, and a slice that
//   brings nothing means "no answer yet", never a reason to ask again; an
//   answer asked for is read by the worker that asked, so no late answer
//   falls to the next command;
// - an abort written while a worker runs is answered to that worker, which
//   reads the abort's answer past (an answer without a state while one is
//   due) and reads all still due before it ends;
// - the object's end (and a new start of the same kind) stops a running
//   worker by writing the abort, so that the key answers what it holds, and
//   joins it; the most-derived classes do this in their own destructors,
//   since the workers call this object's virtual operations;
// - it always ends by posting a final status; a failure that comes while an
//   earlier status is still unread is queued behind it, not lost.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "BaseAPIEx.h"
#include "FPAPI_SKFKeyBase.h"

class FPAPI_SKFKeyWorkers {
public:
    // The slice in which a worker waits for an answer before it looks
    // whether it is to end, and waits on.
    static constexpr uint64_t WORKER_READ_SLICE_MS = 1000;
    // The pause before a verification worker asks again while the key is
    // still matching.
    static constexpr unsigned VERIFY_REPOLL_MS = 20;
    // The time-out of the abort write, and of the user-identifier queries of
    // getVerifyFPState and of the list at an enrolment's completion.
    static constexpr uint64_t ABORT_TIMEOUT_MS = 64;
    static constexpr uint64_t CALLER_QUERY_TIMEOUT_MS = 2000;
    // How long a worker still waits for the answers it is owed once it is
    // to end (after the key was told to stop), or for the answers of aborts
    // before it goes on; a key that does not answer by then is given up.
    static constexpr uint64_t OWED_ANSWER_WAIT_MS = 5000;

    // Codes by which the key says an enrolment goes on.
    static bool inProgress(COSRet code);
};

template <class Base>
class FPAPI_SKFKeyWorkersOf : public Base, public FPAPI_SKFKeyWorkers {
public:
    template <class Transport>
    FPAPI_SKFKeyWorkersOf(Transport* baseAPI, bool keyReports) : Base(baseAPI), m_keyReports(keyReports) {}

    // The most-derived class has ended the workers already; this only
    // keeps a class that forgot from leaving them running.
    ~FPAPI_SKFKeyWorkersOf() override { endWorkers(); }

    COSRet enrollFP(void* devHandle, void* devCtx, const _COSAPI_EnrollFPMessage*) override {
        COSRet r = this->guards();
        if (r != COSRet::OK) return r;
        endWorker(m_enrollThread, m_stopEnroll, m_enrollRunning, m_enrollDev, m_enrollCtx);
        r = this->takeListBefore(devHandle, devCtx);
        if (r != COSRet::OK) return r;
        r = this->sendEnroll(devHandle, devCtx, Crypt::Secure);
        if (r != COSRet::OK) return r;
        {
            std::lock_guard<std::mutex> lock(m_enrollMutex);
            m_enrollState = COSRet::DEV_WAITING;
            m_enrollStateNew = false;
            m_enrollFinal.reset();
        }
        m_enrollDev = devHandle;
        m_enrollCtx = workerContext(devCtx, WORKER_READ_SLICE_MS);
        m_enrollRunning.store(true);
        try {
            m_enrollThread = std::thread(&FPAPI_SKFKeyWorkersOf::enroll_thread, this, devHandle, devCtx);
        } catch (const std::system_error&) {
            m_enrollRunning.store(false);
            // The key enrols with nobody to follow it: stop it again.
            this->writeCommand(devHandle, &m_enrollCtx, Crypt::Secure, FPAPI_SKFKeyBase::INS_ABORT);
            return COSRet::HOST_MEMORY;
        }
        return COSRet::OK;
    }

    COSRet getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam*,
                            _COSAPI_FPRecord* record) override {
        COSRet r = this->guards();
        if (r != COSRet::OK) return r;
        COSRet c;
        {
            std::lock_guard<std::mutex> lock(m_enrollMutex);
            if (m_enrollStateNew) {
                c = m_enrollState;
                m_enrollStateNew = false;
            } else if (m_enrollFinal) {
                c = *m_enrollFinal;
                m_enrollFinal.reset();
            } else {
                return COSRet::DEV_WAITING;
            }
        }
        if (c != COSRet::OK) return c;
        _cosDeviceContext ctx = workerContext(devCtx, CALLER_QUERY_TIMEOUT_MS);
        return this->finishEnrolment(devHandle, &ctx, record);
    }

    COSRet verifyFP(void* devHandle, void* devCtx, const _COSAPI_VerifyFPMessage*) override {
        return startVerification(devHandle, devCtx, std::nullopt);
    }
    COSRet verifyFP(void* devHandle, void* devCtx, uint16_t value) override {
        return startVerification(devHandle, devCtx, value);
    }

    COSRet getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam*,
                            _COSAPI_VerifyFPResult* results, size_t* count) override {
        COSRet r = this->guards();
        if (r != COSRet::OK) return r;
        if (count == nullptr) return COSRet::ARGUMENTBAD;
        // The state is published after the indexes (release), so once a
        // final state is seen here (acquire) the indexes are complete.
        const COSRet status = static_cast<COSRet>(m_verifyState.load(std::memory_order_acquire));
        if (status != COSRet::OK && status != COSRet::DEV_FP_VERIFY_OK_WITHOUT_AUTH) return status;
        _cosDeviceContext ctx = workerContext(devCtx, CALLER_QUERY_TIMEOUT_MS);
        const size_t n = m_verifyIndexes.size();
        if (results == nullptr) {
            *count = n;
            return status;
        }
        if (*count < n) {
            *count = n;
            return COSRet::BUFFER_TOO_SMALL;
        }
        for (size_t i = 0; i < n; ++i) {
            r = this->fillRecord(devHandle, &ctx, &results[i].record, m_verifyIndexes[i]);
            if (r != COSRet::OK) return r;
        }
        *count = n;
        return status;
    }

    // While a worker runs the abort is written only: the key answers it to
    // the worker, which reads the answer past and goes on to the cancel the
    // key reports next. With no worker running nobody else would read the
    // answer, and the next command would take it for its own: then the
    // abort reads it here, as long as the key takes within the caller's own
    // time-out.
    COSRet abortFP(void* devHandle, void* devCtx) override {
        COSRet r = this->guards();
        if (r != COSRet::OK) return r;
        _cosDeviceContext ctx = workerContext(devCtx, ABORT_TIMEOUT_MS);
        std::lock_guard<std::mutex> lock(m_abortMutex);
        if (!m_verifyRunning.load() && !m_enrollRunning.load()) {
            r = this->writeCommand(devHandle, &ctx, Crypt::Secure, FPAPI_SKFKeyBase::INS_ABORT);
            if (r != COSRet::OK) return r;
            _cosDeviceContext readCtx = callerContext(devCtx);
            std::unique_ptr<CmdSet_APDU> in = this->m_baseAPI->newApdu();
            r = this->m_baseAPI->read(devHandle, &readCtx, Crypt::Secure, *in);
            if (r != COSRet::OK) return r;
            return this->m_recvParser->receiveData2COSRet(in->sw);
        }
        return writeAbortOwed(devHandle, &ctx);
    }

protected:
    using Crypt = SKFKeyChannel::Crypt;
    using Answer = std::vector<uint8_t>;
    using Clock = std::chrono::steady_clock;

    // Ends both workers; the most-derived destructor calls it first thing.
    void endWorkers() {
        endWorker(m_verifyThread, m_stopVerify, m_verifyRunning, m_verifyDev, m_verifyCtx);
        endWorker(m_enrollThread, m_stopEnroll, m_enrollRunning, m_enrollDev, m_enrollCtx);
    }

    // The caller's context (zeros for none) with a bounded time-out.
    static _cosDeviceContext workerContext(const void* devCtx, uint64_t timeoutMs) {
        _cosDeviceContext ctx = callerContext(devCtx);
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = timeoutMs;
        return ctx;
    }
    // The caller's context as given (zeros for none).
    static _cosDeviceContext callerContext(const void* devCtx) {
        _cosDeviceContext ctx{};
        if (BaseAPIEx::init_cosctx(static_cast<const _cosDeviceContext*>(devCtx), &ctx) != COSRet::OK) {
            ctx = _cosDeviceContext{};
        }
        return ctx;
    }

    // Stops a worker and joins it. A worker still waiting on the key may
    // wait for an answer the key holds as long as its operation runs: the
    // abort makes the key end the operation and answer, and the worker
    // reads what it is owed before it ends.
    void endWorker(std::thread& worker, std::atomic<bool>& stop, const std::atomic<bool>& running, void* devHandle,
                   const _cosDeviceContext& workerCtx) {
        if (!worker.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_abortMutex);
            if (running.load() && this->guards() == COSRet::OK) {
                _cosDeviceContext ctx = workerCtx;
                ctx.timeoutMs = ABORT_TIMEOUT_MS;
                writeAbortOwed(devHandle, &ctx);
            }
            stop.store(true);
        }
        worker.join();
        stop.store(false);
    }

    // An abort written while a worker runs; its answer is the worker's to
    // read. Under m_abortMutex.
    COSRet writeAbortOwed(void* devHandle, const _cosDeviceContext* ctx) {
        ++m_abortAnswersDue;
        const COSRet r = this->writeCommand(devHandle, ctx, Crypt::Secure, FPAPI_SKFKeyBase::INS_ABORT);
        if (r != COSRet::OK) --m_abortAnswersDue;
        return r;
    }

    COSRet startVerification(void* devHandle, void* devCtx, std::optional<uint16_t> index) {
        COSRet r = this->guards();
        if (r != COSRet::OK) return r;
        endWorker(m_verifyThread, m_stopVerify, m_verifyRunning, m_verifyDev, m_verifyCtx);
        r = index ? this->sendVerifyOne(devHandle, devCtx, Crypt::Secure, *index)
                  : this->sendIdentify(devHandle, devCtx, Crypt::Secure);
        if (r != COSRet::OK) return r;
        m_verifyIndexes.clear();
        m_verifyState.store(static_cast<uint32_t>(COSRet::DEV_WAITING), std::memory_order_release);
        m_verifyDev = devHandle;
        m_verifyCtx = workerContext(devCtx, WORKER_READ_SLICE_MS);
        m_verifyRunning.store(true);
        try {
            m_verifyThread = std::thread(&FPAPI_SKFKeyWorkersOf::verify_thread, this, devHandle, devCtx);
        } catch (const std::system_error&) {
            m_verifyRunning.store(false);
            this->writeCommand(devHandle, &m_verifyCtx, Crypt::Secure, FPAPI_SKFKeyBase::INS_ABORT);
            m_verifyState.store(static_cast<uint32_t>(COSRet::HOST_MEMORY), std::memory_order_release);
            return COSRet::HOST_MEMORY;
        }
        return COSRet::OK;
    }

    // An answer that carries no state (no data, a status word other than
    // 6Fxx) while an abort's answer is due is that answer; it is counted
    // off.
    bool isAbortAnswer(const CmdSet_APDU& in) {
        if (in.inLen != 0 || (in.sw >> 8) == 0x6F) return false;
        int due = m_abortAnswersDue.load();
        while (due > 0) {
            if (m_abortAnswersDue.compare_exchange_weak(due, due - 1)) return true;
        }
        return false;
    }

    // The next answer for a worker, past the answers of aborts: waits in
    // read slices as long as the key holds it. Once the worker is to end
    // it waits OWED_ANSWER_WAIT_MS more at most (DEV_TIMEOUT) for the
    // answer to a query it wrote (asked); a report the key has not sent
    // yet is not waited for then, once no abort's answer is due.
    COSRet readAnswer(void* devHandle, _cosDeviceContext* ctx, const std::atomic<bool>& stop, bool asked,
                      std::unique_ptr<CmdSet_APDU>* answer) {
        std::optional<Clock::time_point> giveUp;
        for (;;) {
            std::unique_ptr<CmdSet_APDU> in = this->m_baseAPI->newApdu();
            COSRet r = in->resetInData();
            if (r != COSRet::OK) return r;
            r = this->m_baseAPI->read(devHandle, ctx, Crypt::Secure, *in);
            if (r == COSRet::DEV_TIMEOUT) {
                if (!stop.load()) continue;
                if (!asked && m_abortAnswersDue.load() == 0) return r;
                if (!giveUp) giveUp = Clock::now() + std::chrono::milliseconds(OWED_ANSWER_WAIT_MS);
                if (Clock::now() >= *giveUp) return r;
                continue;
            }
            if (r != COSRet::OK) return r;
            if (isAbortAnswer(*in)) continue;
            *answer = std::move(in);
            return COSRet::OK;
        }
    }

    // Reads the answers of the aborts still due, for a worker about to end.
    // An answer that is no abort's (a report after the last one the worker
    // wanted) is dropped. Under m_abortMutex.
    void readAbortAnswers(void* devHandle, _cosDeviceContext* ctx) {
        const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(OWED_ANSWER_WAIT_MS);
        while (m_abortAnswersDue.load() > 0 && Clock::now() < giveUp) {
            std::unique_ptr<CmdSet_APDU> in = this->m_baseAPI->newApdu();
            const COSRet r = this->m_baseAPI->read(devHandle, ctx, Crypt::Secure, *in);
            if (r == COSRet::DEV_TIMEOUT) continue;
            if (r != COSRet::OK) break;
            isAbortAnswer(*in);
        }
        // Not coming any more.
        m_abortAnswersDue.store(0);
    }

    // A worker's last step: what it is owed is read, then it counts as
    // ended, both under the lock that abortFP takes to choose between
    // writing only and reading its answer itself.
    void leave(void* devHandle, _cosDeviceContext* ctx, std::atomic<bool>& running) {
        std::lock_guard<std::mutex> lock(m_abortMutex);
        readAbortAnswers(devHandle, ctx);
        running.store(false);
    }

    // One state report of the key: asked for, or (keyReports) read as the
    // key sends it. *state is the mapped first byte, nothing for an answer
    // without one.
    COSRet nextState(void* devHandle, _cosDeviceContext* ctx, const std::atomic<bool>& stop,
                     std::optional<COSRet>* state) {
        COSRet r;
        if (!m_keyReports) {
            r = ask(devHandle, ctx, FPAPI_SKFKeyBase::P1_STATE);
            if (r != COSRet::OK) return r;
        }
        std::unique_ptr<CmdSet_APDU> in;
        r = readAnswer(devHandle, ctx, stop, !m_keyReports, &in);
        if (r != COSRet::OK) return r;
        r = this->m_recvParser->receiveData2COSRet(in->sw);
        if (r != COSRet::OK) return r;
        if (in->inLen == 0) {
            state->reset();
        } else {
            *state = FPAPI_SKFKeyBase::stateOf(Answer(in->inData.get(), in->inData.get() + in->inLen));
        }
        return COSRet::OK;
    }

    // Writes the state query (P1_STATE) or the verification-result query
    // (P1_RESULT); the worker reads the answer itself.
    COSRet ask(void* devHandle, _cosDeviceContext* ctx, uint8_t p1) {
        std::unique_ptr<CmdSet_APDU> out = this->m_baseAPI->newApdu();
        const COSRet r = out->compose(FPAPI_SKFKeyBase::CLA, FPAPI_SKFKeyBase::INS_STATE, p1, 0, 0);
        if (r != COSRet::OK) return r;
        return this->m_baseAPI->write(devHandle, ctx, Crypt::Secure, *out);
    }

    // The matched indexes of a verification; the array stays empty when
    // the query fails.
    void readMatches(void* devHandle, std::vector<uint16_t>* indexes) {
        if (ask(devHandle, &m_verifyCtx, FPAPI_SKFKeyBase::P1_RESULT) != COSRet::OK) return;
        std::unique_ptr<CmdSet_APDU> in;
        if (readAnswer(devHandle, &m_verifyCtx, m_stopVerify, true, &in) != COSRet::OK) return;
        if (this->m_recvParser->receiveData2COSRet(in->sw) != COSRet::OK) return;
        indexes->assign(in->inData.get(), in->inData.get() + in->inLen);
    }

    // The key sent something that is no report: stop it (twice, as its
    // bridge may swallow one).
    void abortTwice(void* devHandle, _cosDeviceContext* ctx) {
        abortFP(devHandle, ctx);
        abortFP(devHandle, ctx);
    }

    void verify_thread(void* devHandle, void* /*devCtx: copied into m_verifyCtx*/) {
        std::vector<uint16_t> indexes;
        const COSRet outcome = followVerification(devHandle, &indexes);
        m_verifyIndexes = std::move(indexes);
        m_verifyState.store(static_cast<uint32_t>(outcome), std::memory_order_release);
        leave(devHandle, &m_verifyCtx, m_verifyRunning);
    }

    COSRet followVerification(void* devHandle, std::vector<uint16_t>* indexes) {
        if (this->guards() != COSRet::OK) return COSRet::UNKOWN;
        for (;;) {
            if (m_stopVerify.load()) return COSRet::DEV_OP_CANCEL;
            std::optional<COSRet> state;
            const COSRet r = nextState(devHandle, &m_verifyCtx, m_stopVerify, &state);
            if (m_keyReports && r == COSRet::RECEIVE_DATA_INVALID) {
                abortTwice(devHandle, &m_verifyCtx);
                return COSRet::UNKOWN;
            }
            // A failed read or status word, or an answer without its state.
            if (r != COSRet::OK || !state) return COSRet::UNKOWN;
            // The key still matching is no outcome: ask again.
            if (*state == COSRet::DEV_WAITING) {
                if (!m_keyReports) std::this_thread::sleep_for(std::chrono::milliseconds(VERIFY_REPOLL_MS));
                continue;
            }
            if (*state != COSRet::OK && *state != COSRet::DEV_FP_VERIFY_OK_WITHOUT_AUTH) return *state;
            readMatches(devHandle, indexes);
            return *state;
        }
    }

    void enroll_thread(void* devHandle, void* /*devCtx: copied into m_enrollCtx*/) {
        const COSRet failure = followEnrolment(devHandle);
        if (failure != COSRet::OK) {
            std::lock_guard<std::mutex> lock(m_enrollMutex);
            if (!m_enrollStateNew) {
                m_enrollState = failure;
                m_enrollStateNew = true;
            } else {
                m_enrollFinal = failure;  // read after the status still unread
            }
        }
        leave(devHandle, &m_enrollCtx, m_enrollRunning);
    }

    void post(COSRet state) {
        std::lock_guard<std::mutex> lock(m_enrollMutex);
        m_enrollState = state;
        m_enrollStateNew = true;
    }

    // OK once the key's final state is posted; otherwise the failure that
    // ended the worker, still to be posted.
    COSRet followEnrolment(void* devHandle) {
        COSRet r = this->guards();
        if (r != COSRet::OK) return r;
        for (;;) {
            if (m_stopEnroll.load()) return COSRet::DEV_OP_CANCEL;
            std::optional<COSRet> state;
            r = nextState(devHandle, &m_enrollCtx, m_stopEnroll, &state);
            if (m_keyReports) {
                std::printf("in command return 0x%x\n", static_cast<unsigned>(r));
                if (r == COSRet::RECEIVE_DATA_INVALID) {
                    abortTwice(devHandle, &m_enrollCtx);
                    return COSRet::DEV_OP_CANCEL;
                }
            }
            if (r != COSRet::OK) return r;
            if (!state) return COSRet::RECEIVE_DATA_INVALID;
            post(*state);
            if (!inProgress(*state)) return COSRet::OK;
        }
    }

    std::thread m_verifyThread;
    std::vector<uint16_t> m_verifyIndexes;
    std::atomic<uint32_t> m_verifyState{static_cast<uint32_t>(COSRet::DEV_WAITING)};
    void* m_verifyDev = nullptr;
    _cosDeviceContext m_verifyCtx{};
    std::thread m_enrollThread;
    std::mutex m_enrollMutex;
    COSRet m_enrollState = COSRet::DEV_WAITING;
    bool m_enrollStateNew = false;
    std::optional<COSRet> m_enrollFinal;  // a failure queued behind an unread status
    void* m_enrollDev = nullptr;
    _cosDeviceContext m_enrollCtx{};

private:
    const bool m_keyReports;
    // From a worker's start until it has read all it is owed.
    std::atomic<bool> m_verifyRunning{false};
    std::atomic<bool> m_enrollRunning{false};
    std::atomic<bool> m_stopVerify{false};
    std::atomic<bool> m_stopEnroll{false};
    // Aborts written while a worker ran whose answers no worker has read.
    std::atomic<int> m_abortAnswersDue{0};
    // Taken by abortFP to choose between writing only and reading its own
    // answer, by endWorker as it writes its abort, and by a worker as it
    // ends.
    std::mutex m_abortMutex;
};
