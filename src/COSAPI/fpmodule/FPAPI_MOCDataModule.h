#pragma once
// The match-on-chip operations of the data modules: beside its templates the
// module keeps an identity table, one 64-byte row per slot holding a UUID
// the host chose when it enrolled the slot. A data record that crosses the
// facade carries the slot (big-endian, 2 bytes) followed by that UUID, so
// that a caller who stored the record can tell later whether the slot still
// holds the template it enrolled: a slot deleted and enrolled again gets a
// new UUID.
//
// The table is read with 0xA6 and written with 0xA5 (offset and length in
// bytes, big-endian 16 bits); the row of slot s starts at byte s x 64. A
// module that keeps no table answers 0xA6 with "command not supported";
// every slot then reads as its default row.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FPAPI_MOCModule.h"

// One row of the module's identity table, exchanged byte for byte.
struct _UUIDRecord {
    static constexpr size_t UUID_MAX = 60;

    uint8_t flag;        // written 0, never interpreted
    uint8_t slot[2];     // little-endian
    uint8_t uuidLength;  // 32 in every row the host builds
    uint8_t uuid[UUID_MAX];

    uint16_t slotNumber() const { return static_cast<uint16_t>(slot[0] | slot[1] << 8); }
    void setSlotNumber(uint16_t s) {
        slot[0] = static_cast<uint8_t>(s);
        slot[1] = static_cast<uint8_t>(s >> 8);
    }
};
static_assert(sizeof(_UUIDRecord) == 64, "an identity row is 64 bytes");

class FPAPI_MOCDataModule : public FPAPI_MOCModule {
public:
    static constexpr size_t ROW_SIZE = sizeof(_UUIDRecord);
    // The UUIDs the host draws, and the byte of the default rows.
    static constexpr size_t UUID_LENGTH = 32;
    static constexpr uint8_t DEFAULT_UUID_BYTE = 0x33;
    static constexpr uint8_t CMD_WRITE_ROWS = 0xA5;
    static constexpr uint8_t CMD_READ_ROWS = 0xA6;

    ~FPAPI_MOCDataModule() override;

    // The first record preset to the data type asks for data records.
    COSRet getFPList(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) override;
    // Index records are turned into data records through the module's
    // table; then 0 when both name the same slot with the same UUID,
    // IN_DATA_INVALID otherwise.
    COSRet isFPRecordsEqual(void* devHandle, void* devCtx, const _COSAPI_FPRecord* a,
                            const _COSAPI_FPRecord* b) override;

    // The rows of the listed slots, in ascending slot order (the list is
    // sorted in place), read with one command over the whole range.
    COSRet readUUIDRecords(void* devHandle, void* devCtx, std::vector<uint64_t>& slots,
                           std::vector<_UUIDRecord>& rows);
    // Stores the rows, each at its slot, keeping every other row of the
    // range (the list is sorted in place). On a module without a table the
    // rows' UUIDs become the default bytes and nothing is written.
    COSRet writeUUIDRecords(void* devHandle, void* devCtx, std::vector<_UUIDRecord>& rows);

    // The row a data record describes (flag 0).
    static COSRet fpRecord2UUID(const _COSAPI_FPRecord* record, _UUIDRecord* row);
    // The data record of a slot and its UUID (at most a row's); earlier
    // bytes of the record are released.
    static COSRet uuid2FPRecord(uint16_t slot, const uint8_t* uuid, size_t length, _COSAPI_FPRecord* record);
    // Sorts the inclusive index range ascending (rows by slot).
    static void quickSort(std::vector<_UUIDRecord>& rows, long low, long high);
    static void quickSort(std::vector<uint64_t>& slots, long low, long high);

    // The row of a slot on a module without an identity table.
    static _UUIDRecord defaultRow(uint16_t slot);

protected:
    using FPAPI_MOCModule::FPAPI_MOCModule;

    COSRet recordSlot(const _COSAPI_FPRecord& record, size_t* slot) const override;
    COSRet prepareEnrollment(size_t slot) override;
    void enrollmentAccepted() override;
    // Stores the new identity row of the enrolled slot; a record preset to
    // the data type comes back as the data record of that row.
    COSRet enrollmentCompleted(void* devHandle, void* devCtx, _COSAPI_FPRecord* record) override;
    COSRet matchFound(void* devHandle, void* devCtx, _COSAPI_VerifyFPResult* result, size_t* count, uint16_t slot,
                      uint16_t score) override;

private:
    // Reads `length` table bytes from `offset`; COMMAND_INVALID when the
    // module keeps no table.
    COSRet readRows(void* devHandle, void* devCtx, size_t offset, size_t length, CmdSet_SModule& reply);
    // The data record of the row that the module keeps for `slot`.
    COSRet storedRecord(void* devHandle, void* devCtx, size_t slot, _COSAPI_FPRecord* record);

    // The row drawn for the enrolment being started, and the row of the
    // last enrolment the module accepted, stored when it completes.
    _UUIDRecord m_nextRow{};
    _UUIDRecord m_pendingRow{};
    // Whether this object started an enrolment the module accepted: a
    // completing poll without one must not store an empty row over slot 0.
    bool m_enrollmentPending = false;
};
