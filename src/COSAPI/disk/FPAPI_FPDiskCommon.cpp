/*
 * Carries out the fingerprint operations over a disk transport. Each method first checks the
 * transport and the parser through guard. It then either sends a full command and maps its status,
 * or sends only the write half and leaves the answer to later single polls. Enrolment shares state
 * across calls: enrollFP fills m_fpListBefore before starting the disk, and getEnrollFPState fills
 * m_fpListAfter once a poll succeeds, then hands both lists to FPAPI::findDiff, so enrollFP must
 * come first. Slot replies are one byte per slot, and slot indexes are bounded before they are
 * packed into command bytes.
 */
#include "FPAPI_FPDiskCommon.h"

#include <cstdint>
#include <cstring>

#include "COSAPIRecord.h"
#include "DiskExchange.h"

namespace {

constexpr uint8_t kCmdEnroll = 0x01;
constexpr uint8_t kCmdVerify = 0x02;
constexpr uint8_t kCmdDelete = 0x03;
constexpr uint8_t kCmdAbort = 0x04;
constexpr uint8_t kCmdList = 0x05;
constexpr uint8_t kCmdCalibrate = 0x07;
constexpr uint8_t kCmdVerifyState = 0x51;
constexpr uint8_t kCmdReadName = 0x56;
constexpr uint8_t kCmdWriteName = 0x57;
// Goes in the low four bits of the verify-state byte, under the slot number in the high four.
constexpr uint8_t kKindFinger = 0;

// Slot bytes into index records: a null array asks for the count; a short
// one gets BUFFER_TOO_SMALL with the count.
COSRet slotsToRecords(const diskio::Bytes& slots, _COSAPI_FPRecord* records, size_t* count) {
    // A null array asks for the count only: a reply of three slot bytes sets *count to 3 and
    // writes nothing.
    if (records == nullptr) {
        *count = slots.size();
        return COSRet::OK;
    }
    // *count is raised to the needed size so the caller can retry; no record is written.
    if (*count < slots.size()) {
        *count = slots.size();
        return COSRet::BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        // A failure stops the loop with the earlier records already filled and *count left as the
        // caller gave it.
        const COSRet r = COSAPI_InitFPRecord_Index(&records[i], slots[i]);
        if (r != COSRet::OK) return r;
    }
    *count = slots.size();
    return COSRet::OK;
}

// The 4 bytes that address a name slot: its offset and length, big-endian.
void nameAddress(size_t slot, uint8_t* p) {
    // Slot 10 gives offset 330, 0x014A, so the bytes are 01 4A 00 21; the highest name slot, 199,
    // gives 6567, which still fits the two offset bytes.
    const size_t offset = slot * FPAPI_FPDiskCommon::NAME_SLOT;
    p[0] = static_cast<uint8_t>(offset >> 8);
    p[1] = static_cast<uint8_t>(offset);
    p[2] = 0x00;
    p[3] = static_cast<uint8_t>(FPAPI_FPDiskCommon::NAME_SLOT);
}

}  // namespace

// Both lists hold LIST_CAPACITY records; if either pointer stays null, enrollFP and
// getEnrollFPState answer HOST_MEMORY.
FPAPI_FPDiskCommon::FPAPI_FPDiskCommon(BaseAPIEx_Vudi* baseAPI, const CmdCryptParam* cryptParam)
    : m_baseAPI(baseAPI), m_recvParser(new RecvParser_Merrow), m_cryptParam(cryptParam) {
    COSAPI_NewFPRecord(LIST_CAPACITY, &m_fpListBefore);
    COSAPI_NewFPRecord(LIST_CAPACITY, &m_fpListAfter);
}

// Frees each list with the same capacity it was made with.
FPAPI_FPDiskCommon::~FPAPI_FPDiskCommon() {
    COSAPI_DeleteFPRecord(m_fpListBefore, LIST_CAPACITY);
    COSAPI_DeleteFPRecord(m_fpListAfter, LIST_CAPACITY);
}

COSRet FPAPI_FPDiskCommon::guard() const { return diskio::guard(m_baseAPI, m_recvParser); }

COSRet FPAPI_FPDiskCommon::enrollFP(void* dev, void* ctx, const _COSAPI_EnrollFPMessage*) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (m_fpListBefore == nullptr || m_fpListAfter == nullptr) return COSRet::HOST_MEMORY;
    // The capacity is passed in so getFPList can fill up to 128 records; a disk with more slots
    // gets BUFFER_TOO_SMALL, and the enrolment is not started.
    m_fpCountBefore = LIST_CAPACITY;
    r = getFPList(dev, ctx, m_fpListBefore, &m_fpCountBefore);
    if (r != COSRet::OK) {
        // No usable list: a later completion compares with nothing kept.
        m_fpCountBefore = 0;
        return r;
    }
    // Only the write half is sent; the disk reports the outcome to the polls of getEnrollFPState.
    return diskio::commandWrite(m_baseAPI, dev, ctx, m_cryptParam, kCmdEnroll, nullptr, 0);
}

COSRet FPAPI_FPDiskCommon::pollResult(void* dev, void* ctx, CmdSet_Merrow* in) {
    // A single read with no waiting; an idle disk comes back as DEV_WAITING, so callers repeat the
    // state call.
    return diskio::pollOnce(m_baseAPI, dev, ctx, m_cryptParam, in);
}

COSRet FPAPI_FPDiskCommon::getEnrollFPState(void* dev, void* ctx, const _COSAPI_GetFPStatusParam*,
                                            _COSAPI_FPRecord* record) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (m_fpListBefore == nullptr || m_fpListAfter == nullptr) return COSRet::HOST_MEMORY;
    CmdSet_Merrow in;
    // While the disk is still busy, the method returns here, before the after-list is read, so
    // m_fpListAfter is only refreshed once a result is in.
    r = pollResult(dev, ctx, &in);
    if (r != COSRet::OK) return r;
    m_fpCountAfter = LIST_CAPACITY;
    r = getFPList(dev, ctx, m_fpListAfter, &m_fpCountAfter);
    if (r != COSRet::OK) {
        m_fpCountAfter = 0;
        return r;
    }
    if (record == nullptr) return COSRet::OK;
    // Both counts stay within the kept lists, whatever happened before.
    size_t found = 1;
    return FPAPI::findDiff(m_fpListAfter, std::min(m_fpCountAfter, LIST_CAPACITY), m_fpListBefore,
                           std::min(m_fpCountBefore, LIST_CAPACITY), record, &found);
}

COSRet FPAPI_FPDiskCommon::verifyFP(void* dev, void* ctx, const _COSAPI_VerifyFPMessage*) {
    const COSRet r = guard();
    if (r != COSRet::OK) return r;
    // Write half only; the matched slots come later through getVerifyFPState.
    return diskio::commandWrite(m_baseAPI, dev, ctx, m_cryptParam, kCmdVerify, nullptr, 0);
}

COSRet FPAPI_FPDiskCommon::getVerifyFPState(void* dev, void* ctx, const _COSAPI_GetFPStatusParam*,
                                            _COSAPI_VerifyFPResult* results, size_t* count) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_Merrow in;
    r = pollResult(dev, ctx, &in);
    if (r != COSRet::OK) return r;
    // Each reply byte is one slot the finger matched.
    const diskio::Bytes slots = diskio::replyOf(in);
    if (results == nullptr) {
        *count = slots.size();
        return COSRet::OK;
    }
    if (*count < slots.size()) {
        *count = slots.size();
        return COSRet::BUFFER_TOO_SMALL;
    }
    // Only the record member of each result is filled here.
    for (size_t i = 0; i < slots.size(); ++i) {
        r = COSAPI_InitFPRecord_Index(&results[i].record, slots[i]);
        if (r != COSRet::OK) return r;
    }
    *count = slots.size();
    return COSRet::OK;
}

COSRet FPAPI_FPDiskCommon::abortFP(void* dev, void* ctx) {
    const COSRet r = guard();
    if (r != COSRet::OK) return r;
    return diskio::commandWrite(m_baseAPI, dev, ctx, m_cryptParam, kCmdAbort, nullptr, 0);
}

COSRet FPAPI_FPDiskCommon::calibrateFP(void* dev, void* ctx) {
    const COSRet r = guard();
    if (r != COSRet::OK) return r;
    CmdSet_Merrow in;
    // Calibration is a full command: the default control waits while the disk is idle, and the
    // reply status is the result.
    return diskio::command(m_baseAPI, dev, ctx, m_cryptParam, kCmdCalibrate, nullptr, 0, &in);
}

COSRet FPAPI_FPDiskCommon::getFPList(void* dev, void* ctx, _COSAPI_FPRecord* records, size_t* count) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_Merrow in;
    // The list reply is one byte per enrolled slot.
    r = diskio::command(m_baseAPI, dev, ctx, m_cryptParam, kCmdList, nullptr, 0, &in);
    if (r != COSRet::OK) return r;
    return slotsToRecords(diskio::replyOf(in), records, count);
}

COSRet FPAPI_FPDiskCommon::deleteFP(void* dev, void* ctx, const _COSAPI_FPRecord* records, size_t count) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    CmdSet_Merrow in;
    // A null array deletes every slot with a command carrying no data; count is not looked at.
    if (records == nullptr) return diskio::command(m_baseAPI, dev, ctx, m_cryptParam, kCmdDelete, nullptr, 0, &in);
    // The whole list is checked before the first slot goes: a record found
    // wrong half-way would leave the slots before it deleted while the
    // caller is told the list was refused.
    for (size_t i = 0; i < count; ++i) {
        if (records[i].type != COSAPI_FPDATA_INDEX) return COSRet::ARGUMENTBAD;
        // The slot travels in one byte: a wider index would delete the slot
        // of its low eight bits.
        if (records[i].index > UINT8_MAX) return COSRet::ARGUMENTBAD;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t slot = static_cast<uint8_t>(records[i].index);
        // One command per slot; a failure returns with the slots before it already deleted.
        r = diskio::command(m_baseAPI, dev, ctx, m_cryptParam, kCmdDelete, &slot, 1, &in);
        if (r != COSRet::OK) return r;
    }
    return COSRet::OK;
}

COSRet FPAPI_FPDiskCommon::getFPVerifyState(void* dev, void* ctx, const _COSAPI_FPRecord* record, uint8_t* state) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (record == nullptr || state == nullptr) return COSRet::ARGUMENTBAD;
    // The byte holds four bits of slot: a higher slot would name another.
    if (record->type != COSAPI_FPDATA_INDEX || record->index >= VERIFY_STATE_SLOTS) return COSRet::ARGUMENTBAD;
    // Slot 5 gives 0x50: the slot in the high four bits and the finger kind in the low four.
    const uint8_t which = static_cast<uint8_t>(record->index << 4 | kKindFinger);
    CmdSet_Merrow in;
    r = diskio::command(m_baseAPI, dev, ctx, m_cryptParam, kCmdVerifyState, &which, 1, &in);
    // The disk reports an unverified slot as DEV_PIN_VERIFY_FAIL; that becomes state 0 with
    // success, and any other successful reply becomes state 1.
    if (r == COSRet::DEV_PIN_VERIFY_FAIL) {
        *state = 0;
        return COSRet::OK;
    }
    if (r != COSRet::OK) return r;
    *state = 1;
    return COSRet::OK;
}

COSRet FPAPI_FPDiskCommon::writeFPName(void* dev, void* ctx, const _COSAPI_FPRecord* record, const char* name) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (record == nullptr || name == nullptr || record->type != COSAPI_FPDATA_INDEX) return COSRet::ARGUMENTBAD;
    const size_t n = std::strlen(name);
    // A name or slot beyond the name area would land in a neighbour's slot.
    if (n > NAME_MAX || record->index >= NAME_SLOTS) return COSRet::ARGUMENTBAD;
    // The four address bytes come first, then the 33-byte slot: a length byte and the name,
    // zero-padded to the slot's end.
    uint8_t data[4 + NAME_SLOT] = {};
    nameAddress(record->index, data);
    // The length byte replaces a terminator: "Ann" is sent as 03 followed by its three bytes and
    // zeros.
    data[4] = static_cast<uint8_t>(n);
    std::memcpy(data + 5, name, n);
    CmdSet_Merrow in;
    return diskio::command(m_baseAPI, dev, ctx, m_cryptParam, kCmdWriteName, data, sizeof data, &in);
}

COSRet FPAPI_FPDiskCommon::readFPName(void* dev, void* ctx, const _COSAPI_FPRecord* record, char* name,
                                      size_t* nameLength) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (record == nullptr || name == nullptr || nameLength == nullptr || record->type != COSAPI_FPDATA_INDEX ||
        record->index >= NAME_SLOTS) {
        return COSRet::ARGUMENTBAD;
    }
    uint8_t address[4];
    nameAddress(record->index, address);
    CmdSet_Merrow in;
    r = diskio::command(m_baseAPI, dev, ctx, m_cryptParam, kCmdReadName, address, sizeof address, &in);
    if (r != COSRet::OK) return r;
    const diskio::Bytes slot = diskio::replyOf(in);
    // One name slot: its length byte and at most 32 name bytes.
    if (slot.size() != NAME_SLOT || slot[0] > NAME_MAX) return COSRet::RECEIVE_DATA_INVALID;
    const size_t n = slot[0];
    // The buffer needs room for the added terminator, so a 5-byte name needs 6 bytes.
    if (*nameLength < n + 1) return COSRet::BUFFER_TOO_SMALL;
    std::memcpy(name, slot.data() + 1, n);
    name[n] = '\0';
    *nameLength = n + 1;
    return COSRet::OK;
}
