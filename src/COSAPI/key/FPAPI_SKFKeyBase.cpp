/*
 * Carries out the smart-key fingerprint operations as APDUs of class CLA over an SKFKeyChannel.
 * command composes one APDU, exchanges it, maps the status word through RecvParser_SKF and can
 * copy the answer data. Enrolment spans calls: enrollFP saves the list into m_fpListBefore before
 * starting the key, and getEnrollFPState, once the state query reports OK, reads the list again
 * and lets FPAPI::findDiff name the new entry. Verification starts in one call, and
 * getVerifyFPState collects the matched indexes through the result query. The rules given at
 * construction choose the crypt mode, whether list entries get user identifiers, and whether the
 * state query is retried.
 */
#include "FPAPI_SKFKeyBase.h"

#include <cstring>

#include "COSAPIRecord.h"
#include "CommTime.h"

FPAPI_SKFKeyBase::FPAPI_SKFKeyBase(std::unique_ptr<SKFKeyChannel> channel, SKFKeyFingerRules rules)
    : m_baseAPI(std::move(channel)), m_recvParser(new RecvParser_SKF), m_rules(rules) {
    // Without the lists every enrolment fails with HOST_MEMORY (see
    // takeListBefore); the object itself stays usable.
    if (COSAPI_NewFPRecord(LIST_CAPACITY, &m_fpListBefore) != COSRet::OK) m_fpListBefore = nullptr;
    if (COSAPI_NewFPRecord(LIST_CAPACITY, &m_fpListAfter) != COSRet::OK) m_fpListAfter = nullptr;
}

// Each list is freed with the same capacity it was allocated with.
FPAPI_SKFKeyBase::~FPAPI_SKFKeyBase() {
    if (m_fpListBefore != nullptr) COSAPI_DeleteFPRecord(m_fpListBefore, LIST_CAPACITY);
    if (m_fpListAfter != nullptr) COSAPI_DeleteFPRecord(m_fpListAfter, LIST_CAPACITY);
}

COSRet FPAPI_SKFKeyBase::guards() const {
    if (!m_baseAPI || !m_baseAPI->hasTransport()) return COSRet::BASEAPI_INVALID;
    if (!m_recvParser) return COSRet::RECVPARSER_INVALID;
    return COSRet::OK;
}

// Both APDUs come from the channel. out is composed with P2 0 and either the data or Le 0, and
// in's data buffer is reset only when answer data are wanted. A failure in composing, exchanging
// or in the mapped status word returns before *answer is touched, so the caller's vector keeps
// what it held.
COSRet FPAPI_SKFKeyBase::command(void* devHandle, const void* devCtx, Crypt crypt, uint8_t ins, uint8_t p1,
                                 const uint8_t* data, size_t length, bool hasData, Answer* answer) {
    std::unique_ptr<CmdSet_APDU> out = m_baseAPI->newApdu();
    std::unique_ptr<CmdSet_APDU> in = m_baseAPI->newApdu();
    COSRet r = hasData ? out->compose(CLA, ins, p1, 0, data, length) : out->compose(CLA, ins, p1, 0, 0);
    if (r != COSRet::OK) return r;
    if (answer != nullptr) {
        r = in->resetInData();
        if (r != COSRet::OK) return r;
    }
    r = m_baseAPI->exchange(devHandle, devCtx, crypt, *out, *in);
    if (r != COSRet::OK) return r;
    r = m_recvParser->receiveData2COSRet(in->sw);
    if (r != COSRet::OK) return r;
    if (answer != nullptr) answer->assign(in->inData.get(), in->inData.get() + in->inLen);
    return COSRet::OK;
}

// Only writes: the key's answer stays on the channel for a later read.
COSRet FPAPI_SKFKeyBase::writeCommand(void* devHandle, const void* devCtx, Crypt crypt, uint8_t ins) {
    std::unique_ptr<CmdSet_APDU> out = m_baseAPI->newApdu();
    const COSRet r = out->compose(CLA, ins, 0, 0, 0);
    if (r != COSRet::OK) return r;
    return m_baseAPI->write(devHandle, devCtx, crypt, *out);
}

COSRet FPAPI_SKFKeyBase::stateOf(const Answer& answer) {
    if (answer.empty()) return COSRet::RECEIVE_DATA_INVALID;
    return RecvParser_SKF::fpState2COSRet(answer[0]);
}

// The return value reports the exchange; the key's mapped state goes to *state, so callers check
// both.
COSRet FPAPI_SKFKeyBase::stateQuery(void* devHandle, const void* devCtx, Crypt crypt, COSRet* state) {
    Answer answer;
    const COSRet r = command(devHandle, devCtx, crypt, INS_STATE, P1_STATE, nullptr, 0, false, &answer);
    if (r != COSRet::OK) return r;
    *state = stateOf(answer);
    return COSRet::OK;
}

COSRet FPAPI_SKFKeyBase::sendEnroll(void* devHandle, const void* devCtx, Crypt crypt) {
    return command(devHandle, devCtx, crypt, INS_ENROLL, 0, nullptr, 0, false, nullptr);
}

COSRet FPAPI_SKFKeyBase::sendIdentify(void* devHandle, const void* devCtx, Crypt crypt) {
    return command(devHandle, devCtx, crypt, INS_VERIFY, 0, nullptr, 0, false, nullptr);
}

// The index goes big-endian in two data bytes: 0x0102 is sent as 01 02.
COSRet FPAPI_SKFKeyBase::sendVerifyOne(void* devHandle, const void* devCtx, Crypt crypt, uint16_t index) {
    const uint8_t data[2] = {static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
    return command(devHandle, devCtx, crypt, INS_VERIFY, 0, data, sizeof data, true, nullptr);
}

// The flag is cleared first, so a failure leaves no earlier list to compare against. Both lists
// are checked here because finishEnrolment needs the second one later.
COSRet FPAPI_SKFKeyBase::takeListBefore(void* devHandle, void* devCtx) {
    m_listBeforeValid = false;
    if (m_fpListBefore == nullptr || m_fpListAfter == nullptr) return COSRet::HOST_MEMORY;
    // The count goes in as the array's capacity and comes back as the number read.
    m_fpCountBefore = LIST_CAPACITY;
    const COSRet r = getFPList(devHandle, devCtx, m_fpListBefore, &m_fpCountBefore);
    if (r != COSRet::OK) {
        m_fpCountBefore = 0;
        return r;
    }
    m_listBeforeValid = true;
    return COSRet::OK;
}

COSRet FPAPI_SKFKeyBase::enrollFP(void* devHandle, void* devCtx, const _COSAPI_EnrollFPMessage*) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    r = takeListBefore(devHandle, devCtx);
    if (r != COSRet::OK) return r;
    // The message is not used; the list is taken before the key starts enrolling so that the new
    // finger cannot already be in it.
    return sendEnroll(devHandle, devCtx, crypt());
}

COSRet FPAPI_SKFKeyBase::finishEnrolment(void* devHandle, void* devCtx, _COSAPI_FPRecord* record) {
    // Completion reported without a list to compare against (no enrolment
    // started here, or its list could not be read).
    if (!m_listBeforeValid) return COSRet::DEV_STATE_INVALID;
    m_fpCountAfter = LIST_CAPACITY;
    COSRet r = getFPList(devHandle, devCtx, m_fpListAfter, &m_fpCountAfter);
    if (r != COSRet::OK) return r;

    _COSAPI_FPRecord found{};
    // foundCount 1 gives findDiff room for one record; the branches below treat a returned 0 as no
    // new index.
    size_t foundCount = 1;
    r = FPAPI::findDiff(m_fpListAfter, m_fpCountAfter, m_fpListBefore, m_fpCountBefore, &found, &foundCount);
    if (r == COSRet::OK && record != nullptr) {
        if (record->type == COSAPI_FPDATA_DATA) {
            // The user identifier query names no finger: the key answers for
            // the one it just enrolled, also when that took an index it
            // already held and the list shows nothing new.
            r = fillRecord(devHandle, devCtx, record, found.index);
        } else if (foundCount == 0) {
            // No new index to name.
            r = COSRet::ARGUMENTBAD;
        } else {
            r = COSAPI_CopyFPRecord(record, &found);
        }
    }
    // Runs on every path, also after the copy, which leaves record holding its own copy.
    COSAPI_FreeFPRecord(&found);
    return r;
}

COSRet FPAPI_SKFKeyBase::getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam*,
                                          _COSAPI_FPRecord* record) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    COSRet state = COSRet::OK;
    r = stateQuery(devHandle, devCtx, crypt(), &state);
    // A single retry with no pause, unlike the one in getVerifyFPState.
    if (r != COSRet::OK && m_rules.repeatsStateQuery) r = stateQuery(devHandle, devCtx, crypt(), &state);
    if (r != COSRet::OK) return r;
    // Any mapped state other than OK, such as an in-progress code, goes back to the caller as is,
    // and the list is not read.
    if (state != COSRet::OK) return state;
    return finishEnrolment(devHandle, devCtx, record);
}

COSRet FPAPI_SKFKeyBase::verifyFP(void* devHandle, void* devCtx, const _COSAPI_VerifyFPMessage*) {
    const COSRet r = guards();
    if (r != COSRet::OK) return r;
    return sendIdentify(devHandle, devCtx, crypt());
}

COSRet FPAPI_SKFKeyBase::verifyFP(void* devHandle, void* devCtx, uint16_t value) {
    const COSRet r = guards();
    if (r != COSRet::OK) return r;
    return sendVerifyOne(devHandle, devCtx, crypt(), value);
}

// The caller's record type picks the form; each data-type record costs one more query to the key.
COSRet FPAPI_SKFKeyBase::fillRecord(void* devHandle, void* devCtx, _COSAPI_FPRecord* record, size_t index) {
    if (record->type == COSAPI_FPDATA_DATA) {
        uint8_t id[USER_ID_SIZE];
        COSRet r = getUserID(devHandle, devCtx, index, id);
        if (r == COSRet::OK) r = COSAPI_InitFPRecord_Data(record, id, sizeof id);
        return r;
    }
    return COSAPI_InitFPRecord_Index(record, index);
}

COSRet FPAPI_SKFKeyBase::getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam*,
                                          _COSAPI_VerifyFPResult* results, size_t* count) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    COSRet state = COSRet::OK;
    r = stateQuery(devHandle, devCtx, crypt(), &state);
    if (r != COSRet::OK && m_rules.repeatsStateQuery) {
        CommUtil_Sleep(STATE_QUERY_PAUSE_MS);
        r = stateQuery(devHandle, devCtx, crypt(), &state);
        if (r != COSRet::OK) CommUtil_Sleep(STATE_QUERY_PAUSE_MS);
    }
    if (r != COSRet::OK) return r;
    // DEV_FP_VERIFY_OK_WITHOUT_AUTH counts as a match like OK, and it is what the call returns
    // after a successful fill.
    if (state != COSRet::OK && state != COSRet::DEV_FP_VERIFY_OK_WITHOUT_AUTH) return state;

    Answer matched;
    // Each byte of the result answer is one matched index.
    r = command(devHandle, devCtx, crypt(), INS_STATE, P1_RESULT, nullptr, 0, false, &matched);
    if (r != COSRet::OK) return r;
    // A null results array is a count query; it still returns the key's state.
    if (results == nullptr) {
        *count = matched.size();
        return state;
    }
    // The needed count is reported and nothing is filled.
    if (*count < matched.size()) {
        *count = matched.size();
        return COSRet::BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < matched.size(); ++i) {
        r = fillRecord(devHandle, devCtx, &results[i].record, matched[i]);
        if (r != COSRet::OK) return r;
    }
    *count = matched.size();
    return state;
}

COSRet FPAPI_SKFKeyBase::abortFP(void* devHandle, void* devCtx) {
    const COSRet r = guards();
    if (r != COSRet::OK) return r;
    return command(devHandle, devCtx, crypt(), INS_ABORT, 0, nullptr, 0, false, nullptr);
}

// Always NOT_SUPPORTED, without checking guards.
COSRet FPAPI_SKFKeyBase::calibrateFP(void*, void*) { return COSRet::NOT_SUPPORTED; }

COSRet FPAPI_SKFKeyBase::getFPList(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    Answer indexes;
    // The answer is one byte per fingerprint: 00 02 05 gives three records with indexes 0, 2 and
    // 5.
    r = command(devHandle, devCtx, crypt(), INS_LIST, P1_LIST, nullptr, 0, false, &indexes);
    if (r != COSRet::OK) return r;
    if (records == nullptr) {
        *count = indexes.size();
        return COSRet::OK;
    }
    if (*count < indexes.size()) {
        *count = indexes.size();
        return COSRet::BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < indexes.size(); ++i) {
        // With the rule off, even a record the caller set to the data type is overwritten as an
        // index record.
        if (m_rules.listHonoursType) {
            r = fillRecord(devHandle, devCtx, &records[i], indexes[i]);
        } else {
            r = COSAPI_InitFPRecord_Index(&records[i], indexes[i]);
        }
        if (r != COSRet::OK) return r;
    }
    *count = indexes.size();
    return COSRet::OK;
}

COSRet FPAPI_SKFKeyBase::deleteFP(void* devHandle, void* devCtx, const _COSAPI_FPRecord* records, size_t count) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    // With no records, P1 0 deletes every finger and count is ignored.
    if (records == nullptr) return command(devHandle, devCtx, crypt(), INS_DELETE, 0, nullptr, 0, false, nullptr);
    if (count != 1) return COSRet::NOT_SUPPORTED;
    if (records[0].type != COSAPI_FPDATA_INDEX) return COSRet::ARGUMENTBAD;
    // P1 carries index + 1 in one byte; 255 would wrap to 0, which deletes
    // every finger.
    if (records[0].index > MAX_DELETE_INDEX) return COSRet::ARGUMENTBAD;
    // Index 4 goes as P1 5.
    const uint8_t p1 = static_cast<uint8_t>(records[0].index + 1);
    // hasData true with no bytes composes the data form instead of the Le 0 form.
    return command(devHandle, devCtx, crypt(), INS_DELETE, p1, nullptr, 0, true, nullptr);
}

COSRet FPAPI_SKFKeyBase::getUserID(void* devHandle, void* devCtx, uint64_t, uint8_t* out) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    Answer id;
    r = command(devHandle, devCtx, crypt(), INS_USER_ID, 0, nullptr, 0, false, &id);
    if (r != COSRet::OK) return r;
    // Exactly 32 bytes are accepted: a shorter answer is RECEIVE_DATA_INVALID, a longer one
    // BUFFER_TOO_SMALL, and out must hold USER_ID_SIZE bytes.
    if (id.size() < USER_ID_SIZE) return COSRet::RECEIVE_DATA_INVALID;
    if (id.size() > USER_ID_SIZE) return COSRet::BUFFER_TOO_SMALL;
    std::memcpy(out, id.data(), USER_ID_SIZE);
    return COSRet::OK;
}
