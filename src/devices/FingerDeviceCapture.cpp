// The capture loops of the connection: enrolment press by press, verification
// against candidate records, and the cancel that another thread sends while
// either polls the module.
//
// Locks: a loop holds the op, get-list and abort mutexes (taken in that
// order, released get-list, abort, op) for its whole run. It lends the abort
// mutex out only inside loop_condition, while a cancel is in progress, so
// that stopEnroll can stop the module between two polls.
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "COSAPI.h"
#include "COSCommon.h"
#include "CommMutexWrapper.h"
#include "CommTime.h"
#include "FPRecordList.h"
#include "FingerDevice.h"
#include "FingerStorage.h"
#include "vtbio_log.h"
#include "vtbio_util.h"

namespace {

// Room of every module list read and of the verification results.
constexpr size_t kListRoom = 100;
constexpr size_t kVerifyResultRoom = 100;
// Forced reconnects for one link failure during a poll, and for the failed
// starts and outcomes of one verification call.
constexpr size_t kReconnectBudget = 3;
// Steps of the waits inside loop_condition.
constexpr int32_t kFlagWaitMs = 20;
constexpr int32_t kSleepWaitMs = 50;
constexpr size_t kProgressDone = 100;

// Module states during an enrolment poll that keep it going.
constexpr COSRet kEnrollGoesOn[] = {
    COSRet::DEV_WAITING,        COSRet::DEV_FP_NO_FINGER,        COSRet::DEV_FP_NOT_FULL_FINGER,
    COSRet::DEV_FP_BAD_IMAGE,   COSRet::DEV_FP_REDUNDANT,        COSRet::DEV_FP_GOOD_FINGER,
    COSRet::DEV_FP_WAIT_FINGEROFF, COSRet::DEV_FP_NOT_FULL_FINGER_ACCEPT, COSRet::DEV_FP_SIMILAR,
};
// The same before the first accepted press of a verify-before-enrol phase,
// which ends at that press.
constexpr COSRet kFirstPressGoesOn[] = {
    COSRet::DEV_WAITING,      COSRet::DEV_FP_NO_FINGER, COSRet::DEV_FP_NOT_FULL_FINGER,
    COSRet::DEV_FP_BAD_IMAGE, COSRet::DEV_FP_REDUNDANT, COSRet::DEV_FP_WAIT_FINGEROFF,
    COSRet::DEV_FP_NOT_FULL_FINGER_ACCEPT, COSRet::DEV_FP_SIMILAR,
};
// Enrolment states the callback is told of (waiting, no feature and "lift
// the finger" are not).
constexpr COSRet kEnrollReported[] = {
    COSRet::DEV_FP_NO_FINGER, COSRet::DEV_FP_NOT_FULL_FINGER, COSRet::DEV_FP_BAD_IMAGE,
    COSRet::DEV_FP_REDUNDANT, COSRet::DEV_FP_GOOD_FINGER,     COSRet::DEV_FP_NOT_FULL_FINGER_ACCEPT,
    COSRet::DEV_FP_SIMILAR,
};
// Presses the module accepted.
constexpr COSRet kPressAccepted[] = {COSRet::DEV_FP_GOOD_FINGER, COSRet::DEV_FP_SIMILAR};

// Verification states that keep the poll going.
constexpr COSRet kVerifyGoesOn[] = {
    COSRet::UNKOWN,           COSRet::COMMUNICATE_FAIL, COSRet::RECEIVE_DATA_INVALID,
    COSRet::DEV_TIMEOUT,      COSRet::DEV_WAITING,      COSRet::DEV_BUSY,
    COSRet::DEV_FP_NO_FINGER, COSRet::DEV_FP_NOT_FULL_FINGER, COSRet::DEV_FP_NO_FINGER_FEATURE,
    COSRet::DEV_FP_BAD_IMAGE, COSRet::DEV_FP_WAIT_FINGEROFF,
};
// Captures the module could not use; the verification asks for another.
constexpr COSRet kBadImage[] = {COSRet::DEV_FP_NO_FINGER, COSRet::DEV_FP_NOT_FULL_FINGER,
                                COSRet::DEV_FP_NO_FINGER_FEATURE, COSRet::DEV_FP_BAD_IMAGE};
// Poll answers that mean the link, not the finger, failed.
constexpr COSRet kLinkTrouble[] = {COSRet::UNKOWN, COSRet::COMMUNICATE_FAIL,
                                   COSRet::RECEIVE_DATA_INVALID, COSRet::DEV_TIMEOUT,
                                   COSRet::DEV_BUSY};
// Failed starts and outcomes of a verification that a fresh connection may
// cure.
constexpr COSRet kRestartable[] = {COSRet::UNKOWN,      COSRet::COMMUNICATE_FAIL,
                                   COSRet::RECEIVE_DATA_INVALID, COSRet::CRYPTO_FAIL,
                                   COSRet::DEV_TIMEOUT, COSRet::DEV_BUSY};

// Answers of an enrolment poll that tell of the link or of a module too busy
// to answer (0xFF), not of the finger: the reply of the poll itself, or of
// the identity-row exchange that follows the completing poll, was lost,
// garbled or refused. The module keeps its state, so the poll is simply sent
// again, at most kEnrollPollRetries times in a row.
constexpr COSRet kEnrollLinkTrouble[] = {
    COSRet::UNKOWN,      COSRet::COMMUNICATE_FAIL, COSRet::RECEIVE_DATA_INVALID, COSRet::CRYPTO_FAIL,
    COSRet::DEV_TIMEOUT, COSRet::DEV_BUSY,         COSRet::COMMAND_CRC_ERROR,
};
constexpr size_t kEnrollPollRetries = 3;
constexpr int32_t kEnrollRetryPauseMs = 20;
// The longest wait for any one reply once the module enrols: the identity-row
// exchange of the completing poll and the clean-up after a failed enrolment
// would otherwise wait for ever for a reply the link lost.
constexpr uint64_t kEnrollReplyTimeoutMs = 2000;

template <size_t N>
bool isOneOf(const COSRet (&codes)[N], COSRet code) {
    for (COSRet listed : codes)
        if (listed == code) return true;
    return false;
}

// Lets the thread that raised the flag have the mutex until it lowers the
// flag again.
void lendWhileSet(const std::atomic<bool>& flag, void* mutex, const char* what) {
    VTBIO_LOG("start waiting %s...", what);
    CommUtil_Mutex_Unlock(mutex);
    while (flag) CommUtil_Sleep(kFlagWaitMs);
    CommUtil_Mutex_Lock(mutex);
    VTBIO_LOG("stop wait %s", what);
}

const char* retName(COSRet code) { return VTBio_Util_GetCOSAPIRetString(static_cast<int>(cosRaw(code))); }

// The context of the exchanges from the first enrolment poll on: the serial
// settings of the connection, every reply waited for at most
// kEnrollReplyTimeoutMs.
_cosDeviceContext enrollContext() {
    _cosDeviceContext context{};
    FingerDevice::getDeviceContext(&context);
    context.timeoutFlag = 1;
    context.timeoutMs = kEnrollReplyTimeoutMs;
    return context;
}

int raw(COSRet code) { return static_cast<int>(cosRaw(code)); }

// Runs the action when the scope ends by an exception: a callback that
// throws ends the loop that owns the capture, which must not stay owned.
template <class Action>
class OnUnwind {
public:
    explicit OnUnwind(Action action) : m_action(std::move(action)) {}
    ~OnUnwind() {
        if (std::uncaught_exceptions() > m_exceptions) m_action();
    }
    OnUnwind(const OnUnwind&) = delete;
    OnUnwind& operator=(const OnUnwind&) = delete;

private:
    Action m_action;
    const int m_exceptions = std::uncaught_exceptions();
};

// The three mutexes of one loop, in the connection's lock order.
class OperationLocks {
public:
    OperationLocks(void* op, void* getList, void* abort) : m_op(op), m_getList(getList), m_abort(abort) {
        CommUtil_Mutex_Lock(m_op);
        CommUtil_Mutex_Lock(m_getList);
        CommUtil_Mutex_Lock(m_abort);
    }
    ~OperationLocks() {
        CommUtil_Mutex_Unlock(m_getList);
        CommUtil_Mutex_Unlock(m_abort);
        CommUtil_Mutex_Unlock(m_op);
    }
    OperationLocks(const OperationLocks&) = delete;
    OperationLocks& operator=(const OperationLocks&) = delete;

private:
    void* m_op;
    void* m_getList;
    void* m_abort;
};

struct EnrollMessageFree {
    void operator()(_COSAPI_EnrollFPMessage* message) const { COSAPI_DeleteEnrollFPMessage(message, 1); }
};
struct VerifyMessageFree {
    void operator()(_COSAPI_VerifyFPMessage* message) const { COSAPI_DeleteVerifyFPMessage(message, 1); }
};
struct VerifyResultsFree {
    void operator()(_COSAPI_VerifyFPResult* results) const {
        COSAPI_DeleteVerifyFPResult(results, kVerifyResultRoom);
    }
};
using VerifyMessage = std::unique_ptr<_COSAPI_VerifyFPMessage, VerifyMessageFree>;
using VerifyResults = std::unique_ptr<_COSAPI_VerifyFPResult, VerifyResultsFree>;

// The list-form verify message over the caller's candidates and the result
// array whose first record asks for the connection's record form.
COSRet makeVerifyRequest(const _COSAPI_FPRecord* candidates, size_t count, int32_t recordType,
                         VerifyMessage& message, VerifyResults& results) {
    _COSAPI_VerifyFPMessage* madeMessage = nullptr;
    COSRet code = COSAPI_NewVerifyFPMessage(1, &madeMessage);
    VTBIO_LOG("COSAPI_NewVerifyFPMessage return %s", retName(code));
    if (code != COSRet::OK) return code;
    message.reset(madeMessage);
    message->mode = COSAPI_VERIFY_MODE_LIST;
    // The module only reads the candidates; they stay the caller's.
    message->list.records = const_cast<_COSAPI_FPRecord*>(candidates);
    message->list.count = count;

    _COSAPI_VerifyFPResult* madeResults = nullptr;
    code = COSAPI_NewVerifyFPResult(kVerifyResultRoom, &madeResults);
    VTBIO_LOG("COSAPI_NewVerifyFPResult return %s", retName(code));
    if (code != COSRet::OK) return code;
    results.reset(madeResults);
    results.get()[0].record.type = static_cast<_COSAPI_FPDataType>(recordType);
    return code;
}

}  // namespace

struct FingerDevice::Operation::State {
    const std::thread::id thread = std::this_thread::get_id();
    std::atomic<bool> stopped{false};
    bool ended = false;  // under the connection's operations mutex
};

FingerDevice::Operation::Operation(FingerDevice& device) : m_device(device) {
    std::lock_guard<std::mutex> lock(device.m_operationsMutex);
    const std::thread::id self = std::this_thread::get_id();
    for (const std::shared_ptr<State>& running : device.m_operations)
        if (running->thread == self) return;
    m_state = std::make_shared<State>();
    device.m_operations.push_back(m_state);
}

FingerDevice::Operation::~Operation() {
    if (!m_state) return;
    {
        std::lock_guard<std::mutex> lock(m_device.m_operationsMutex);
        m_state->ended = true;
        auto& running = m_device.m_operations;
        running.erase(std::remove(running.begin(), running.end(), m_state), running.end());
    }
    m_device.m_operationEnded.notify_all();
}

bool FingerDevice::Operation::stopped() const { return m_device.stopRequested(); }

bool FingerDevice::stopRequested() const {
    std::lock_guard<std::mutex> lock(m_operationsMutex);
    const std::thread::id self = std::this_thread::get_id();
    for (const std::shared_ptr<Operation::State>& running : m_operations)
        if (running->thread == self) return running->stopped;
    return false;
}

std::vector<std::shared_ptr<FingerDevice::Operation::State>> FingerDevice::markOperationsStopped() {
    std::lock_guard<std::mutex> lock(m_operationsMutex);
    const std::thread::id self = std::this_thread::get_id();
    std::vector<std::shared_ptr<Operation::State>> others;
    for (const std::shared_ptr<Operation::State>& running : m_operations) {
        running->stopped = true;
        // An operation of the stopping thread itself ends once the stop has
        // returned to it; waiting for it would wait for ever.
        if (running->thread != self) others.push_back(running);
    }
    return others;
}

void FingerDevice::waitOperationsEnded(const std::vector<std::shared_ptr<Operation::State>>& marked) {
    std::unique_lock<std::mutex> lock(m_operationsMutex);
    m_operationEnded.wait(lock, [&] {
        return std::all_of(marked.begin(), marked.end(),
                           [](const std::shared_ptr<Operation::State>& op) { return op->ended; });
    });
}

size_t FingerDevice::progressAfter(size_t presses) const {
    return VTBio_Util_GetEnrollProgress(presses, m_devInfo.enrollPressCount2,
                                        m_devInfo.enrollPressCount);
}

COSRet FingerDevice::loop_condition(bool& go) {
    go = true;
    for (;;) {
        if (m_abort) {
            lendWhileSet(m_abort, m_abortMutex, "abort");
            go = false;
            return COSRet::DEV_OP_CANCEL;
        }
        if (m_waitGetList) {
            lendWhileSet(m_waitGetList, m_getListMutex, "get list");
            go = true;
            return COSRet::UNKOWN;
        }
        if (stopRequested()) {
            // The stop came while the operation was starting, or before its
            // cancel could be lent the abort mutex.
            VTBIO_LOG("stopped by the user");
            go = false;
            return COSRet::DEV_OP_CANCEL;
        }
        if (!m_sleeping) return COSRet::OK;
        VTBIO_LOG("system is sleeping, waiting wakeup...");
        CommUtil_Sleep(kSleepWaitMs);
    }
}

COSRet FingerDevice::stopCapture(const char* aborting, const char* aborted) {
    VTBIO_TRACE(code);
    // Whatever step each running operation is at (reading its candidates,
    // starting the capture, polling, reconnecting), it ends as stopped at
    // its next one.
    const std::vector<std::shared_ptr<Operation::State>> marked = markOperationsStopped();
    if (marked.empty() && !m_connected) {
        VTBIO_LOG("device not connected");
        return code = COSRet::CONNECT_FAIL;
    }
    m_abort = true;
    // A running loop lends the abort mutex out at its next gate; a capture
    // that is starting or reconnecting holds it until it ends.
    CommUtil_Mutex_Lock(m_abortMutex);
    code = abortModule(aborting, aborted);
    m_abort = false;
    CommUtil_Mutex_Unlock(m_abortMutex);
    if (marked.empty()) {
        // Nothing ran: a capture started since is not this stop's.
        std::lock_guard<std::mutex> lock(m_operationsMutex);
        if (m_operations.empty()) m_captureStarted = false;
        return code;
    }
    // Returns only once the operations have ended; each has been told, so
    // none waits for a finger.
    waitOperationsEnded(marked);
    return code = COSRet::OK;
}

COSRet FingerDevice::abortModule(const char* aborting, const char* aborted) {
    // An open on another thread may have closed the connection while the
    // cancel waited; it does not close the handle while the cancel sends.
    std::lock_guard<std::mutex> handleLock(m_handleMutex);
    if (!m_connected || !m_handle) {
        VTBIO_LOG("device not connected");
        return COSRet::CONNECT_FAIL;
    }
    // With the abort mutex held, a started capture sends nothing: it lends
    // the mutex only between two polls. Without a capture, the module may be
    // answering another exchange (a list read, a deletion, an open's check)
    // for a thread that holds the op mutex; an abort sent beside it could
    // take its reply. It is left out then: the module is not capturing, and
    // an operation that is starting ends by itself.
    CommMutexGuard op(m_opMutex, std::try_to_lock);
    if (!m_captureStarted && !op.locked()) {
        VTBIO_LOG("module busy with another exchange, no abort sent");
        return COSRet::OK;
    }
    VTBIO_LOG("%s", aborting);
    COSAPI_AbortFP(m_handle, nullptr);
    VTBIO_LOG("%s", aborted);
    return COSRet::OK;
}

COSRet FingerDevice::stopEnroll() { return stopCapture("aborting enroll...", "abort enroll over"); }

COSRet FingerDevice::stopVerify() { return stopCapture("aborting verify...", "abort verify over"); }

COSRet FingerDevice::readModuleSlots(_COSAPI_FPRecord* records, size_t& count,
                                     _cosDeviceContext* context) {
    count = kListRoom;
    const COSRet code = COSAPI_GetFPList(m_handle, context, records, &count);
    VTBIO_LOG("COSAPI_GetFPList return %s, fpCount = %zd", retName(code), count);
    if (code == COSRet::OK) printFPRecords(records, count);
    return code;
}

COSRet FingerDevice::findEnrollSlot(const _COSAPI_FPRecord* records, size_t count, size_t& slot) {
    COSRet code = FingerStorage::findFreeIndex(m_feature.m_start_enroll_id, records, count, &slot);
    VTBIO_LOG("findFreeIndex return %s, freeIndex = %zd", retName(code), slot);
    if (code == COSRet::OK && slot - m_feature.m_start_enroll_id >= m_feature.m_max_total_record_count)
        code = COSRet::DEV_STORAGE_FULL;
    return code;
}

COSRet FingerDevice::startModuleEnroll(size_t slot) {
    _COSAPI_EnrollFPMessage* made = nullptr;
    COSRet code = COSAPI_NewEnrollFPMessage(1, &made);
    VTBIO_LOG("COSAPI_NewEnrollFPMessage return %s", retName(code));
    if (code != COSRet::OK) return code;
    std::unique_ptr<_COSAPI_EnrollFPMessage, EnrollMessageFree> message(made);
    code = COSAPI_InitFPRecord_Index(&message->record, slot);
    VTBIO_LOG("COSAPI_InitFPRecord_Index return %s", retName(code));
    if (code != COSRet::OK) return code;
    message->pressCount = m_devInfo.enrollPressCount2;
    message->option2 = 0;
    message->option1 = 0;
    message->option0 = 0;
    COSAPI_AbortFP(m_handle, nullptr);
    code = COSAPI_EnrollFP(m_handle, nullptr, message.get());
    VTBIO_LOG("COSAPI_EnrollFP return %s", retName(code));
    return code;
}

COSRet FingerDevice::pollEnroll(EnrollCallback callback, void* userData, size_t pressesSeen,
                                bool untilFirstPress, _COSAPI_FPRecord* poll) {
    const size_t pressCount = m_devInfo.enrollPressCount2;
    _cosDeviceContext context = enrollContext();
    size_t k = pressesSeen;
    size_t retries = 0;
    COSRet previous = COSRet::UNKOWN;
    for (;;) {
        bool go = true;
        const COSRet gate = loop_condition(go);
        if (!go) return gate;
        // The module paces the poll: each answer waits for its reply.
        const COSRet state = COSAPI_GetEnrollFPState(m_handle, &context, poll);
        if (isOneOf(kEnrollLinkTrouble, state) && retries < kEnrollPollRetries) {
            // A lost answer must not cost the user a finished enrolment: the
            // module answers the next poll from the same state. The previous
            // state stays, so that a press the module reports again is not
            // counted twice.
            ++retries;
            VTBIO_LOG("COSAPI_GetEnrollFPState return %s, polling again (%zd/%zd)", retName(state),
                      retries, kEnrollPollRetries);
            CommUtil_Sleep(kEnrollRetryPauseMs);
            continue;
        }
        retries = 0;
        if (state != previous) {
            VTBIO_LOG("COSAPI_GetEnrollFPState return %s", retName(state));
            // A press counts once, when the module first reports it.
            if (isOneOf(kPressAccepted, state) && k < pressCount + 1) {
                ++k;
                m_enrollProgress = progressAfter(k);
            }
            if (isOneOf(kEnrollReported, state))
                callback(raw(state), m_enrollProgress, nullptr, userData);
        }
        previous = state;
        if (untilFirstPress) {
            if (state == COSRet::DEV_FP_GOOD_FINGER) return COSRet::OK;
            // A module that completes without any accepted press has not
            // taken a finger.
            if (state == COSRet::OK) return COSRet::UNKOWN;
            if (!isOneOf(kFirstPressGoesOn, state)) return state;
        } else if (!isOneOf(kEnrollGoesOn, state)) {
            return state;
        }
    }
}

COSRet FingerDevice::enroll(EnrollCallback callback, void* userData) {
    VTBIO_TRACE(code);
    Operation operation(*this);
    m_opEnroll = false;
    code = startEnroll(callback, userData);
    if (code == COSRet::OK) {
        OnUnwind freeCapture([this] {
            m_captureStarted = false;
            m_opEnroll = false;
            // The module may keep a finger the service does not know; the
            // next new connection reconciles the two.
            m_needSync = true;
        });
        m_opEnroll = true;
        code = getEnrollStatus(callback, userData);
    }
    m_opEnroll = false;
    return code;
}

COSRet FingerDevice::startEnroll(EnrollCallback callback, void* userData) {
    VTBIO_TRACE(code);
    Operation operation(*this);
    OperationLocks locks(m_opMutex, m_getListMutex, m_abortMutex);
    if (m_captureStarted) {
        VTBIO_LOG("capture has already started");
        // Told like any other refusal, so that the service does not read a
        // result an earlier operation left behind as this enrolment's.
        callback(raw(COSRet::DEV_STATE_INVALID), 0, nullptr, userData);
        return code = COSRet::DEV_STATE_INVALID;
    }
    m_enrollProgress = 0;

    FPRecordList list;
    code = list.make(kListRoom, COSAPI_FPDATA_INDEX);
    VTBIO_LOG("COSAPI_NewFPRecord return %s", retName(code));
    size_t listCount = 0;
    size_t slot = 0;
    if (code == COSRet::OK) code = readModuleSlots(list.get(), listCount);
    if (code == COSRet::OK) code = findEnrollSlot(list.get(), listCount, slot);

    // The driver's own fingers, the candidates of the duplicate check.
    FPRecordList own;
    size_t ownCount = 0;
    if (code == COSRet::OK) code = own.make(kListRoom);
    if (code == COSRet::OK) {
        const size_t first = m_feature.m_start_enroll_id;
        const size_t end = first + m_feature.m_max_total_record_count;
        for (size_t i = 0; i < listCount && code == COSRet::OK; ++i)
            if (list[i].index >= first && list[i].index < end)
                code = COSAPI_CopyFPRecord(&own[ownCount++], &list[i]);
    }

    // A stop that came while the list was read: the module starts nothing.
    if (code == COSRet::OK && stopRequested()) {
        VTBIO_LOG("stopped before the enrolment started");
        code = COSRet::DEV_OP_CANCEL;
    }

    if (code == COSRet::OK && m_feature.m_verify_before_enroll) {
        code = verify_before_enroll(own.get(), ownCount, callback, userData);
        if (code != COSRet::OK) {
            // A duplicate finger has been reported by the check itself; any
            // other end (a cancel, a module or link failure) is reported here
            // so that the service learns how the enrolment ended.
            if (code != COSRet::FILE_EXISTS) callback(raw(code), m_enrollProgress, nullptr, userData);
            return code;
        }
    }

    if (code == COSRet::OK) code = startModuleEnroll(slot);
    if (code == COSRet::OK) {
        // What the module held before, to tell the slot this enrolment
        // fills should it fail. Kept before the capture counts as started,
        // so that a failed allocation here leaves it free.
        m_slotsBeforeEnroll.clear();
        for (size_t i = 0; i < listCount; ++i) m_slotsBeforeEnroll.push_back(list[i].index);
        m_enrollSlotsKnown = true;
        // A stop that waits for the abort mutex meanwhile still ends the
        // enrolment: the poll's first gate sees it.
        m_abort = false;
        m_waitGetList = false;
        m_captureStarted = true;
    } else {
        callback(raw(code), 0, nullptr, userData);
    }
    return code;
}

COSRet FingerDevice::getEnrollStatus(EnrollCallback callback, void* userData) {
    VTBIO_TRACE(code);
    Operation operation(*this);
    OperationLocks locks(m_opMutex, m_getListMutex, m_abortMutex);
    FPRecordList poll;
    code = poll.make(1, static_cast<_COSAPI_FPDataType>(m_feature.m_fpdata_type));
    VTBIO_LOG("COSAPI_NewFPRecord return %s", retName(code));
    if (code == COSRet::OK) {
        callback(raw(COSRet::DEV_WAITING), m_enrollProgress, nullptr, userData);
        code = pollEnroll(callback, userData, 1, false, poll.get());
    }
    // Every end, a module that dropped into its loader included, frees the
    // capture for the next operation.
    m_captureStarted = false;
    // A failure that came with the user's stop ends the enrolment as stopped.
    if (code != COSRet::OK && stopRequested()) code = COSRet::DEV_OP_CANCEL;
    // The service learns of a failure only once the module holds nothing of
    // the enrolment.
    if (code != COSRet::OK && m_enrollSlotsKnown) releaseUnfinishedEnroll();
    m_enrollSlotsKnown = false;
    if (code == COSRet::OK)
        callback(0, kProgressDone, poll.get(), userData);
    else
        callback(raw(code), m_enrollProgress, nullptr, userData);
    return code;
}

COSRet FingerDevice::releaseUnfinishedEnroll() {
    VTBIO_TRACE(code);
    _cosDeviceContext context = enrollContext();
    size_t reconnects = 0;
    for (;;) {
        code = deleteNewSlots(context);
        if (code == COSRet::OK) return code;
        if (!isOneOf(kEnrollLinkTrouble, code)) break;
        // The clean-up of a stopped enrolment goes on: it is part of the stop.
        if (reconnect(reconnects, kReconnectBudget, code, false, false) != COSRet::OK) break;
    }
    // The module may keep a finger the service does not know: the next open
    // makes a new connection, which reconciles the two.
    VTBIO_LOG("unfinished enrolment not released, %s", retName(code));
    m_needSync = true;
    disconnect();
    return code;
}

COSRet FingerDevice::deleteNewSlots(_cosDeviceContext& context) {
    // A module still enrolling stops first, so that it cannot fill the slot
    // once the list has been read.
    COSAPI_AbortFP(m_handle, &context);
    FPRecordList list;
    COSRet code = list.make(kListRoom, COSAPI_FPDATA_INDEX);
    size_t count = 0;
    if (code == COSRet::OK) code = readModuleSlots(list.get(), count, &context);
    for (size_t i = 0; i < count && code == COSRet::OK; ++i) {
        const size_t slot = list[i].index;
        if (std::find(m_slotsBeforeEnroll.begin(), m_slotsBeforeEnroll.end(), slot) !=
            m_slotsBeforeEnroll.end())
            continue;
        code = COSAPI_DeleteFP(m_handle, &context, &list[i], 1);
        VTBIO_LOG("delete unfinished enrolment of slot %zd return %s", slot, retName(code));
    }
    return code;
}

COSRet FingerDevice::verify_before_enroll(const _COSAPI_FPRecord* candidates, size_t count,
                                          EnrollCallback callback, void* userData) {
    VTBIO_TRACE(code);
    m_opEnroll = true;
    // However the phase ends, the module stops capturing and the real
    // enrolment starts afresh.
    struct PhaseEnd {
        FingerDevice& device;
        ~PhaseEnd() {
            COSAPI_AbortFP(device.m_handle, nullptr);
            device.m_captureStarted = false;
            device.m_opEnroll = false;
        }
    } phaseEnd{*this};

    if (candidates && count > 0) {
        VerifyMessage message;
        VerifyResults results;
        if ((code = makeVerifyRequest(candidates, count, m_feature.m_fpdata_type, message, results)) !=
            COSRet::OK)
            return code;
        if ((code = sendVerify(message.get(), true)) != COSRet::OK) return code;
        callback(raw(COSRet::DEV_WAITING), 0, nullptr, userData);
        size_t resultCount = 0;
        bool linkLost = false;
        // One budget of reconnects for the whole phase: a link that keeps
        // failing ends the enrolment instead of holding it forever.
        size_t reconnects = 0;
        const COSRet state = pollVerify(
            message.get(), results.get(), resultCount, linkLost,
            [&](COSRet bad) {
                // "No finger feature" would read as a failed enrolment to the
                // callback; the module is simply asked again.
                if (bad != COSRet::DEV_FP_NO_FINGER_FEATURE) callback(raw(bad), 0, nullptr, userData);
                return true;
            },
            &reconnects);
        if (state == COSRet::DEV_FP_COMMON_ERROR) {
            // No stored finger matches: the press is the enrolment's first.
            m_enrollProgress = progressAfter(1);
            callback(raw(COSRet::DEV_FP_GOOD_FINGER), m_enrollProgress, nullptr, userData);
            return code = COSRet::OK;
        }
        if (state == COSRet::OK) {
            callback(raw(COSRet::FILE_EXISTS), kProgressDone, nullptr, userData);
            return code = COSRet::FILE_EXISTS;
        }
        return code = state;
    }

    // No stored finger to compare with: the first press is taken by a module
    // enrolment of its own into the free slot.
    FPRecordList list;
    if ((code = list.make(kListRoom, COSAPI_FPDATA_INDEX)) != COSRet::OK) return code;
    size_t listCount = 0;
    size_t slot = 0;
    if ((code = readModuleSlots(list.get(), listCount)) != COSRet::OK) return code;
    if ((code = findEnrollSlot(list.get(), listCount, slot)) != COSRet::OK) return code;
    if ((code = startModuleEnroll(slot)) != COSRet::OK) return code;
    FPRecordList poll;
    if ((code = poll.make(1, static_cast<_COSAPI_FPDataType>(m_feature.m_fpdata_type))) != COSRet::OK)
        return code;
    callback(raw(COSRet::DEV_WAITING), m_enrollProgress, nullptr, userData);
    return code = pollEnroll(callback, userData, 0, true, poll.get());
}

COSRet FingerDevice::sendVerify(const _COSAPI_VerifyFPMessage* message, bool abortFirst) {
    if (abortFirst) COSAPI_AbortFP(m_handle, nullptr);
    const COSRet code = COSAPI_VerifyFP(m_handle, nullptr, message);
    VTBIO_LOG("COSAPI_VerifyFP return %s", retName(code));
    return code;
}

COSRet FingerDevice::reconnect(size_t& used, size_t budget, COSRet reason, bool duringPoll,
                               bool stoppable) {
    COSRet code = reason;
    while (used < budget) {
        if (stoppable && stopRequested()) {
            VTBIO_LOG("stopped by the user, no reconnect");
            return COSRet::DEV_OP_CANCEL;
        }
        if (duringPoll)
            VTBIO_LOG("communicate failed, reconnectCount = %zd", used);
        else
            VTBIO_LOG("need reconnected, %s, reconnectCount = %zd", retName(reason), used);
        ++used;
        uint8_t alreadyConnected = 0;
        code = connect(alreadyConnected, 1);
        if (code == COSRet::OK) return code;
        if (duringPoll)
            VTBIO_LOG("communicate failed, reconnectCount = %zd", used);
        else
            VTBIO_LOG("reconnected failed, %s", retName(code));
    }
    return code;
}

COSRet FingerDevice::pollVerify(const _COSAPI_VerifyFPMessage* message,
                                _COSAPI_VerifyFPResult* results, size_t& resultCount,
                                bool& linkLost, const std::function<bool(COSRet state)>& onBadImage,
                                size_t* sharedReconnects) {
    linkLost = false;
    COSRet previous = COSRet::UNKOWN;
    for (;;) {
        bool go = true;
        const COSRet gate = loop_condition(go);
        if (!go) return gate;
        resultCount = kVerifyResultRoom;
        const COSRet state = COSAPI_GetVerifyFPState(m_handle, nullptr, results, &resultCount);
        // A host-matching module counts every match, also those beyond the
        // room it filled.
        resultCount = std::min(resultCount, kVerifyResultRoom);
        if (state != previous) {
            VTBIO_LOG("COSAPI_GetVerifyFPState return %s", retName(state));
            if (isOneOf(kBadImage, state)) {
                if (!onBadImage(state)) return COSRet::DEV_FP_COMMON_ERROR;
                sendVerify(message, false);
                // What the module reports after the restart belongs to the
                // new capture, also when it is the same bad image again.
                previous = COSRet::UNKOWN;
                continue;
            }
        }
        previous = state;
        if (isOneOf(kLinkTrouble, state)) {
            size_t ownReconnects = 0;
            size_t& used = sharedReconnects ? *sharedReconnects : ownReconnects;
            const COSRet reconnected = reconnect(used, kReconnectBudget, state, true);
            if (reconnected == COSRet::DEV_OP_CANCEL) return reconnected;
            if (reconnected != COSRet::OK) {
                linkLost = true;
                return COSRet::COMMUNICATE_FAIL;
            }
            sendVerify(message, true);
            previous = COSRet::UNKOWN;
            continue;
        }
        if (!isOneOf(kVerifyGoesOn, state)) return state;
    }
}

COSRet FingerDevice::startVerify(const _COSAPI_FPRecord*, size_t, size_t, VerifyCallback callback,
                                 void* userData) {
    VTBIO_TRACE(code);
    CommMutexGuard op(m_opMutex);
    if (stopRequested()) {
        // Stopped while its candidates were read: the module starts nothing.
        VTBIO_LOG("stopped before the verification started");
        callback(raw(COSRet::DEV_OP_CANCEL), 1, nullptr, 0, userData);
        return code = COSRet::DEV_OP_CANCEL;
    }
    if (m_captureStarted) {
        VTBIO_LOG("capture has already started");
        callback(raw(COSRet::DEV_STATE_INVALID), 1, nullptr, 0, userData);
        return code = COSRet::DEV_STATE_INVALID;
    }
    m_abort = false;
    m_waitGetList = false;
    m_captureStarted = true;
    return code;
}

COSRet FingerDevice::verify(const _COSAPI_FPRecord* candidates, size_t count, size_t badImageLimit,
                            VerifyCallback callback, void* userData) {
    VTBIO_TRACE(code);
    Operation operation(*this);
    m_opEnroll = false;
    if ((code = startVerify(candidates, count, badImageLimit, callback, userData)) != COSRet::OK)
        return code;
    OnUnwind freeCapture([this] { m_captureStarted = false; });
    return code = getVerifyStatus(candidates, count, badImageLimit, callback, userData);
}

COSRet FingerDevice::getVerifyStatus(const _COSAPI_FPRecord* candidates, size_t count,
                                     size_t badImageLimit, VerifyCallback callback,
                                     void* userData) {
    VTBIO_TRACE(code);
    Operation operation(*this);
    VerifyMessage message;
    VerifyResults results;
    size_t resultCount = 0;
    std::unique_ptr<OperationLocks> locks;
    if (!candidates || count == 0) {
        code = COSRet::ARGUMENTBAD;
        COSAPI_AbortFP(m_handle, nullptr);
    } else {
        locks = std::make_unique<OperationLocks>(m_opMutex, m_getListMutex, m_abortMutex);
        code = makeVerifyRequest(candidates, count, m_feature.m_fpdata_type, message, results);
        // Every failure of a verification stops the module's capture, this
        // one too.
        if (code != COSRet::OK) COSAPI_AbortFP(m_handle, nullptr);
        size_t reconnects = 0;
        while (code == COSRet::OK) {
            if (stopRequested()) {
                // Before a start or a restart: the module captures nothing.
                code = COSRet::DEV_OP_CANCEL;
                break;
            }
            bool linkLost = false;
            size_t badImages = 0;
            code = sendVerify(message.get(), true);
            if (code == COSRet::OK) {
                callback(raw(COSRet::DEV_WAITING), 0, nullptr, 0, userData);
                code = pollVerify(message.get(), results.get(), resultCount, linkLost,
                                  [&](COSRet bad) {
                                      const bool enough = badImages >= badImageLimit;
                                      callback(raw(bad), enough ? 1 : 0, nullptr, 0, userData);
                                      VTBIO_LOG("badImageCount = %zd / %zd", badImages + 1,
                                                badImageLimit);
                                      if (enough) {
                                          VTBIO_LOG("badImageCount is enough, treat as failure");
                                          return false;
                                      }
                                      ++badImages;
                                      return true;
                                  });
            }
            if (code == COSRet::OK) {
                VTBIO_LOG("*********** verify success ***********");
                printFPRecords(&results.get()[0].record, 1);
                break;
            }
            COSAPI_AbortFP(m_handle, nullptr);
            // Link failures the poll already reconnected for, and outcomes a
            // new connection cannot change, are final.
            if (linkLost || !isOneOf(kRestartable, code)) break;
            const COSRet outcome = code;
            const COSRet reconnected = reconnect(reconnects, kReconnectBudget, outcome, false);
            if (reconnected == COSRet::DEV_OP_CANCEL) code = reconnected;
            if (reconnected != COSRet::OK) break;
            code = COSRet::OK;  // the verification starts over on the new connection
        }
    }

    // Every end frees the capture, a module that dropped into its loader
    // included; a busy refusal never reaches here.
    m_captureStarted = false;
    // A failure that came with the user's stop ends the verification as
    // stopped; a match already in hand stays one.
    if (code != COSRet::OK && stopRequested()) code = COSRet::DEV_OP_CANCEL;
    if (code == COSRet::OK)
        callback(0, 1, results.get(), resultCount, userData);
    else
        callback(raw(code), 1, nullptr, 0, userData);
    return code;
}
