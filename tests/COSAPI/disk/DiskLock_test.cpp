// The disk interface of the fingerprint, customer, Vudi and safe disks
// against the emulated disk's lock states, partition table and sector
// blocks: the lock-state tables of each family, the table limits (20
// entries written, 21 read, 18 on Vudi disks) and the safe disks' LBAs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "DiskAPI_FPDiskBase.h"
#include "DiskAPI_FPDiskRZKT.h"
#include "DiskAPI_FPDiskType1.h"
#include "DiskAPI_FPDiskType2.h"
#include "DiskAPI_FPDiskType3.h"
#include "DiskAPI_Safe2Disk.h"
#include "DiskAPI_SafeDisk.h"
#include "DiskAPI_VudiDisk.h"
#include "disk_test_support.h"

namespace {

using disktest::Bytes;
using scsiemu::DiskFamily;

// Tests the lock, partition-table and block calls of several disk classes against an emulated disk
// started for each family through the fixture's start, which provides dev, ctx and disk. After
// each call a test checks the state the disk ends up in (locked units, partition sector, blocks)
// and the raw commands it received. traffic() reads and resets the command log, so each call to it
// sees only the commands sent since the previous call. lockBlock and tableOf build the sectors the
// tests expect to be written or have the disk return.
class DiskLock : public disktest::DiskBus {
protected:
    // The selectors read and the lock blocks written since the last call.
    struct Traffic {
        std::vector<uint8_t> selectors;
        std::vector<Bytes> blocks;
    };
    Traffic traffic() {
        Traffic t;
        for (const auto& c : disk->rawCommands()) {
            // A selector read has CDB 3C 04 05 and names its unit in byte 6; a lock write has CDB
            // 3B 09, and its whole plain payload is kept so that it can be compared as a block.
            if (c.cdb[0] == 0x3C && c.cdb[1] == 0x04 && c.cdb[2] == 0x05) t.selectors.push_back(c.cdb[6]);
            if (c.cdb[0] == 0x3B && c.cdb[1] == 0x09) t.blocks.push_back(c.plain);
        }
        // Clearing the log here is what makes traffic() a read-and-reset; tests call it once
        // before an action to drop earlier commands.
        disk->clearRawCommands();
        return t;
    }
    BaseAPIEx_VudiVT t;
};

// Builds the expected lock block: a sector that starts with FE and the operation code, plus the
// four trailer bytes at positions 508 to 511 when trailer is set. In the fingerprint test an
// unlock writes 0x01 and a lock writes 0x02; the Vudi disk's block has no trailer.
Bytes lockBlock(uint8_t op, bool trailer) {
    Bytes b = disktest::sectorOf({0xFE, op});
    if (trailer) std::copy_n("\xF6\x28\x55\xAA", 4, b.begin() + 508);
    return b;
}

TEST_F(DiskLock, FingerprintDiskLockStates) {
    start(DiskFamily::FingerprintVT);
    DiskAPI_FPDiskType1 api(&t, true);
    // Sets the lock pause to zero; LockWaitsForTheDisk shows that without this call a lock takes
    // at least 512 ms.
    api.setLockPause(0);
    // state starts at 9, so a call that left it untouched could not pass as locked (1) or unlocked
    // (0).
    uint8_t state = 9;
    ASSERT_EQ(api.getLockStatus(dev, &ctx, 1, &state), COSRet::OK);
    EXPECT_EQ(state, 1);
    // Locked already: nothing written.
    EXPECT_EQ(api.lockDisk(dev, &ctx, 5), COSRet::DISK_ALREADY_LOCKED);
    Traffic tr = traffic();
    // The status query and the refused lock between them read selectors 2 and then 1, and they
    // wrote no block.
    EXPECT_EQ(tr.selectors, (std::vector<uint8_t>{2, 1}));
    EXPECT_TRUE(tr.blocks.empty());

    ASSERT_EQ(api.unlockDisk(dev, &ctx, 1), COSRet::OK);
    tr = traffic();
    // Unlocking LUN 1 reads selector 2 and writes a single block with code 0x01 and the trailer.
    EXPECT_EQ(tr.selectors, (std::vector<uint8_t>{2}));
    ASSERT_EQ(tr.blocks.size(), 1u);
    EXPECT_EQ(tr.blocks[0], lockBlock(0x01, true));
    // A second unlock is refused from the state that was read, and no block is written.
    EXPECT_EQ(api.unlockDisk(dev, &ctx, 1), COSRet::DISK_ALREADY_UNLOCKED);
    EXPECT_TRUE(traffic().blocks.empty());
    ASSERT_EQ(api.getLockStatus(dev, &ctx, 1, &state), COSRet::OK);
    EXPECT_EQ(state, 0);

    ASSERT_EQ(api.lockDisk(dev, &ctx, 1), COSRet::OK);
    EXPECT_EQ(traffic().blocks, (std::vector<Bytes>{lockBlock(0x02, true)}));
    // The lock on LUN 1 shows up as unit 2 locked on the disk, matching selector 2 read for that
    // LUN.
    EXPECT_TRUE(disk->locked(2));

    // LUN 2 is out of range for this class for both unlock and status, and a null state pointer is
    // refused too; none of these reads a selector.
    EXPECT_EQ(api.unlockDisk(dev, &ctx, 2), COSRet::ARGUMENTBAD);
    EXPECT_EQ(api.getLockStatus(dev, &ctx, 2, &state), COSRet::ARGUMENTBAD);
    EXPECT_EQ(api.getLockStatus(dev, &ctx, 1, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(traffic().selectors.empty());
}

TEST_F(DiskLock, LockWaitsForTheDisk) {
    start(DiskFamily::FingerprintVT);
    DiskAPI_FPDiskBase api(&t, true);
    // Unit 1 starts unlocked so that the lock has real work to do, and no pause override is set.
    disk->setLocked(1, false);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(api.lockDisk(dev, &ctx, 1), COSRet::OK);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(512));
}

TEST_F(DiskLock, UnlockTables) {
    // Which selector an unlock reads and which code it writes, per class.
    struct Case {
        const char* what;
        size_t lun;
        uint8_t selector;
        uint8_t code;
    };
    start(DiskFamily::FingerprintVT);
    // This map decides how the emulated disk answers each unlock code; the test checks only which
    // selector each class reads and which code it writes.
    disk->setUnlockMap({{0x00, {1, 2}}, {0x01, {2, 3}}});
    DiskAPI_FPDiskType3 type3(&t, true);
    DiskAPI_FPDiskRZKT rzkt(&t);
    type3.setLockPause(0);
    rzkt.setLockPause(0);
    // Type 3 maps LUN 1 to selector 2 and code 0x00, and LUN 2 to selector 3 and code 0x01; the
    // customer class below maps the same LUNs to selectors 1 and 2 with the same codes.
    for (const Case& c : {Case{"type 3 LUN 1", 1, 2, 0x00}, Case{"type 3 LUN 2", 2, 3, 0x01}}) {
        SCOPED_TRACE(c.what);
        // Every unit is relocked before each case so that the unlock is never refused as already
        // unlocked, and traffic() drops the previous case's commands.
        for (uint8_t s : {1, 2, 3}) disk->setLocked(s, true);
        traffic();
        ASSERT_EQ(type3.unlockDisk(dev, &ctx, c.lun), COSRet::OK);
        const Traffic tr = traffic();
        EXPECT_EQ(tr.selectors, (std::vector<uint8_t>{c.selector}));
        EXPECT_EQ(tr.blocks, (std::vector<Bytes>{lockBlock(c.code, true)}));
    }
    // LUN 3 is beyond type 3's range; the customer class likewise refuses LUN 0 for unlock.
    EXPECT_EQ(type3.unlockDisk(dev, &ctx, 3), COSRet::ARGUMENTBAD);
    for (const Case& c : {Case{"customer LUN 1", 1, 1, 0x00}, Case{"customer LUN 2", 2, 2, 0x01}}) {
        SCOPED_TRACE(c.what);
        for (uint8_t s : {1, 2, 3}) disk->setLocked(s, true);
        traffic();
        ASSERT_EQ(rzkt.unlockDisk(dev, &ctx, c.lun), COSRet::OK);
        const Traffic tr = traffic();
        EXPECT_EQ(tr.selectors, (std::vector<uint8_t>{c.selector}));
        EXPECT_EQ(tr.blocks, (std::vector<Bytes>{lockBlock(c.code, true)}));
    }
    EXPECT_EQ(rzkt.unlockDisk(dev, &ctx, 0), COSRet::ARGUMENTBAD);

    // The customer disk locks the first unit found unlocked.
    disk->setLocked(1, true);
    disk->setLocked(2, false);
    traffic();
    ASSERT_EQ(rzkt.lockDisk(dev, &ctx, 0), COSRet::OK);
    Traffic tr = traffic();
    // The search reads unit 1, which is locked, then unit 2, which is unlocked, and writes one
    // block.
    EXPECT_EQ(tr.selectors, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(tr.blocks.size(), 1u);
    // With both units now locked, the search reads the same two selectors, finds none unlocked and
    // writes nothing.
    EXPECT_EQ(rzkt.lockDisk(dev, &ctx, 0), COSRet::DISK_ALREADY_LOCKED);
    tr = traffic();
    EXPECT_EQ(tr.selectors, (std::vector<uint8_t>{1, 2}));
    EXPECT_TRUE(tr.blocks.empty());
    uint8_t state = 0;
    // LUN 2's status confirms the lock, while LUN 3 is refused for status.
    ASSERT_EQ(rzkt.getLockStatus(dev, &ctx, 2, &state), COSRet::OK);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(rzkt.getLockStatus(dev, &ctx, 3, &state), COSRet::ARGUMENTBAD);
}

TEST_F(DiskLock, VudiDiskLocksWithoutTrailerOrPause) {
    start(DiskFamily::Vudi);
    BaseAPIEx_Vudi vt;
    DiskAPI_VudiDisk api(&vt);
    // LUN 7 is accepted, and the block carries code 0x01 without the trailer; no setLockPause call
    // is made for this class.
    ASSERT_EQ(api.unlockDisk(dev, &ctx, 7), COSRet::OK);
    EXPECT_EQ(traffic().blocks, (std::vector<Bytes>{lockBlock(0x01, false)}));
    EXPECT_EQ(api.unlockDisk(dev, &ctx, 7), COSRet::DISK_ALREADY_UNLOCKED);
    ASSERT_EQ(api.lockDisk(dev, &ctx, 7), COSRet::OK);
    EXPECT_EQ(api.lockDisk(dev, &ctx, 7), COSRet::DISK_ALREADY_LOCKED);
    uint8_t state = 0;
    size_t size = 0;
    // Lock status and sector size are not offered by the Vudi class.
    EXPECT_EQ(api.getLockStatus(dev, &ctx, 1, &state), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(api.getSectorSize(dev, &ctx, &size), COSRet::NOT_SUPPORTED);
}

// A table sector with `n` entries of `size` bytes, entry i filled by `fill`.
Bytes tableOf(size_t n, size_t size, const std::function<void(uint8_t*, size_t)>& fill) {
    Bytes t(512, 0);
    // Byte 7 holds the count as given, even when it names more entries than the loop writes; that
    // is how the over-full tables are built.
    t[7] = static_cast<uint8_t>(n);
    // Entries start at byte 8 and stop once the next one would pass byte 512, so 24-byte entries
    // fit 21 times (8 + 21 × 24 = 512) and 28-byte ones 18 times (8 + 18 × 28 = 512). The last
    // four bytes stay zero.
    for (size_t i = 0; i < n && 8 + (i + 1) * size <= 512; ++i) fill(t.data() + 8 + i * size, i);
    return t;
}

TEST_F(DiskLock, PartitionTable) {
    start(DiskFamily::FingerprintVT);
    DiskAPI_FPDiskType2 api(&t, true);
    // Entry i of the 24-byte layout: byte 0 is 0xA0 + i, byte 4 is i + 1, bytes 8 to 15 hold the
    // first sector little-endian, and bytes 16 to 17 hold the sector count.
    auto entry = [](uint8_t* e, size_t i) {
        e[0] = static_cast<uint8_t>(0xA0 + i);
        e[4] = static_cast<uint8_t>(i + 1);
        e[8] = 0x00;
        e[9] = static_cast<uint8_t>(0x10 * (i + 1));
        e[13] = 0x01;  // a first sector beyond 32 bits
        e[16] = 0x00;
        e[17] = 0x08;
    };
    disk->setPartitionSector(tableOf(3, 24, entry));
    size_t count = 0;
    // A null array asks only for the count.
    ASSERT_EQ(api.getPartitionInfo(dev, &ctx, nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 3u);
    _COSAPI_LunInfo info[21] = {};
    count = 2;
    // Too small a capacity is refused, and count is set to the number needed, so the next call
    // with that same count succeeds.
    EXPECT_EQ(api.getPartitionInfo(dev, &ctx, info, &count), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(api.getPartitionInfo(dev, &ctx, info, &count), COSRet::OK);
    EXPECT_EQ(info[2].mask, 0x1Fu);
    EXPECT_EQ(info[2].value1, 0xA2);
    EXPECT_EQ(info[2].value2, 3);
    // For i = 2, byte 9 is 0x30, giving 0x3000 in the low word, and byte 13 is 0x01, giving 0x100
    // in the high word, hence 0x0000010000003000; bytes 16 to 17 (00 08) give 0x800.
    EXPECT_EQ(info[2].startSector, 0x0000010000003000ull);
    EXPECT_EQ(info[2].sectorCount, 0x800u);
    EXPECT_EQ(info[2].sectorSize, 512u);

    // Written back, the table reads the same; 20 entries fit, 21 do not.
    for (size_t n : {3, 20}) {
        // For n = 20, entries 3 to 19 repeat the first three, so the last one written, info[19],
        // is a copy of info[1].
        for (size_t i = 3; i < n; ++i) info[i] = info[i % 3];
        ASSERT_EQ(api.setPartitionInfo(dev, &ctx, info, n), COSRet::OK) << n;
        const Bytes sector = disk->partitionSector();
        EXPECT_EQ(sector[7], n);
        // Writing sets the count byte and adds the trailer in the last four bytes, which tableOf
        // leaves at zero.
        EXPECT_EQ(Bytes(sector.begin() + 508, sector.end()), (Bytes{0xF6, 0x28, 0x55, 0xAA}));
        _COSAPI_LunInfo back[21] = {};
        size_t m = 21;
        ASSERT_EQ(api.getPartitionInfo(dev, &ctx, back, &m), COSRet::OK);
        ASSERT_EQ(m, n);
        EXPECT_EQ(back[n - 1].startSector, info[n - 1].startSector);
    }
    const Bytes before = disk->partitionSector();
    // 21 entries can be read but are refused on write, and zero entries are refused as a bad
    // argument; the unchanged sector shows that neither call wrote anything.
    EXPECT_EQ(api.setPartitionInfo(dev, &ctx, info, 21), COSRet::IN_DATA_INVALID);
    EXPECT_EQ(api.setPartitionInfo(dev, &ctx, info, 0), COSRet::ARGUMENTBAD);
    EXPECT_EQ(disk->partitionSector(), before);
    DiskAPI_FPDiskType1 type1(&t, true);
    // Type 1 reads tables but does not write them.
    EXPECT_EQ(type1.setPartitionInfo(dev, &ctx, info, 1), COSRet::NOT_SUPPORTED);

    // Read: 21 entries fill the sector; a count byte of 22 names entries
    // beyond it and the table is refused.
    disk->setPartitionSector(tableOf(21, 24, entry));
    count = 21;
    EXPECT_EQ(api.getPartitionInfo(dev, &ctx, info, &count), COSRet::OK);
    disk->setPartitionSector(tableOf(22, 24, entry));
    // Count 22 is refused even though tableOf could write only 21 entries under it.
    EXPECT_EQ(api.getPartitionInfo(dev, &ctx, info, &count), COSRet::RECEIVE_DATA_INVALID);
    size_t size = 0;
    ASSERT_EQ(api.getSectorSize(dev, &ctx, &size), COSRet::OK);
    EXPECT_EQ(size, 512u);
    // Block reads are not offered by this class.
    EXPECT_EQ(api.readBlockData(dev, &ctx, 0, nullptr, 1), COSRet::NOT_SUPPORTED);
}

TEST_F(DiskLock, VudiPartitionTable) {
    start(DiskFamily::Vudi);
    BaseAPIEx_Vudi vt;
    DiskAPI_VudiDisk api(&vt);
    const uint8_t kinds[] = {0x03, 0x14, 0x01, 0x08};
    // Entry i of the 28-byte layout: byte 3 is the low byte of the first sector (0x20 × i, so unit
    // 2 starts at 0x40), byte 6 makes a count of 0x100, byte 11 is the unit kind and byte 12 an
    // extra byte.
    auto entry = [&](uint8_t* e, size_t i) {
        e[3] = static_cast<uint8_t>(0x20 * i);  // first sector, big-endian
        e[6] = 0x01;                            // sector count 0x100
        e[11] = kinds[i % 4];
        e[12] = 0xEE;
    };
    disk->setPartitionSector(tableOf(4, 28, entry));
    _COSAPI_LunInfo info[4] = {};
    size_t count = 4;
    ASSERT_EQ(api.getPartitionInfo(dev, &ctx, info, &count), COSRet::OK);
    EXPECT_EQ(info[0].value2, 0);  // kind 3
    EXPECT_EQ(info[1].value2, 4);  // kind 0x14
    EXPECT_EQ(info[3].value2, 8);
    EXPECT_EQ(info[1].mask, 0x1Eu);
    EXPECT_EQ(info[2].startSector, 0x40u);
    EXPECT_EQ(info[2].sectorCount, 0x100u);
    _VudiUSBDevLunInfoAll all{};
    // The full record keeps the raw kind and the extra bytes, which getPartitionInfo converts or
    // leaves out.
    ASSERT_EQ(api.getAllPartitionInfo(dev, &ctx, &all), COSRet::OK);
    EXPECT_EQ(all.count, 4u);
    EXPECT_EQ(all.info[1].lunType, 0x14u);
    EXPECT_EQ(all.info[1].extraBytes[0], 0xEE);

    // Five units do not fit the four records; 18 entries fill the sector,
    // a count of 19 is refused.
    disk->setPartitionSector(tableOf(5, 28, entry));
    count = 8;
    // count says 8, yet five units are refused, so the four-element array bounds the call rather
    // than count.
    EXPECT_EQ(api.getPartitionInfo(dev, &ctx, info, &count), COSRet::BUFFER_TOO_SMALL);
    _VudiUSBDevLunInfo raw[19] = {};
    disk->setPartitionSector(tableOf(18, 28, entry));
    count = 19;
    // 18 entries, the most that fit, are read and counted.
    EXPECT_EQ(api.getPartitionInfo(dev, &ctx, raw, &count), COSRet::OK);
    EXPECT_EQ(count, 18u);
    disk->setPartitionSector(tableOf(19, 28, entry));
    EXPECT_EQ(api.getPartitionInfo(dev, &ctx, raw, &count), COSRet::RECEIVE_DATA_INVALID);
    count = 0;
    disk->setPartitionSector(tableOf(2, 28, entry));
    // The null pointer is cast to select the overload; with count 0 the call only reports the
    // number of units.
    ASSERT_EQ(api.getPartitionInfo(dev, &ctx, static_cast<_COSAPI_LunInfo*>(nullptr), &count), COSRet::OK);
    EXPECT_EQ(count, 2u);
}

TEST_F(DiskLock, SafeDiskBlocks) {
    start(DiskFamily::Safe);
    BaseAPIEx_SafeDisk st;
    DiskAPI_SafeDisk first(&st);
    DiskAPI_Safe2Disk second(&st);
    Bytes data(2 * 512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(first.writeBlockData(dev, &ctx, 0, data.data(), 2), COSRet::OK);
    // The first safe-disk class places LBA 0 at disk block 0x80000, while the second writes at the
    // LBA as given.
    EXPECT_EQ(disk->block(0x80000), Bytes(data.begin(), data.begin() + 512));
    ASSERT_EQ(second.writeBlockData(dev, &ctx, 5, data.data(), 1), COSRet::OK);
    EXPECT_EQ(disk->block(5), Bytes(data.begin(), data.begin() + 512));

    Bytes back(1024);
    disk->clearRawCommands();
    ASSERT_EQ(first.readBlockData(dev, &ctx, 0, back.data(), 2), COSRet::OK);
    EXPECT_EQ(back, data);
    EXPECT_EQ(disk->rawCommands()[0].cdb,
              (Bytes{0x3C, 0x02, 0x05, 0x00, 0x00, 0x08, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));

    struct Case {
        const char* what;
        COSRet result;
    };
    // Each call runs as the table is built, and the results are checked in the loop below.
    const Case cases[] = {
        {"data without count", second.writeBlockData(dev, &ctx, 0, data.data(), 0)},
        {"count without data", second.writeBlockData(dev, &ctx, 0, nullptr, 1)},
        {"LBA beyond 32 bits", first.readBlockData(dev, &ctx, 0xFFFFFFFFull, back.data(), 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, COSRet::ARGUMENTBAD) << c.what;
    Bytes big(201 * 512);
    // Reads stop at 200 blocks and writes at 199: a read of 201 and a write of 200 are refused,
    // and a write of 199 succeeds.
    EXPECT_EQ(second.readBlockData(dev, &ctx, 0, big.data(), 201), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(second.writeBlockData(dev, &ctx, 0, big.data(), 200), COSRet::BUFFER_TOO_SMALL);
    ASSERT_EQ(second.writeBlockData(dev, &ctx, 0, big.data(), 199), COSRet::OK);

    // The partition table comes under the link key.
    disk->setPartitionSector(tableOf(1, 24, [](uint8_t* e, size_t) { e[0] = 7; }));
    _COSAPI_LunInfo info[1] = {};
    size_t count = 1;
    ASSERT_EQ(second.getPartitionInfo(dev, &ctx, info, &count), COSRet::OK);
    EXPECT_EQ(info[0].value1, 7);
    size_t size = 0;
    // The first safe-disk class offers neither sector size nor locking.
    EXPECT_EQ(first.getSectorSize(dev, &ctx, &size), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(first.lockDisk(dev, &ctx, 1), COSRet::NOT_SUPPORTED);
}

}  // namespace
