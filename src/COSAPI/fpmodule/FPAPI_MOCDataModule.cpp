#include "FPAPI_MOCDataModule.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "COSAPIRecord.h"
#include "CmdSet_SModule.h"

namespace {

// Offsets and lengths of the table commands travel as 16 bits: no row
// starts beyond slot 1023, and one command moves at most 1023 rows.
constexpr uint64_t ROWS_ADDRESSABLE = 0xFFFF / FPAPI_MOCDataModule::ROW_SIZE;  // 1023
constexpr uint8_t STATUS_NO_TABLE = 0xFC;

// A data record: 2 slot bytes, then at most a row's UUID.
constexpr size_t DATA_RECORD_MIN = 2;
constexpr size_t DATA_RECORD_MAX = 2 + _UUIDRecord::UUID_MAX;

// Whether the rows of slots first to last can be moved by one command.
bool rangeAddressable(uint64_t first, uint64_t last) {
    return last <= ROWS_ADDRESSABLE && last - first + 1 <= ROWS_ADDRESSABLE;
}

template <typename T, typename Key>
void quickSortBy(std::vector<T>& v, long low, long high, Key key) {
    if (low < 0 || high >= static_cast<long>(v.size())) return;
    auto at = [&v](long k) -> T& { return v[static_cast<size_t>(k)]; };
    while (low < high) {
        const auto pivot = key(at(high));
        long i = low;
        for (long j = low; j < high; ++j) {
            if (key(at(j)) < pivot) std::swap(at(i++), at(j));
        }
        std::swap(at(i), at(high));
        // The parts are sorted apart, so their order does not change the
        // result; taking the smaller one by recursion keeps the stack
        // shallow on an already sorted list.
        if (i - low < high - i) {
            if (i > low) quickSortBy(v, low, i - 1, key);
            low = i + 1;
        } else {
            quickSortBy(v, i + 1, high, key);
            high = i - 1;
        }
    }
}

struct RecordsDeleter {
    size_t count;
    void operator()(_COSAPI_FPRecord* records) const { COSAPI_DeleteFPRecord(records, count); }
};

}  // namespace

FPAPI_MOCDataModule::~FPAPI_MOCDataModule() = default;

// ---- Rows and records ----

_UUIDRecord FPAPI_MOCDataModule::defaultRow(uint16_t slot) {
    _UUIDRecord row{};
    row.setSlotNumber(slot);
    row.uuidLength = UUID_LENGTH;
    std::memset(row.uuid, DEFAULT_UUID_BYTE, UUID_LENGTH);
    return row;
}

COSRet FPAPI_MOCDataModule::fpRecord2UUID(const _COSAPI_FPRecord* record, _UUIDRecord* row) {
    if (record == nullptr || row == nullptr || record->type != COSAPI_FPDATA_DATA) return COSRet::ARGUMENTBAD;
    // A record that cannot hold a slot, or holds more UUID than a row, is
    // not one of this table's.
    if (record->size < DATA_RECORD_MIN || record->size > DATA_RECORD_MAX || record->data == nullptr) {
        return COSRet::ARGUMENTBAD;
    }
    *row = _UUIDRecord{};
    row->setSlotNumber(static_cast<uint16_t>(record->data[0] << 8 | record->data[1]));
    row->uuidLength = static_cast<uint8_t>(record->size - 2);
    std::memcpy(row->uuid, record->data + 2, row->uuidLength);
    return COSRet::OK;
}

COSRet FPAPI_MOCDataModule::uuid2FPRecord(uint16_t slot, const uint8_t* uuid, size_t length,
                                          _COSAPI_FPRecord* record) {
    if (record == nullptr || uuid == nullptr) return COSRet::ARGUMENTBAD;
    // No row holds a longer UUID; refused before the record is sized from
    // it, so the slot's two bytes cannot wrap a length near the top of
    // size_t.
    if (length > _UUIDRecord::UUID_MAX) return COSRet::ARGUMENTBAD;
    std::vector<uint8_t> bytes(2 + length);
    putBe16(bytes.data(), slot);
    if (length != 0) std::memcpy(bytes.data() + 2, uuid, length);
    return COSAPI_InitFPRecord_Data(record, bytes.data(), bytes.size());
}

void FPAPI_MOCDataModule::quickSort(std::vector<_UUIDRecord>& rows, long low, long high) {
    quickSortBy(rows, low, high, [](const _UUIDRecord& r) { return r.slotNumber(); });
}

void FPAPI_MOCDataModule::quickSort(std::vector<uint64_t>& slots, long low, long high) {
    quickSortBy(slots, low, high, [](uint64_t s) { return s; });
}

COSRet FPAPI_MOCDataModule::recordSlot(const _COSAPI_FPRecord& record, size_t* slot) const {
    if (record.type == COSAPI_FPDATA_INDEX) {
        *slot = record.index;
        return COSRet::OK;
    }
    _UUIDRecord row;
    const COSRet r = fpRecord2UUID(&record, &row);
    if (r != COSRet::OK) return r;
    *slot = row.slotNumber();
    return COSRet::OK;
}

// ---- The identity table ----

COSRet FPAPI_MOCDataModule::readRows(void* devHandle, void* devCtx, size_t offset, size_t length,
                                     CmdSet_SModule& reply) {
    uint8_t payload[4];
    putBe16(payload, static_cast<uint16_t>(offset));
    putBe16(payload + 2, static_cast<uint16_t>(length));
    const COSRet r = command(devHandle, devCtx, CMD_READ_ROWS, payload, sizeof(payload), 0, &reply);
    if (r == COSRet::OK && reply.inLen < length) return COSRet::IN_DATA_INVALID;
    return r;
}

COSRet FPAPI_MOCDataModule::readUUIDRecords(void* devHandle, void* devCtx, std::vector<uint64_t>& slots,
                                            std::vector<_UUIDRecord>& rows) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    rows.clear();
    if (slots.empty()) return COSRet::ARGUMENTBAD;
    const auto bounds = std::minmax_element(slots.begin(), slots.end());
    if (!rangeAddressable(*bounds.first, *bounds.second)) return COSRet::ARGUMENTBAD;

    quickSort(slots, 0, static_cast<long>(slots.size()) - 1);
    const uint64_t first = slots.front();
    const size_t offset = static_cast<size_t>(first) * ROW_SIZE;
    const size_t length = static_cast<size_t>(slots.back() - first + 1) * ROW_SIZE;

    CmdSet_SModule reply;
    r = readRows(devHandle, devCtx, offset, length, reply);
    const bool noTable = r == COSRet::COMMAND_INVALID && reply.status == STATUS_NO_TABLE;
    if (r != COSRet::OK && !noTable) return r;

    rows.reserve(slots.size());
    for (uint64_t s : slots) {
        const uint16_t slot = static_cast<uint16_t>(s);
        _UUIDRecord row = defaultRow(slot);
        if (!noTable) {
            std::memcpy(&row, reply.inData.get() + (s - first) * ROW_SIZE, ROW_SIZE);
            // A row kept for another slot, or longer than a row holds, was
            // never written for this one.
            if (row.slotNumber() != slot || row.uuidLength > _UUIDRecord::UUID_MAX) row = defaultRow(slot);
        }
        rows.push_back(row);
    }
    return COSRet::OK;
}

COSRet FPAPI_MOCDataModule::writeUUIDRecords(void* devHandle, void* devCtx, std::vector<_UUIDRecord>& rows) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (rows.empty()) return COSRet::ARGUMENTBAD;
    const auto bounds = std::minmax_element(rows.begin(), rows.end(), [](const _UUIDRecord& a, const _UUIDRecord& b) {
        return a.slotNumber() < b.slotNumber();
    });
    if (!rangeAddressable(bounds.first->slotNumber(), bounds.second->slotNumber())) return COSRet::ARGUMENTBAD;

    // Of two rows for one slot the later in the caller's list is stored.
    const std::vector<_UUIDRecord> given = rows;
    quickSort(rows, 0, static_cast<long>(rows.size()) - 1);
    const size_t first = rows.front().slotNumber();
    const size_t offset = first * ROW_SIZE;
    const size_t length = (rows.back().slotNumber() + 1u) * ROW_SIZE - offset;

    CmdSet_SModule reply;
    r = readRows(devHandle, devCtx, offset, length, reply);
    if (r == COSRet::COMMAND_INVALID && reply.status == STATUS_NO_TABLE) {
        // Nothing to store: the caller's rows become what a later read of
        // such a module gives.
        for (_UUIDRecord& row : rows) {
            std::memset(row.uuid, DEFAULT_UUID_BYTE, std::min<size_t>(row.uuidLength, _UUIDRecord::UUID_MAX));
        }
        return COSRet::OK;
    }
    if (r != COSRet::OK) return r;

    // The whole range goes back, so the rows between the given slots keep
    // what the module had.
    std::vector<uint8_t> payload(4 + length);
    putBe16(payload.data(), static_cast<uint16_t>(offset));
    putBe16(payload.data() + 2, static_cast<uint16_t>(length));
    uint8_t* table = payload.data() + 4;
    std::memcpy(table, reply.inData.get(), length);
    for (const _UUIDRecord& row : given) std::memcpy(table + (row.slotNumber() - first) * ROW_SIZE, &row, ROW_SIZE);
    return command(devHandle, devCtx, CMD_WRITE_ROWS, payload.data(), payload.size(), 0, nullptr);
}

COSRet FPAPI_MOCDataModule::storedRecord(void* devHandle, void* devCtx, size_t slot, _COSAPI_FPRecord* record) {
    std::vector<uint64_t> slots{slot};
    std::vector<_UUIDRecord> rows;
    const COSRet r = readUUIDRecords(devHandle, devCtx, slots, rows);
    if (r != COSRet::OK) return r;
    return uuid2FPRecord(rows[0].slotNumber(), rows[0].uuid, rows[0].uuidLength, record);
}

// ---- Enrolment ----

COSRet FPAPI_MOCDataModule::prepareEnrollment(size_t slot) {
    // Drawn before the command, so that a generator failure leaves the
    // module idle; two enrolments never share an identity.
    _UUIDRecord row{};
    row.setSlotNumber(static_cast<uint16_t>(slot));
    row.uuidLength = UUID_LENGTH;
    if (RAND_bytes(row.uuid, static_cast<int>(UUID_LENGTH)) != 1) return COSRet::CRYPTO_FAIL;
    m_nextRow = row;
    return COSRet::OK;
}

void FPAPI_MOCDataModule::enrollmentAccepted() {
    m_pendingRow = m_nextRow;
    m_enrollmentPending = true;
}

COSRet FPAPI_MOCDataModule::enrollmentCompleted(void* devHandle, void* devCtx, _COSAPI_FPRecord* record) {
    // Every completing poll stores the row again, so that a write that
    // failed once is retried by the next poll.
    std::vector<_UUIDRecord> stored{m_pendingRow};
    if (m_enrollmentPending) {
        const COSRet r = writeUUIDRecords(devHandle, devCtx, stored);
        if (r != COSRet::OK) return r;
    }
    if (record == nullptr) return COSRet::OK;
    if (record->type == COSAPI_FPDATA_DATA) {
        return uuid2FPRecord(static_cast<uint16_t>(runningSlot()), stored[0].uuid, stored[0].uuidLength, record);
    }
    return setIndexRecord(record, runningSlot());
}

// ---- Verification ----

COSRet FPAPI_MOCDataModule::matchFound(void* devHandle, void* devCtx, _COSAPI_VerifyFPResult* result, size_t* count,
                                       uint16_t slot, uint16_t score) {
    if (result == nullptr) {
        *count = 1;
        return COSRet::OK;
    }
    // The caller's block must hold the one match before it is touched.
    if (*count < 1) {
        *count = 1;
        return COSRet::BUFFER_TOO_SMALL;
    }
    const COSRet r = result->record.type == COSAPI_FPDATA_DATA
                         ? storedRecord(devHandle, devCtx, slot, &result->record)
                         : setIndexRecord(&result->record, slot);
    if (r != COSRet::OK) return r;
    result->score = score;
    *count = 1;
    return COSRet::OK;
}

// ---- Lists ----

COSRet FPAPI_MOCDataModule::getFPList(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) {
    if (count == nullptr) return COSRet::BASEAPI_INVALID;
    if (records == nullptr) return readIndexTable(devHandle, devCtx, 0, nullptr, count);
    const bool wantData = *count > 0 && records[0].type == COSAPI_FPDATA_DATA;
    COSRet r = readIndexTable(devHandle, devCtx, 0, records, count);
    if (r != COSRet::OK || !wantData || *count == 0) return r;

    std::vector<uint64_t> slots;
    slots.reserve(*count);
    for (size_t j = 0; j < *count; ++j) {
        slots.push_back(records[j].index);
        COSAPI_InitFPRecord(&records[j]);
    }
    std::vector<_UUIDRecord> rows;
    r = readUUIDRecords(devHandle, devCtx, slots, rows);
    if (r != COSRet::OK) return r;
    for (size_t j = 0; j < rows.size(); ++j) {
        r = uuid2FPRecord(rows[j].slotNumber(), rows[j].uuid, rows[j].uuidLength, &records[j]);
        if (r != COSRet::OK) return r;
    }
    return COSRet::OK;
}

// ---- Comparison ----

COSRet FPAPI_MOCDataModule::isFPRecordsEqual(void* devHandle, void* devCtx, const _COSAPI_FPRecord* a,
                                             const _COSAPI_FPRecord* b) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (a == nullptr || b == nullptr) return COSRet::ARGUMENTBAD;
    _COSAPI_FPRecord* made = nullptr;
    r = COSAPI_NewFPRecord(2, &made);
    if (r != COSRet::OK) return r;
    const std::unique_ptr<_COSAPI_FPRecord[], RecordsDeleter> work(made, RecordsDeleter{2});

    const _COSAPI_FPRecord* inputs[2] = {a, b};
    for (size_t i = 0; i < 2; ++i) {
        switch (inputs[i]->type) {
            case COSAPI_FPDATA_INDEX:
                r = storedRecord(devHandle, devCtx, inputs[i]->index, &work[i]);
                break;
            case COSAPI_FPDATA_DATA:
                r = COSAPI_CopyFPRecord(&work[i], inputs[i]);
                break;
            default:
                r = COSRet::ARGUMENTBAD;
        }
        if (r != COSRet::OK) return r;
    }
    // The slot leads the UUID: equal records name the same slot and
    // identity.
    if (work[0].size != work[1].size) return COSRet::IN_DATA_INVALID;
    if (work[0].size != 0 && std::memcmp(work[0].data, work[1].data, work[0].size) != 0) {
        return COSRet::IN_DATA_INVALID;
    }
    return COSRet::OK;
}
