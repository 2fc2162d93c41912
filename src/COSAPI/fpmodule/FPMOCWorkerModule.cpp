/*
 * Runs the match-on-chip enrolment and verification of the four instantiated families on a worker
 * thread that writes the state query and reads its answer, while the caller's state getters only
 * read what the worker posted. Every command written whose reply is still unread sits in m_unread
 * under m_mutex. Each reply read off the link goes to the front entry: the reader's own query, the
 * other worker's query (left in m_mail) or an abort (counted for abortFP). m_writeMutex keeps each
 * write and its queue entry in one order. A start stops both workers before the base's command and
 * only then calls startWorker.
 */
#include "FPMOCWorkerModule.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <type_traits>

#include "BaseAPIEx.h"
#include "BaseAPIEx_SerialFPModule.h"
#include "BaseAPIEx_WBFKey.h"
#include "CmdSet_SModule.h"
#include "CommTime.h"
#include "FPAPI_SerialMOCDataFPModule.h"
#include "FPAPI_SerialMOCFPModule.h"
#include "FPAPI_WBFMOCDataFPModule.h"
#include "FPAPI_WBFMOCFPModule.h"
#include "ProtocalParam_SerialFPModule.h"
#include "ProtocalParam_WBFKey.h"
#include "RecvParser_SModule.h"

namespace {

using Clock = std::chrono::steady_clock;

// The ten state answers after which enroll_thread writes another query; any other answer, OK
// included, is the enrolment's last.
constexpr COSRet kEnrolmentContinues[] = {
    COSRet::DEV_WAITING,           COSRet::DEV_FP_NO_FINGER,
    COSRet::DEV_FP_NOT_FULL_FINGER, COSRet::DEV_FP_BAD_IMAGE,
    COSRet::DEV_FP_REDUNDANT,      COSRet::DEV_FP_GOOD_FINGER,
    COSRet::DEV_FP_WAIT_FINGEROFF, COSRet::DEV_FP_NOT_FULL_FINGER_ACCEPT,
    COSRet::DEV_FP_SIMILAR,        COSRet::DEV_FP_MULTI_FINGER,
};

// The framing record of a transport's writes and reads; the USB WBF module
// needs a pause after a state query before the next write.
template <class Transport>
struct FramingOf;
// The USB WBF framing carries the pause, so a state query written with STATE_WRITE_DELAY_MS holds
// off the next write.
template <>
struct FramingOf<BaseAPIEx_WBFKey> {
    using type = ProtocalParam_WBFKey;
    static void setDelay(type& p, int64_t ms) { p.delayMs = ms; }
};
template <>
struct FramingOf<BaseAPIEx_SerialFPModule> {
    using type = ProtocalParam_SerialFPModule;
    // The serial framing gets no pause: the delay is dropped.
    static void setDelay(type&, int64_t) {}
};

// Two big-endian 16-bit values; a shorter reply gives RECEIVE_DATA_INVALID.
constexpr size_t VERIFY_REPLY_BYTES = 4;  // matched slot, score

}  // namespace

// A linear search over the ten codes above.
bool FPMOCEnrolmentContinues(COSRet r) {
    return std::find(std::begin(kEnrolmentContinues), std::end(kEnrolmentContinues), r) !=
           std::end(kEnrolmentContinues);
}

// No caller's context exists here, so each stop writes its abort with the handle and context that
// the worker was started with.
template <class Base>
FPMOCWorkerModule<Base>::~FPMOCWorkerModule() {
    // The workers use the transport and the device handle, which the owner
    // releases after this object.
    stopWorker(m_verifyWorker.devHandle, &m_verifyWorker.ctx, Pending::VerifyQuery);
    stopWorker(m_enrollWorker.devHandle, &m_enrollWorker.ctx, Pending::EnrollQuery);
}

// ---- The link ----

template <class Base>
COSRet FPMOCWorkerModule<Base>::writeCommand(void* devHandle, const _cosDeviceContext* ctx, uint8_t code,
                                             int64_t delayMs) {
    // The framing type follows the transport's static type, so only the USB WBF link gets the
    // pause; the command carries no data.
    auto* transport = this->transport();
    using Framing = FramingOf<std::remove_pointer_t<decltype(transport)>>;
    CmdSet_SModule out;
    const COSRet r = out.compose(code, nullptr, 0);
    if (r != COSRet::OK) return r;
    typename Framing::type framing;
    Framing::setDelay(framing, delayMs);
    return transport->sendOutput(devHandle, ctx, transport->activeCryptParam, nullptr, &framing, &out);
}

template <class Base>
COSRet FPMOCWorkerModule<Base>::readOne(void* devHandle, const _cosDeviceContext& ctx, Pending who, Pending* to,
                                        bool* awaited, Reply& reply) {
    auto* transport = this->transport();
    using Framing = FramingOf<std::remove_pointer_t<decltype(transport)>>;
    // The copy bounds this read to one WORKER_SLICE_MS slice, so a silent module gives DEV_TIMEOUT
    // and the caller rechecks for a stop; the worker's own context waits without limit.
    _cosDeviceContext slice = ctx;
    slice.timeoutFlag = 1;
    slice.timeoutMs = WORKER_SLICE_MS;
    CmdSet_SModule in;
    COSRet r = in.resetInData();
    if (r != COSRet::OK) return r;
    typename Framing::type framing;
    r = transport->sendInput(devHandle, &slice, transport->activeCryptParam, nullptr, &framing, &in);
    if (r != COSRet::OK) return r;
    // The module's status becomes the reply's result, and the data is copied out before the
    // command set goes out of scope.
    reply.result = RecvParser_SModule::receiveData2COSRet(in.status);
    reply.data.assign(in.inData.get(), in.inData.get() + in.inLen);

    std::lock_guard<std::mutex> lock(m_mutex);
    *awaited = !m_unread.empty();
    if (!*awaited) return COSRet::OK;
    *to = m_unread.front();
    m_unread.pop_front();
    // abortFP waits until m_abortsAnswered reaches its ticket; with two aborts written, the second
    // answer sets the count to 2 and overwrites the first answer.
    if (*to == Pending::Abort) {
        m_abortAnswer = reply.result;
        ++m_abortsAnswered;
    } else if (*to != who) {
        m_mail[static_cast<size_t>(*to)] = true;
        m_mailReply[static_cast<size_t>(*to)] = reply;
    }
    m_changed.notify_all();
    return COSRet::OK;
}

template <class Base>
COSRet FPMOCWorkerModule<Base>::writeQuery(void* devHandle, const _cosDeviceContext& ctx, Pending who) {
    // Held across the queue entry and the write, so queue order equals write order while abortFP
    // or the other worker also write.
    std::lock_guard<std::mutex> writing(m_writeMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After an abort the module has nothing more to tell this worker.
        const bool abortUnread = std::find(m_unread.begin(), m_unread.end(), Pending::Abort) != m_unread.end();
        // DEV_OP_CANCEL makes the worker post it as its final status and end.
        if (worker(who).stop || abortUnread) return COSRet::DEV_OP_CANCEL;
        m_unread.push_back(who);
    }
    const COSRet r = writeCommand(devHandle, &ctx, FPAPI_MOCModule::CMD_STATE, STATE_WRITE_DELAY_MS);
    // A failed write brings no answer, so its entry is removed.
    if (r != COSRet::OK) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_unread.pop_back();  // still the last: writes are serialised
    }
    return r;
}

template <class Base>
COSRet FPMOCWorkerModule<Base>::readAnswer(void* devHandle, const _cosDeviceContext& ctx, Pending who,
                                           Reply& reply) {
    // Indexes m_mail, which holds the two query kinds, values 0 and 1.
    const size_t mine = static_cast<size_t>(who);
    // Unbounded until a stop; then DRAIN_MS after stoppedAt, so a stop at time t waits for answers
    // until t + 1000 ms.
    Clock::time_point giveUp = Clock::time_point::max();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The other worker may already have read this worker's answer.
            if (m_mail[mine]) {
                m_mail[mine] = false;
                reply = std::move(m_mailReply[mine]);
                return COSRet::OK;
            }
            if (worker(who).stop) giveUp = worker(who).stoppedAt + std::chrono::milliseconds(DRAIN_MS);
        }
        if (Clock::now() >= giveUp) return COSRet::DEV_OP_CANCEL;
        Pending to = who;
        bool awaited = false;
        const COSRet r = readOne(devHandle, ctx, who, &to, &awaited, reply);
        // An empty slice only rechecks the mailbox and the stop.
        if (r == COSRet::DEV_TIMEOUT) continue;
        if (r != COSRet::OK) return r;
        // Any other reply was handed on by readOne or answered nothing, and reading goes on.
        if (awaited && to == who) return COSRet::OK;
    }
}

template <class Base>
COSRet FPMOCWorkerModule<Base>::writeAbort(void* devHandle, const _cosDeviceContext* ctx, uint64_t* ticket) {
    // Called holding m_writeMutex, with the abort already registered.
    const COSRet r = writeCommand(devHandle, ctx, FPAPI_MOCModule::CMD_ABORT, 0);
    // The caller pushed the Abort entry and counted it while holding m_writeMutex, so it is still
    // last; both are taken back, and ticket 0 means no answer is awaited.
    if (r != COSRet::OK) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_unread.pop_back();
        --m_abortsWritten;
        *ticket = 0;
    }
    return r;
}

// ---- Workers ----

template <class Base>
void FPMOCWorkerModule<Base>::postEnroll(COSRet r, bool fromModule) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A module status, or any status once the last was read, replaces the unread one. Example:
    // GOOD_FINGER still unread, then a link failure: the failure waits in m_finalStatus and is
    // read after GOOD_FINGER.
    if (fromModule || !m_newStatus) {
        m_enrollStatus = r;
        m_newStatus = true;
        m_finalWaiting = false;
    } else {
        // The caller has not read the last status yet: the end follows it.
        m_finalStatus = r;
        m_finalWaiting = true;
    }
    m_changed.notify_all();
}

template <class Base>
void FPMOCWorkerModule<Base>::postVerify(COSRet r, uint16_t slot, uint16_t score) {
    // Each post overwrites the last, so getVerifyFPState returns the same result at every call.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_verifyStatus = r;
    m_matchedSlot = slot;
    m_matchScore = score;
    m_changed.notify_all();
}

template <class Base>
void FPMOCWorkerModule<Base>::endWorker(void* devHandle, const _cosDeviceContext& ctx, Pending who) {
    Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(DRAIN_MS);
    {
        // A stop waits for all the answers together, not for each in turn.
        std::lock_guard<std::mutex> lock(m_mutex);
        const Worker& w = worker(who);
        // Example: stopped 600 ms ago, the drain ends in 400 ms rather than 1000.
        if (w.stop) giveUp = std::min(giveUp, w.stoppedAt + std::chrono::milliseconds(DRAIN_MS));
    }
    // Cleared by a link failure (anything but OK or DEV_TIMEOUT), which ends the drain at once.
    bool linkAlive = true;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A query of this worker left unanswered (a stop that gave up)
            // is not waited for any more.
            m_unread.erase(std::remove(m_unread.begin(), m_unread.end(), who), m_unread.end());
            const bool abortUnread = std::find(m_unread.begin(), m_unread.end(), Pending::Abort) != m_unread.end();
            // The worker ends when no abort waits for an answer, the link failed or the drain ran
            // out; otherwise it reads one more slice so that abortFP gets its answer.
            if (!abortUnread || !linkAlive || Clock::now() >= giveUp) {
                worker(who).running = false;
                const Pending other = who == Pending::EnrollQuery ? Pending::VerifyQuery : Pending::EnrollQuery;
                // Only the last worker to end clears the queue; while the other runs, it reads the
                // remaining answers.
                if (!worker(other).running) {
                    // Nobody reads any more: what is still unanswered is
                    // given up, and a waiting abortFP learns it.
                    if (abortUnread) {
                        m_abortAnswer = COSRet::DEV_TIMEOUT;
                        // Setting the count to the number written releases every abortFP waiting
                        // on a ticket, and each returns DEV_TIMEOUT.
                        m_abortsAnswered = m_abortsWritten;
                    }
                    m_unread.clear();
                    // Stale mail would otherwise answer the next worker's query.
                    m_mail[0] = m_mail[1] = false;
                }
                m_changed.notify_all();
                return;
            }
        }
        Pending to = who;
        bool awaited = false;
        Reply reply;
        // The reply is dropped here; readOne already handed it on.
        const COSRet r = readOne(devHandle, ctx, who, &to, &awaited, reply);
        if (r != COSRet::OK && r != COSRet::DEV_TIMEOUT) linkAlive = false;
    }
}

template <class Base>
void FPMOCWorkerModule<Base>::enroll_thread(void* devHandle, _cosDeviceContext ctx) {
    // The worker's reads wait for news for as long as the finger takes.
    ctx.timeoutFlag = 0;
    ctx.timeoutMs = 0;
    // A failed check is posted as a non-module status, so it waits behind an unread one.
    COSRet r = this->checkMembers();
    if (r != COSRet::OK) {
        postEnroll(r, false);
    } else {
        for (;;) {
            r = writeQuery(devHandle, ctx, Pending::EnrollQuery);
            Reply reply;
            if (r == COSRet::OK) r = readAnswer(devHandle, ctx, Pending::EnrollQuery, reply);
            if (r != COSRet::OK) {
                // A link failure or DEV_OP_CANCEL is the final status.
                postEnroll(r, false);
                break;
            }
            // Each module answer is posted as it comes; a continuing code leads to another query.
            postEnroll(reply.result, true);
            if (!FPMOCEnrolmentContinues(reply.result)) break;
        }
    }
    // Reached on every path, so running clears only after the final status was posted.
    endWorker(devHandle, ctx, Pending::EnrollQuery);
}

template <class Base>
void FPMOCWorkerModule<Base>::verify_thread(void* devHandle, _cosDeviceContext ctx) {
    // Like the enrolment worker, its reads wait without limit.
    ctx.timeoutFlag = 0;
    ctx.timeoutMs = 0;
    COSRet r = this->checkMembers();
    if (r != COSRet::OK) {
        postVerify(r, 0, 0);
    } else {
        for (;;) {
            r = writeQuery(devHandle, ctx, Pending::VerifyQuery);
            Reply reply;
            if (r == COSRet::OK) r = readAnswer(devHandle, ctx, Pending::VerifyQuery, reply);
            if (r != COSRet::OK) {
                postVerify(r, 0, 0);
                break;
            }
            if (reply.result == COSRet::DEV_WAITING) {
                // A module that answers before it has news: ask again a
                // little later, unless stopped meanwhile.
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_changed.wait_for(lock, std::chrono::milliseconds(WORKER_SLICE_MS),
                                       [this] { return m_verifyWorker.stop; })) {
                    // Set directly since m_mutex is already held; postVerify locks it too.
                    m_verifyStatus = COSRet::DEV_OP_CANCEL;
                    break;
                }
                continue;
            }
            // A module failure ends the verification with that status.
            if (reply.result != COSRet::OK) {
                postVerify(reply.result, 0, 0);
            } else if (reply.data.size() < VERIFY_REPLY_BYTES) {
                postVerify(COSRet::RECEIVE_DATA_INVALID, 0, 0);
            } else {
                const uint8_t* d = reply.data.data();
                // Example: data 00 03 01 2C gives slot 3 and score 300.
                postVerify(COSRet::OK, static_cast<uint16_t>(d[0] << 8 | d[1]), static_cast<uint16_t>(d[2] << 8 | d[3]));
            }
            break;
        }
    }
    // Reached on every path, after the final result was posted.
    endWorker(devHandle, ctx, Pending::VerifyQuery);
}

template <class Base>
void FPMOCWorkerModule<Base>::stopWorker(void* devHandle, const void* devCtx, Pending who) {
    Worker& w = worker(who);
    {
        // Held so that the abort's write and its queue entry keep order with a worker's query.
        std::lock_guard<std::mutex> writing(m_writeMutex);
        uint64_t ticket = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Only a running worker gets an abort; a finished worker's thread is still joined
            // below.
            if (w.running) {
                m_unread.push_back(Pending::Abort);
                ticket = ++m_abortsWritten;
                w.stop = true;
                // Starts the DRAIN_MS window that readAnswer and endWorker measure from.
                w.stoppedAt = Clock::now();
                m_changed.notify_all();
            }
        }
        if (ticket != 0) {
            // Told first, the module answers the worker's waiting query at
            // once; the worker reads the abort's answer too.
            _cosDeviceContext bounded{};
            // From the destructor devCtx is the worker's stored context; the write goes through
            // boundedContext with m_abortMs.
            const _cosDeviceContext* ctx = this->boundedContext(const_cast<void*>(devCtx), m_abortMs, &bounded);
            writeAbort(devHandle, ctx, &ticket);
        }
    }
    // Joined after m_writeMutex is released, because the worker's writeQuery takes it and could
    // not finish otherwise.
    if (w.thread.joinable()) w.thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared so that a later start finds the worker unstopped.
    w.stop = false;
}

template <class Base>
COSRet FPMOCWorkerModule<Base>::beforeStart(bool haveMessage) const {
    const COSRet r = this->checkMembers();
    if (r != COSRet::OK) return r;
    // A null message is ARGUMENTBAD, checked after the members.
    return haveMessage ? COSRet::OK : COSRet::ARGUMENTBAD;
}

template <class Base>
COSRet FPMOCWorkerModule<Base>::beforeStartCommand(void* devHandle, void* devCtx) {
    // The module runs one capture at a time, and the start command's answer
    // must not go to a worker that still reads.
    stopWorker(devHandle, devCtx, Pending::VerifyQuery);
    stopWorker(devHandle, devCtx, Pending::EnrollQuery);
    // Only after both workers were joined does the base write its command, so no worker reads its
    // answer.
    return Base::beforeStartCommand(devHandle, devCtx);
}

template <class Base>
COSRet FPMOCWorkerModule<Base>::startWorker(void* devHandle, const void* devCtx, Pending who) {
    Worker& w = worker(who);
    _cosDeviceContext copy{};
    // The worker runs after this call returns, so it gets its own copy of the context.
    COSRet r = BaseAPIEx::init_cosctx(static_cast<const _cosDeviceContext*>(devCtx), &copy);
    if (r == COSRet::OK) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // What the last worker of this kind posted gives way.
        if (who == Pending::EnrollQuery) {
            m_newStatus = false;
            m_finalWaiting = false;
            m_enrollStatus = COSRet::DEV_WAITING;
        } else {
            m_verifyStatus = COSRet::DEV_WAITING;
        }
        // Set under the lock before the thread exists, so a stop or abortFP arriving now already
        // sees the worker.
        w.running = true;
        w.stop = false;
        w.devHandle = devHandle;
        w.ctx = copy;
        // std::thread throws std::system_error when no thread can be made; that becomes
        // HOST_MEMORY.
        try {
            w.thread = who == Pending::EnrollQuery
                           ? std::thread(&FPMOCWorkerModule::enroll_thread, this, devHandle, copy)
                           : std::thread(&FPMOCWorkerModule::verify_thread, this, devHandle, copy);
            return COSRet::OK;
        } catch (const std::system_error&) {
            w.running = false;
            r = COSRet::HOST_MEMORY;
        }
    }
    // Nobody will read the module's news: it is told to stop.
    this->command(devHandle, const_cast<void*>(devCtx), FPAPI_MOCModule::CMD_ABORT, nullptr, 0, m_abortMs, nullptr);
    return r;
}

// ---- Operations ----

template <class Base>
COSRet FPMOCWorkerModule<Base>::prepareEnrollment(size_t slot) {
    // The module needs the pause between the enrolment's set-up and its
    // command.
    if (m_enrollPauseMs != 0) CommUtil_Sleep(static_cast<int32_t>(m_enrollPauseMs));
    return Base::prepareEnrollment(slot);
}

template <class Base>
COSRet FPMOCWorkerModule<Base>::enrollFP(void* devHandle, void* devCtx, const _COSAPI_EnrollFPMessage* message) {
    COSRet r = beforeStart(message != nullptr);
    if (r == COSRet::OK) r = Base::enrollFP(devHandle, devCtx, message);
    if (r != COSRet::OK) return r;
    // Reached only once the module accepted the command.
    return startWorker(devHandle, devCtx, Pending::EnrollQuery);
}

template <class Base>
COSRet FPMOCWorkerModule<Base>::getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam*,
                                                 _COSAPI_FPRecord* record) {
    const COSRet r = this->checkMembers();
    if (r != COSRet::OK) return r;
    COSRet s;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Nothing new since the last call.
        if (!m_newStatus) return COSRet::DEV_WAITING;
        s = m_enrollStatus;
        m_newStatus = false;
        // A final status parked behind the one just read becomes the next call's status.
        if (m_finalWaiting) {
            m_enrollStatus = m_finalStatus;
            m_newStatus = true;
            m_finalWaiting = false;
        }
    }
    // Each non-OK status is returned once; OK fills the record through enrollmentCompleted.
    if (s != COSRet::OK) return s;
    return this->enrollmentCompleted(devHandle, devCtx, record);
}

template <class Base>
COSRet FPMOCWorkerModule<Base>::verifyFP(void* devHandle, void* devCtx, const _COSAPI_VerifyFPMessage* message) {
    COSRet r = beforeStart(message != nullptr);
    if (r == COSRet::OK) r = Base::verifyFP(devHandle, devCtx, message);
    if (r != COSRet::OK) return r;
    return startWorker(devHandle, devCtx, Pending::VerifyQuery);
}

template <class Base>
COSRet FPMOCWorkerModule<Base>::getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam*,
                                                 _COSAPI_VerifyFPResult* result, size_t* count) {
    COSRet r = this->checkMembers();
    if (r != COSRet::OK) return r;
    // Checked before the status, so a null count is reported even while waiting.
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    uint16_t slot = 0;
    uint16_t score = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // DEV_WAITING until the worker posts.
        r = m_verifyStatus;
        slot = m_matchedSlot;
        score = m_matchScore;
    }
    if (r != COSRet::OK) return r;
    // On OK, matchFound turns the posted slot and score into the result.
    return this->matchFound(devHandle, devCtx, result, count, slot, score);
}

template <class Base>
COSRet FPMOCWorkerModule<Base>::abortFP(void* devHandle, void* devCtx) {
    COSRet r = this->checkMembers();
    if (r != COSRet::OK) return r;
    // A chunked image waiting for the module ends too.
    this->m_abortRequested = true;
    _cosDeviceContext bounded{};
    const _cosDeviceContext* ctx = this->boundedContext(devCtx, m_abortMs, &bounded);
    uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> writing(m_writeMutex);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A ticket is taken only while a worker reads the module's replies.
            if (m_enrollWorker.running || m_verifyWorker.running) {
                m_unread.push_back(Pending::Abort);
                ticket = ++m_abortsWritten;
            }
        }
        // No worker reads the module's answers: the abort is one exchange.
        if (ticket == 0) {
            // With no worker, command writes the abort and reads its answer under m_abortMs.
            return this->command(devHandle, devCtx, FPAPI_MOCModule::CMD_ABORT, nullptr, 0, m_abortMs, nullptr);
        }
        r = writeAbort(devHandle, ctx, &ticket);
        // A failed write already took its queue entry back.
        if (r != COSRet::OK) return r;
    }
    // A worker reads the answer; it comes after the answer to the query the
    // worker waits on, which the abort itself brings about.
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waits up to DRAIN_MS + m_abortMs, e.g. 1500 ms when m_abortMs is 500; a worker that ends
    // giving up releases the wait with DEV_TIMEOUT as the answer.
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(DRAIN_MS + m_abortMs),
                            [&] { return m_abortsAnswered >= ticket; })) {
        return COSRet::DEV_TIMEOUT;
    }
    return m_abortAnswer;
}

// The member definitions live only in this file, so each Base in use needs an instantiation here.
template class FPMOCWorkerModule<FPAPI_WBFMOCFPModule>;
template class FPMOCWorkerModule<FPAPI_WBFMOCDataFPModule>;
template class FPMOCWorkerModule<FPAPI_SerialMOCFPModule>;
template class FPMOCWorkerModule<FPAPI_SerialMOCDataFPModule>;
