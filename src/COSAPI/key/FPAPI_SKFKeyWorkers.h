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
// - it works on its own copy of the caller's device context, with a bounded
//   read time-out, so that it never waits on the key for good;
// - it checks the object's stop flag before every exchange; the destructor
//   sets it and joins both workers, so no worker outlives the object (and
//   the connection destroys the object before its transport);
// - it always ends by posting a final status; a failure that comes while an
//   earlier status is still unread is queued behind it, not lost.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "BaseAPIEx.h"
#include "FPAPI_SKFKeyBase.h"

class FPAPI_SKFKeyWorkers {
public:
    // The read time-out of each exchange of a worker.
    static constexpr uint64_t WORKER_READ_TIMEOUT_MS = 1000;
    // The pause before a verification worker asks again while the key is
    // still matching.
    static constexpr unsigned VERIFY_REPOLL_MS = 20;
    // The time-out of the abort write, and of the user-identifier queries of
    // getVerifyFPState and of the list at an enrolment's completion.
    static constexpr uint64_t ABORT_TIMEOUT_MS = 64;
    static constexpr uint64_t CALLER_QUERY_TIMEOUT_MS = 2000;

    // Codes by which the key says an enrolment goes on.
    static bool inProgress(COSRet code);
};

template <class Base>
class FPAPI_SKFKeyWorkersOf : public Base, public FPAPI_SKFKeyWorkers {
public:
    template <class Transport>
    FPAPI_SKFKeyWorkersOf(Transport* baseAPI, bool keyReports) : Base(baseAPI), m_keyReports(keyReports) {}

    ~FPAPI_SKFKeyWorkersOf() override {
        m_stopVerify.store(true);
        m_stopEnroll.store(true);
        if (m_verifyThread.joinable()) m_verifyThread.join();
        if (m_enrollThread.joinable()) m_enrollThread.join();
    }

    COSRet enrollFP(void* devHandle, void* devCtx, const _COSAPI_EnrollFPMessage*) override {
        COSRet r = this->guards();
        if (r != COSRet::OK) return r;
        stopWorker(m_enrollThread, m_stopEnroll);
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
        m_enrollCtx = workerContext(devCtx, WORKER_READ_TIMEOUT_MS);
        ++m_workerRunning;
        try {
            m_enrollThread = std::thread(&FPAPI_SKFKeyWorkersOf::enroll_thread, this, devHandle, devCtx);
        } catch (const std::system_error&) {
            --m_workerRunning;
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

    // While a worker waits on the key the abort is written only: the worker
    // reads what the key answers next (the cancel) and ends with it. With no
    // worker running nobody would read the abort's answer, and the next
    // command would take it for its own: then the abort is one exchange.
    COSRet abortFP(void* devHandle, void* devCtx) override {
        const COSRet r = this->guards();
        if (r != COSRet::OK) return r;
        _cosDeviceContext ctx = workerContext(devCtx, ABORT_TIMEOUT_MS);
        if (!m_workerRunning.load()) {
            return this->command(devHandle, &ctx, Crypt::Secure, FPAPI_SKFKeyBase::INS_ABORT, 0, nullptr, 0, false,
                                 nullptr);
        }
        return this->writeCommand(devHandle, &ctx, Crypt::Secure, FPAPI_SKFKeyBase::INS_ABORT);
    }

protected:
    using Crypt = SKFKeyChannel::Crypt;
    using Answer = std::vector<uint8_t>;

    // The caller's context (zeros for none) with a bounded time-out.
    static _cosDeviceContext workerContext(const void* devCtx, uint64_t timeoutMs) {
        _cosDeviceContext ctx{};
        if (BaseAPIEx::init_cosctx(static_cast<const _cosDeviceContext*>(devCtx), &ctx) != COSRet::OK) {
            ctx = _cosDeviceContext{};
        }
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = timeoutMs;
        return ctx;
    }

    // A worker of the kind about to start again ends at its next pass (its
    // final status is replaced by the new start).
    static void stopWorker(std::thread& worker, std::atomic<bool>& stop) {
        if (!worker.joinable()) return;
        stop.store(true);
        worker.join();
        stop.store(false);
    }

    COSRet startVerification(void* devHandle, void* devCtx, std::optional<uint16_t> index) {
        COSRet r = this->guards();
        if (r != COSRet::OK) return r;
        stopWorker(m_verifyThread, m_stopVerify);
        r = index ? this->sendVerifyOne(devHandle, devCtx, Crypt::Secure, *index)
                  : this->sendIdentify(devHandle, devCtx, Crypt::Secure);
        if (r != COSRet::OK) return r;
        m_verifyIndexes.clear();
        m_verifyState.store(static_cast<uint32_t>(COSRet::DEV_WAITING), std::memory_order_release);
        m_verifyCtx = workerContext(devCtx, WORKER_READ_TIMEOUT_MS);
        ++m_workerRunning;
        try {
            m_verifyThread = std::thread(&FPAPI_SKFKeyWorkersOf::verify_thread, this, devHandle, devCtx);
        } catch (const std::system_error&) {
            --m_workerRunning;
            this->writeCommand(devHandle, &m_verifyCtx, Crypt::Secure, FPAPI_SKFKeyBase::INS_ABORT);
            m_verifyState.store(static_cast<uint32_t>(COSRet::HOST_MEMORY), std::memory_order_release);
            return COSRet::HOST_MEMORY;
        }
        return COSRet::OK;
    }

    // One state report of the key: asked for, or (keyReports) read as the
    // key sends it. *state is the mapped first byte. A read that found no
    // report within the time-out answers DEV_TIMEOUT with nothing in *state.
    COSRet nextState(void* devHandle, _cosDeviceContext* ctx, COSRet* state) {
        if (!m_keyReports) return this->stateQuery(devHandle, ctx, Crypt::Secure, state);
        std::unique_ptr<CmdSet_APDU> in = this->m_baseAPI->newApdu();
        COSRet r = in->resetInData();
        if (r != COSRet::OK) return r;
        r = this->m_baseAPI->read(devHandle, ctx, Crypt::Secure, *in);
        if (r != COSRet::OK) return r;
        r = this->m_recvParser->receiveData2COSRet(in->sw);
        if (r != COSRet::OK) return r;
        *state = FPAPI_SKFKeyBase::stateOf(Answer(in->inData.get(), in->inData.get() + in->inLen));
        return COSRet::OK;
    }

    // The key sent something that is no report: stop it (twice, as its
    // bridge may swallow one).
    void abortTwice(void* devHandle, _cosDeviceContext* ctx) {
        abortFP(devHandle, ctx);
        abortFP(devHandle, ctx);
    }

    void verify_thread(void* devHandle, void* /*devCtx: copied into m_verifyCtx*/) {
        RunningWorker running(m_workerRunning);
        std::vector<uint16_t> indexes;
        const COSRet outcome = followVerification(devHandle, &indexes);
        m_verifyIndexes = std::move(indexes);
        m_verifyState.store(static_cast<uint32_t>(outcome), std::memory_order_release);
    }

    COSRet followVerification(void* devHandle, std::vector<uint16_t>* indexes) {
        if (this->guards() != COSRet::OK) return COSRet::UNKOWN;
        for (;;) {
            if (m_stopVerify.load()) return COSRet::DEV_OP_CANCEL;
            COSRet state = COSRet::OK;
            const COSRet r = nextState(devHandle, &m_verifyCtx, &state);
            if (m_keyReports && r == COSRet::RECEIVE_DATA_INVALID) {
                abortTwice(devHandle, &m_verifyCtx);
                return COSRet::UNKOWN;
            }
            if (m_keyReports && r == COSRet::DEV_TIMEOUT) continue;  // no report yet
            if (r != COSRet::OK) return COSRet::UNKOWN;
            // The key still matching is no outcome: ask again.
            if (state == COSRet::DEV_WAITING) {
                if (!m_keyReports) std::this_thread::sleep_for(std::chrono::milliseconds(VERIFY_REPOLL_MS));
                continue;
            }
            if (state != COSRet::OK && state != COSRet::DEV_FP_VERIFY_OK_WITHOUT_AUTH) return state;
            Answer matched;
            if (this->command(devHandle, &m_verifyCtx, Crypt::Secure, FPAPI_SKFKeyBase::INS_STATE,
                              FPAPI_SKFKeyBase::P1_RESULT, nullptr, 0, false, &matched) == COSRet::OK) {
                indexes->assign(matched.begin(), matched.end());
            }
            return state;
        }
    }

    void enroll_thread(void* devHandle, void* /*devCtx: copied into m_enrollCtx*/) {
        RunningWorker running(m_workerRunning);
        const COSRet failure = followEnrolment(devHandle);
        if (failure == COSRet::OK) return;
        std::lock_guard<std::mutex> lock(m_enrollMutex);
        if (!m_enrollStateNew) {
            m_enrollState = failure;
            m_enrollStateNew = true;
        } else {
            m_enrollFinal = failure;  // read after the status still unread
        }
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
            COSRet state = COSRet::OK;
            r = nextState(devHandle, &m_enrollCtx, &state);
            if (m_keyReports) {
                std::printf("in command return 0x%x\n", static_cast<unsigned>(r));
                if (r == COSRet::RECEIVE_DATA_INVALID) {
                    abortTwice(devHandle, &m_enrollCtx);
                    return COSRet::DEV_OP_CANCEL;
                }
                if (r == COSRet::DEV_TIMEOUT) continue;  // no report yet
            }
            if (r != COSRet::OK) return r;
            post(state);
            if (!inProgress(state)) return COSRet::OK;
        }
    }

    // Workers started and not yet ended: counted up before a worker starts,
    // down by the worker as it ends.
    struct RunningWorker {
        explicit RunningWorker(std::atomic<int>& n) : count(n) {}
        ~RunningWorker() { --count; }
        std::atomic<int>& count;
    };

    std::atomic<int> m_workerRunning{0};
    std::thread m_verifyThread;
    std::vector<uint16_t> m_verifyIndexes;
    std::atomic<uint32_t> m_verifyState{static_cast<uint32_t>(COSRet::DEV_WAITING)};
    _cosDeviceContext m_verifyCtx{};
    std::thread m_enrollThread;
    std::mutex m_enrollMutex;
    COSRet m_enrollState = COSRet::DEV_WAITING;
    bool m_enrollStateNew = false;
    std::optional<COSRet> m_enrollFinal;  // a failure queued behind an unread status
    _cosDeviceContext m_enrollCtx{};

private:
    const bool m_keyReports;
    std::atomic<bool> m_stopVerify{false};
    std::atomic<bool> m_stopEnroll{false};
};
