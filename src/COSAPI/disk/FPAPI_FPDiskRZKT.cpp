/*
 * Enrolment sends command 01 with a one-byte slot taken from the caller's index record. The state
 * query polls the disk once and reports that same slot back. enrollFP must run first, because
 * getEnrollFPState reads the index it stores.
 */
#include "FPAPI_FPDiskRZKT.h"

#include "COSAPIRecord.h"
#include "DiskExchange.h"

namespace {
constexpr uint8_t kCmdEnroll = 0x01;
}  // namespace

FPAPI_FPDiskRZKT::FPAPI_FPDiskRZKT(BaseAPIEx_VudiVT* baseAPI) : FPAPI_VudiDisk(baseAPI), m_diskBaseAPI(baseAPI) {}

COSRet FPAPI_FPDiskRZKT::enrollFP(void* dev, void* ctx, const _COSAPI_EnrollFPMessage* message) {
    const COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (message == nullptr || message->record.type != COSAPI_FPDATA_INDEX) return COSRet::ARGUMENTBAD;
    // The disk takes a slot byte: a larger index would name another slot.
    if (message->record.index > 0xFF) return COSRet::ARGUMENTBAD;
    // The index is stored only after every check passes, so a refused message leaves the
    // previously reported slot in place.
    m_enrollIndex = message->record.index;
    const uint8_t slot = static_cast<uint8_t>(m_enrollIndex);
    return diskio::commandWrite(m_diskBaseAPI, dev, ctx, &m_diskBaseAPI->cryptParam, kCmdEnroll, &slot, 1);
}

COSRet FPAPI_FPDiskRZKT::getEnrollFPState(void* dev, void* ctx, const _COSAPI_GetFPStatusParam*,
                                          _COSAPI_FPRecord* record) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    CmdSet_Merrow in;
    // pollOnce reads one reply into in. Only its return code decides the outcome; the reply bytes
    // are not examined.
    r = diskio::pollOnce(m_diskBaseAPI, dev, ctx, &m_diskBaseAPI->cryptParam, &in);
    if (r != COSRet::OK) return r;
    // Reports the index of the last accepted enrolment, or 0 if enrollFP has not yet succeeded on
    // this object.
    if (record != nullptr) return COSAPI_InitFPRecord_Index(record, m_enrollIndex);
    return COSRet::OK;
}
