#pragma once
// The raw transfers of the disk interface, written once for the disk
// transports: the lock answer of a unit, the lock block, the partition table
// sectors and the safe disks' sector blocks. None of them is framed or
// polled; a link key, when given, enciphers or deciphers the block.
//
//   3C 04 05 00 00 00 S 00 01 ... 4F 00   lock answer of selector S: AA 55
//                                          locked, 55 AA unlocked
//   3B 09 03 00 00 00 00 00 01 ... 4F 00   lock block: FE, operation, zeros
//                                          (and F6 28 55 AA on the
//                                          fingerprint disks)
//   3C 04 02                               partition table (fingerprint and
//                                          safe disks): byte 7 N, N entries of
//                                          24 bytes little-endian from byte 8
//   3C 04 02 ... 01 ... 4F 00              Vudi partition table: N entries of
//                                          28 bytes, three big-endian words
//                                          and 16 further bytes
//   3B 08                                  partition table write
//   3C 02 05 / 3B 05 05 LBA(4) count(4)    safe-disk sector read / write
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "DiskExchange.h"

// One partition entry of a Vudi disk as the disk sends it.
struct _VudiUSBDevLunInfo {
    uint32_t startSector;
    uint32_t sectorCount;
    uint32_t lunType;
    uint8_t extraBytes[16];
};

// The entries of a Vudi disk (at most 4).
struct _VudiUSBDevLunInfoAll {
    uint64_t count;
    _VudiUSBDevLunInfo info[4];
};

namespace diskops {

constexpr uint8_t LOCK_OP_LOCK = 0x02;
constexpr size_t TABLE_ENTRY = 24;
constexpr size_t VUDI_TABLE_ENTRY = 28;
constexpr size_t TABLE_COUNT_AT = 7;
constexpr size_t TABLE_ENTRIES_AT = 8;
// Partition records: `mask` tells the fields filled (bit 0 value1, the
// entry's first word; bit 1 value2, its second word or the Vudi unit kind;
// bits 2-4 first sector, sector count, sector size).
// The entries a table sector holds: 20 when written (the trailer takes the
// last four bytes), 21 read, 18 on the Vudi disks.
constexpr size_t TABLE_WRITE_MAX = (diskio::TRAILER_AT - TABLE_ENTRIES_AT) / TABLE_ENTRY;
constexpr size_t TABLE_READ_MAX = (diskio::SECTOR - TABLE_ENTRIES_AT) / TABLE_ENTRY;
constexpr size_t VUDI_TABLE_READ_MAX = (diskio::SECTOR - TABLE_ENTRIES_AT) / VUDI_TABLE_ENTRY;
constexpr uint32_t LUN_FIELDS_ALL = 0x1F;
constexpr uint32_t LUN_FIELDS_VUDI = 0x1E;

enum class LockAnswer { Locked, Unlocked, Other };

// Reads the lock answer of selector `s`.
template <typename Transport>
COSRet readLockAnswer(Transport* t, void* dev, void* ctx, const CmdCryptParam* crypt, uint8_t s, LockAnswer* out) {
    const diskio::Cdb cdb = {0x3C, 0x04, 0x05, 0, 0, 0, s, 0, 0x01, 0, 0, 0, 0, 0, 0x4F, 0};
    diskio::Bytes reply;
    const COSRet r = diskio::rawRead(t, dev, ctx, crypt, cdb, diskio::SECTOR, &reply);
    if (r != COSRet::OK) return r;
    if (reply.size() < 2) return COSRet::RECEIVE_DATA_INVALID;
    if (reply[0] == 0xAA && reply[1] == 0x55) {
        *out = LockAnswer::Locked;
    } else if (reply[0] == 0x55 && reply[1] == 0xAA) {
        *out = LockAnswer::Unlocked;
    } else {
        *out = LockAnswer::Other;
    }
    return COSRet::OK;
}

// Writes the lock block with operation `op`.
template <typename Transport>
COSRet writeLockBlock(Transport* t, void* dev, void* ctx, const CmdCryptParam* crypt, uint8_t op, bool trailer) {
    static constexpr diskio::Cdb kCdb = {0x3B, 0x09, 0x03, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0x4F, 0};
    const diskio::Bytes block = diskio::controlSector({0xFE, op}, trailer);
    return diskio::rawWrite(t, dev, ctx, crypt, kCdb, block.data(), block.size());
}

// The partition table of the fingerprint and safe disks into `records`
// (null: the count only).
template <typename Transport>
COSRet readPartitionTable(Transport* t, void* dev, void* ctx, const CmdCryptParam* crypt, _COSAPI_LunInfo* records,
                          size_t* count) {
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    static constexpr diskio::Cdb kCdb = {0x3C, 0x04, 0x02};
    diskio::Bytes table;
    const COSRet r = diskio::rawRead(t, dev, ctx, crypt, kCdb, diskio::SECTOR, &table);
    if (r != COSRet::OK) return r;
    if (table.size() < diskio::SECTOR) return COSRet::RECEIVE_DATA_INVALID;
    const size_t n = table[TABLE_COUNT_AT];
    // More entries than the sector holds: the table is damaged.
    if (n > TABLE_READ_MAX) return COSRet::RECEIVE_DATA_INVALID;
    if (records == nullptr) {
        *count = n;
        return COSRet::OK;
    }
    if (*count < n) {
        *count = n;
        return COSRet::BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = table.data() + TABLE_ENTRIES_AT + i * TABLE_ENTRY;
        records[i].mask = LUN_FIELDS_ALL;
        records[i].value1 = static_cast<int32_t>(diskio::le32(e));
        records[i].value2 = static_cast<int32_t>(diskio::le32(e + 4));
        records[i].startSector = diskio::le64(e + 8);
        records[i].sectorCount = diskio::le64(e + 16);
        records[i].sectorSize = diskio::SECTOR;
    }
    *count = n;
    return COSRet::OK;
}

// A sector block transfer of the safe disks (no link key, 32-bit LBA).
template <typename Transport>
COSRet blockRead(Transport* t, void* dev, void* ctx, uint64_t lba, uint8_t* out, size_t count) {
    if (count == 0 || lba > UINT32_MAX || count > diskio::MAX_READ_SECTORS) {
        return count > diskio::MAX_READ_SECTORS ? COSRet::BUFFER_TOO_SMALL : COSRet::ARGUMENTBAD;
    }
    diskio::Cdb cdb = {0x3C, 0x02, 0x05};
    diskio::putLe32(&cdb[3], lba);
    diskio::putLe32(&cdb[7], count);
    diskio::Bytes data;
    const COSRet r = diskio::rawRead(t, dev, ctx, nullptr, cdb, count * diskio::SECTOR, &data);
    if (r != COSRet::OK) return r;
    if (out != nullptr) std::copy(data.begin(), data.begin() + std::min(data.size(), count * diskio::SECTOR), out);
    return COSRet::OK;
}

template <typename Transport>
COSRet blockWrite(Transport* t, void* dev, void* ctx, uint64_t lba, const uint8_t* data, size_t count) {
    if ((data == nullptr) != (count == 0) || lba > UINT32_MAX) return COSRet::ARGUMENTBAD;
    if (count > diskio::MAX_WRITE_SECTORS) return COSRet::BUFFER_TOO_SMALL;
    diskio::Cdb cdb = {0x3B, 0x05, 0x05};
    diskio::putLe32(&cdb[3], lba);
    diskio::putLe32(&cdb[7], count);
    return diskio::rawWrite(t, dev, ctx, nullptr, cdb, data, count * diskio::SECTOR);
}

}  // namespace diskops
