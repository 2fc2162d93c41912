/*
 * Shared fingerprint store of the HID keys. Two record arrays of LIST_CAPACITY entries hold the
 * key's list at the start of an enrolment and at its completion. command builds one APDU in the
 * form its arguments select and exchanges it, and state maps the key's state byte. enrollFP must
 * come before getEnrollFPState: the first takes a copy of the list and starts the enrolment. The
 * second, once the state is OK, reads the list again and names the entry that differs.
 */
#include "FPAPI_KeyStore.h"

#include <cstring>

#include "COSAPIRecord.h"
#include "ProtocalParam_HIDKey.h"

FPAPI_KeyStore::FPAPI_KeyStore(BaseAPIEx_HIDKey* transport) : KeyLink(transport) {
    // Both arrays are checked for null before each enrolment step, which then returns HOST_MEMORY.
    COSAPI_NewFPRecord(LIST_CAPACITY, &m_fpListBefore);
    COSAPI_NewFPRecord(LIST_CAPACITY, &m_fpListAfter);
}

FPAPI_KeyStore::~FPAPI_KeyStore() {
    COSAPI_DeleteFPRecord(m_fpListBefore, LIST_CAPACITY);
    COSAPI_DeleteFPRecord(m_fpListAfter, LIST_CAPACITY);
}

COSRet FPAPI_KeyStore::command(void* devHandle, const void* devCtx, uint8_t ins, uint8_t p1, uint8_t p2,
                               const uint8_t* data, size_t length, size_t le, CmdSet_UKeyEx& in,
                               const CmdCryptParam* crypt, uint8_t cla) {
    CmdSet_UKeyEx out;
    COSRet r;
    // There are four APDU forms: data and Le, data only, Le only, or header only. length is used
    // only when data is given.
    if (data != nullptr && le != NO_LE) {
        r = out.compose(cla, ins, p1, p2, data, length, le);
    } else if (data != nullptr) {
        r = out.compose(cla, ins, p1, p2, data, length);
    } else if (le != NO_LE) {
        r = out.compose(cla, ins, p1, p2, le);
    } else {
        r = out.compose(cla, ins, p1, p2);
    }
    if (r != COSRet::OK) return r;
    ProtocalParam_HIDKey framing;
    // The exchange takes a context that is not const, hence the cast.
    return exchange(devHandle, const_cast<void*>(devCtx), &framing, out, in, crypt);
}

COSRet FPAPI_KeyStore::state(void* devHandle, const void* devCtx, size_t le) {
    CmdSet_UKeyEx in;
    COSRet r = command(devHandle, devCtx, 0x75, 0x00, 0x00, nullptr, 0, le, in);
    if (r != COSRet::OK) return r;
    // An answer without data has no state byte.
    if (in.inLen == 0) return COSRet::RECEIVE_DATA_INVALID;
    return m_recvParser->fpState2COSRet(in.inData[0]);
}

COSRet FPAPI_KeyStore::enrollFP(void* devHandle, void* devCtx, const _COSAPI_EnrollFPMessage* message) {
    (void)message;  // the key chooses the place itself
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (m_fpListBefore == nullptr || m_fpListAfter == nullptr) return COSRet::HOST_MEMORY;
    // A failed read (a key with more fingerprints than are kept, among
    // others) leaves a count the array need not hold: nothing to compare.
    m_listBeforeValid = false;
    // The capacity goes in as the count, and getFPList turns it into the key's count or refuses a
    // larger list.
    m_fpCountBefore = LIST_CAPACITY;
    if ((r = getFPList(devHandle, devCtx, m_fpListBefore, &m_fpCountBefore)) != COSRet::OK) {
        // After a failure the count is zeroed and the flag stays false, so a later completion is
        // refused rather than compared with a half-filled list.
        m_fpCountBefore = 0;
        return r;
    }
    m_listBeforeValid = true;
    return startEnrolment(devHandle, devCtx);
}

COSRet FPAPI_KeyStore::getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                                        _COSAPI_FPRecord* newRecord) {
    (void)param;
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (m_fpListBefore == nullptr || m_fpListAfter == nullptr) return COSRet::HOST_MEMORY;
    // Any state other than OK, a waiting state included, returns here before the list is read
    // again.
    if ((r = state(devHandle, devCtx, 1)) != COSRet::OK) return r;
    // Completion reported without a list to compare against: the last
    // enrolment's list could not be read.
    if (!m_listBeforeValid) return COSRet::DEV_STATE_INVALID;
    m_fpCountAfter = LIST_CAPACITY;
    // The list read at completion uses the same capacity rule as the read at the start.
    if ((r = getFPList(devHandle, devCtx, m_fpListAfter, &m_fpCountAfter)) != COSRet::OK) {
        m_fpCountAfter = 0;
        return r;
    }
    // With a null newRecord the list taken at completion is still refreshed; only the comparison
    // is skipped.
    if (newRecord == nullptr) return COSRet::OK;
    // A capacity of 1 takes one new record: before {2,5} and after {2,5,7} gives 7.
    size_t capacity = 1;
    return FPAPI::findDiff(m_fpListAfter, m_fpCountAfter, m_fpListBefore, m_fpCountBefore, newRecord, &capacity);
}

COSRet FPAPI_KeyStore::calibrateFP(void* devHandle, void* devCtx) {
    (void)devHandle, (void)devCtx;
    return COSRet::NOT_SUPPORTED;
}

COSRet FPAPI_KeyStore::handOutIdentifiers(const CmdSet_UKeyEx& in, _COSAPI_FPRecord* first, size_t stride,
                                          size_t* count) {
    constexpr size_t ID = 32;
    // Only whole identifiers count: a 70-byte reply gives 2 identifiers and the last 6 bytes are
    // ignored.
    const size_t n = in.inLen / ID;
    auto at = [&](size_t i) {
        // Records are reached by a byte stride, so they may sit inside larger caller structures.
        return reinterpret_cast<_COSAPI_FPRecord*>(reinterpret_cast<uint8_t*>(first) + i * stride);
    };
    if (first == nullptr) {
        *count = n;
        return COSRet::OK;
    }
    if (*count < n) {
        // When there are too few records, the ones given are freed before the needed count is
        // reported.
        for (size_t i = 0; i < *count; ++i) COSAPI_FreeFPRecord(at(i));
        *count = n;
        return COSRet::BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < n; ++i) {
        _COSAPI_FPRecord* rec = at(i);
        const uint8_t* id = in.inData.get() + i * ID;
        // A 32-byte buffer already there is reused; anything else (an index
        // record, a buffer of another size) gets a fresh one.
        if (rec->type == COSAPI_FPDATA_DATA && rec->data != nullptr && rec->size == ID) {
            std::memcpy(rec->data, id, ID);
            continue;
        }
        // Only a data record is freed here; an index record is just initialised again.
        if (rec->type == COSAPI_FPDATA_DATA) COSAPI_FreeFPRecord(rec);
        COSAPI_InitFPRecord(rec);
        COSRet r = COSAPI_InitFPRecord_Data(rec, id, ID);
        // A failure stops midway: earlier records already hold their identifiers and *count is
        // unchanged.
        if (r != COSRet::OK) return r;
    }
    *count = n;
    return COSRet::OK;
}
