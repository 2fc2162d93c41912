#pragma once
// An array of fingerprint records made by the facade and freed with the count
// it was made with, on every path; release() hands it to a caller, who frees
// it with FingerDevice::freeFPList.
#include <cstddef>

#include "COSAPI.h"
#include "COSAPIDef.h"
#include "COSReturnCode.h"

class FPRecordList {
public:
    FPRecordList() = default;
    // Takes over an array made elsewhere.
    FPRecordList(_COSAPI_FPRecord* records, size_t count) : m_records(records), m_count(count) {}
    ~FPRecordList() { reset(); }
    FPRecordList(const FPRecordList&) = delete;
    FPRecordList& operator=(const FPRecordList&) = delete;

    // count records of the given type (empty records by default).
    COSRet make(size_t count, _COSAPI_FPDataType type = COSAPI_FPDATA_EMPTY) {
        reset();
        COSRet code = COSAPI_NewFPRecord(count, &m_records);
        if (code != COSRet::OK) return code;
        m_count = count;
        for (size_t i = 0; i < count; ++i) m_records[i].type = type;
        return COSRet::OK;
    }
    void reset() {
        if (m_records) COSAPI_DeleteFPRecord(m_records, m_count);
        m_records = nullptr;
        m_count = 0;
    }
    // Output slots for a call that makes a list and reports its count.
    _COSAPI_FPRecord** out() {
        reset();
        return &m_records;
    }
    size_t* outCount() { return &m_count; }

    _COSAPI_FPRecord* get() const { return m_records; }
    size_t count() const { return m_count; }
    _COSAPI_FPRecord& operator[](size_t i) const { return m_records[i]; }
    _COSAPI_FPRecord* release() {
        _COSAPI_FPRecord* records = m_records;
        m_records = nullptr;
        m_count = 0;
        return records;
    }

private:
    _COSAPI_FPRecord* m_records = nullptr;
    size_t m_count = 0;
};
