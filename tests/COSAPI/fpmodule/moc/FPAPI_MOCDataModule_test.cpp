// The identity table of the data modules: its rows, their records and the
// sort the table commands rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "FPAPI_WBFMOCDataFPModule.h"
#include "moc_test_support.h"

namespace {

using namespace moctest;

_UUIDRecord rowOf(uint16_t slot, const Bytes& uuid) {
    _UUIDRecord r{};
    const Bytes b = row(slot, uuid);
    std::memcpy(&r, b.data(), 64);
    return r;
}

Bytes bytesOf(const _UUIDRecord& r) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    return Bytes(p, p + sizeof(r));
}

class IdentityTable : public ::testing::Test {
protected:
    ScriptedConnection c{198};
    FPAPI_WBFMOCDataFPModule& fp() { return *static_cast<FPAPI_WBFMOCDataFPModule*>(c.fp()); }
};

TEST_F(IdentityTable, ReadingCoversTheRangeOfTheListedSlots) {
    Bytes range(3 * 64, 0);
    std::memcpy(&range[0], row(3, Bytes(32, 3)).data(), 64);
    std::memcpy(&range[64], row(4, Bytes(32, 4)).data(), 64);
    std::memcpy(&range[128], row(5, Bytes(32, 5)).data(), 64);
    c.script->always(0xA6, reply(0x00, range));
    std::vector<uint64_t> slots{5, 3};
    std::vector<_UUIDRecord> rows(9);
    ASSERT_EQ(fp().readUUIDRecords(c.handle, nullptr, slots, rows), COSRet::OK);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0xA6, hex("00 C0 00 C0")}}));
    EXPECT_EQ(slots, (std::vector<uint64_t>{3, 5}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(bytesOf(rows[0]), row(3, Bytes(32, 3)));
    EXPECT_EQ(bytesOf(rows[1]), row(5, Bytes(32, 5)));

    // A slot listed twice gives its row twice.
    slots = {5, 5};
    ASSERT_EQ(fp().readUUIDRecords(c.handle, nullptr, slots, rows), COSRet::OK);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(bytesOf(rows[1]), bytesOf(rows[0]));
}

// Rows that were never written for their slot read as the slot's default.
TEST_F(IdentityTable, UnwrittenRowsReadAsDefaults) {
    const Bytes wrongSlot = row(9, Bytes(32, 1));
    Bytes tooLong = row(4, Bytes(32, 1));
    tooLong[3] = 61;
    c.script->always(0xA6, reply(0x00, concat({wrongSlot, tooLong, Bytes(64, 0)})));
    std::vector<uint64_t> slots{3, 4, 5};
    std::vector<_UUIDRecord> rows;
    ASSERT_EQ(fp().readUUIDRecords(c.handle, nullptr, slots, rows), COSRet::OK);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(bytesOf(rows[0]), row(3, defaultUuid()));
    EXPECT_EQ(bytesOf(rows[1]), row(4, defaultUuid()));
    EXPECT_EQ(bytesOf(rows[2]), row(5, defaultUuid()));
    EXPECT_EQ(bytesOf(FPAPI_MOCDataModule::defaultRow(5)), row(5, defaultUuid()));
}

TEST_F(IdentityTable, AModuleWithoutTable) {
    c.script->always(0xA6, reply(0xFC));
    std::vector<uint64_t> slots{2, 0};
    std::vector<_UUIDRecord> rows;
    ASSERT_EQ(fp().readUUIDRecords(c.handle, nullptr, slots, rows), COSRet::OK);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(bytesOf(rows[0]), row(0, defaultUuid()));
    EXPECT_EQ(bytesOf(rows[1]), row(2, defaultUuid()));

    // A write changes nothing on it, and leaves the rows as a read gives them.
    std::vector<_UUIDRecord> given{rowOf(7, Bytes(32, 0x77)), rowOf(6, Bytes(5, 0x66))};
    ASSERT_EQ(fp().writeUUIDRecords(c.handle, nullptr, given), COSRet::OK);
    EXPECT_EQ(bytesOf(given[0]), row(6, Bytes(5, 0x33)));
    EXPECT_EQ(bytesOf(given[1]), row(7, defaultUuid()));
    for (const Sent& s : c.sent()) EXPECT_EQ(s.cmd, 0xA6);
}

TEST_F(IdentityTable, WritingOneRow) {
    c.script->always(0xA6, reply(0x00, Bytes(64, 0xEE)));
    std::vector<_UUIDRecord> rows{rowOf(7, Bytes(32, 0x17))};
    ASSERT_EQ(fp().writeUUIDRecords(c.handle, nullptr, rows), COSRet::OK);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0xA6, hex("01 C0 00 40")},
                                           {0xA5, concat({hex("01 C0 00 40"), row(7, Bytes(32, 0x17))})}}));
}

// The rows between the given ones keep what the module had; of two rows for
// one slot the later given is stored.
TEST_F(IdentityTable, WritingKeepsTheRowsBetween) {
    const Bytes kept = row(8, Bytes(32, 0x88));
    c.script->always(0xA6, reply(0x00, concat({Bytes(64, 0), kept, Bytes(64, 0)})));
    std::vector<_UUIDRecord> rows{rowOf(9, Bytes(32, 1)), rowOf(7, Bytes(32, 2)), rowOf(9, Bytes(32, 3))};
    ASSERT_EQ(fp().writeUUIDRecords(c.handle, nullptr, rows), COSRet::OK);
    EXPECT_EQ(rows[0].slotNumber(), 7);
    const std::vector<Sent> sent = c.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Sent{0xA6, hex("01 C0 00 C0")}));
    EXPECT_EQ(sent[1], (Sent{0xA5, concat({hex("01 C0 00 C0"), row(7, Bytes(32, 2)), kept, row(9, Bytes(32, 3))})}));
}

TEST_F(IdentityTable, RefusalsAndFailures) {
    std::vector<uint64_t> noSlots;
    std::vector<_UUIDRecord> rows{rowOf(1, Bytes(32, 1))};
    EXPECT_EQ(fp().readUUIDRecords(c.handle, nullptr, noSlots, rows), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(fp().writeUUIDRecords(c.handle, nullptr, rows), COSRet::ARGUMENTBAD);
    // Offsets and lengths travel as 16 bits: slots up to 1023, at most 1023
    // rows in one command.
    std::vector<uint64_t> far{1024};
    EXPECT_EQ(fp().readUUIDRecords(c.handle, nullptr, far, rows), COSRet::ARGUMENTBAD);
    std::vector<uint64_t> wide{0, 1023};
    EXPECT_EQ(fp().readUUIDRecords(c.handle, nullptr, wide, rows), COSRet::ARGUMENTBAD);
    std::vector<_UUIDRecord> farRows{rowOf(1024, Bytes(32, 1))};
    EXPECT_EQ(fp().writeUUIDRecords(c.handle, nullptr, farRows), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(c.sent().empty());

    std::vector<uint64_t> last{1023};
    c.script->queue(0xA6, reply(0x00, Bytes(64, 0)));
    EXPECT_EQ(fp().readUUIDRecords(c.handle, nullptr, last, rows), COSRet::OK);
    EXPECT_EQ(c.sent().back(), (Sent{0xA6, hex("FF C0 00 40")}));

    // A reply one byte short of the range is invalid input data (0x8000000E):
    // nothing is written.
    c.forget();
    c.script->queue(0xA6, reply(0x00, Bytes(2 * 64 - 1, 0)));
    std::vector<uint64_t> two{1, 2};
    EXPECT_EQ(fp().readUUIDRecords(c.handle, nullptr, two, rows), COSRet::IN_DATA_INVALID);
    EXPECT_EQ(cosRaw(COSRet::IN_DATA_INVALID), 0x8000000Eu);
    c.script->queue(0xA6, reply(0x00, Bytes(63, 0)));
    std::vector<_UUIDRecord> one{rowOf(1, Bytes(32, 1))};
    EXPECT_EQ(fp().writeUUIDRecords(c.handle, nullptr, one), COSRet::IN_DATA_INVALID);
    c.script->queue(0xA6, reply(0xE9));
    EXPECT_EQ(fp().writeUUIDRecords(c.handle, nullptr, one), COSRet::DEV_STORAGE_ERROR);
    for (const Sent& s : c.sent()) EXPECT_EQ(s.cmd, 0xA6);
    // The write's own status is the answer.
    c.script->queue(0xA6, reply(0x00, Bytes(64, 0)));
    c.script->queue(0xA5, reply(0xE9));
    EXPECT_EQ(fp().writeUUIDRecords(c.handle, nullptr, one), COSRet::DEV_STORAGE_ERROR);
}

TEST(IdentityRecords, DataRecordsAndRows) {
    const Bytes uuid(32, 0x9C);
    const Bytes data = concat({hex("00 07"), uuid});
    auto record = Record::data(data);
    _UUIDRecord r;
    std::memset(&r, 0xFF, sizeof(r));
    ASSERT_EQ(FPAPI_MOCDataModule::fpRecord2UUID(&record->r, &r), COSRet::OK);
    EXPECT_EQ(bytesOf(r), row(7, uuid));
    EXPECT_EQ(bytesOf(r).at(1), 0x07);
    EXPECT_EQ(bytesOf(r).at(2), 0x00);

    Record back;
    ASSERT_EQ(FPAPI_MOCDataModule::uuid2FPRecord(r.slotNumber(), r.uuid, r.uuidLength, &back.r), COSRet::OK);
    EXPECT_EQ(back.bytes(), data);
    // Earlier bytes of the record are replaced.
    ASSERT_EQ(FPAPI_MOCDataModule::uuid2FPRecord(0x0102, uuid.data(), 0, &back.r), COSRet::OK);
    EXPECT_EQ(back.bytes(), hex("01 02"));
    EXPECT_EQ(FPAPI_MOCDataModule::uuid2FPRecord(1, nullptr, 0, &back.r), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FPAPI_MOCDataModule::uuid2FPRecord(1, uuid.data(), 0, nullptr), COSRet::ARGUMENTBAD);
    // A UUID longer than a row holds is refused before the record is sized
    // from its length, the slot's two bytes added to one near the top of
    // size_t included; the record keeps what it held.
    const Bytes room(64, 0x5E);
    for (size_t length : {size_t{_UUIDRecord::UUID_MAX + 1}, SIZE_MAX - 1, SIZE_MAX}) {
        EXPECT_EQ(FPAPI_MOCDataModule::uuid2FPRecord(1, room.data(), length, &back.r), COSRet::ARGUMENTBAD)
            << length;
    }
    EXPECT_EQ(back.bytes(), hex("01 02"));
    ASSERT_EQ(FPAPI_MOCDataModule::uuid2FPRecord(3, room.data(), _UUIDRecord::UUID_MAX, &back.r), COSRet::OK);
    EXPECT_EQ(back.bytes(), concat({hex("00 03"), Bytes(_UUIDRecord::UUID_MAX, 0x5E)}));

    // Records that do not fit a row.
    const Bytes sizes[] = {hex("07"), Bytes(63, 1)};
    for (const Bytes& b : sizes) {
        auto bad = Record::data(b);
        EXPECT_EQ(FPAPI_MOCDataModule::fpRecord2UUID(&bad->r, &r), COSRet::ARGUMENTBAD) << b.size();
    }
    auto longest = Record::data(Bytes(62, 1));
    ASSERT_EQ(FPAPI_MOCDataModule::fpRecord2UUID(&longest->r, &r), COSRet::OK);
    EXPECT_EQ(r.uuidLength, 60);
    auto index = Record::index(7);
    EXPECT_EQ(FPAPI_MOCDataModule::fpRecord2UUID(&index->r, &r), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FPAPI_MOCDataModule::fpRecord2UUID(nullptr, &r), COSRet::ARGUMENTBAD);
}

TEST(IdentityRecords, QuickSort) {
    const std::vector<std::vector<uint64_t>> cases = {
        {}, {4}, {2, 1}, {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, {3, 1, 3, 0, 3, 2}, {0xFFFFFFFFFFFFFFFFull, 0, 7},
    };
    for (std::vector<uint64_t> slots : cases) {
        std::vector<uint64_t> expected = slots;
        std::sort(expected.begin(), expected.end());
        FPAPI_MOCDataModule::quickSort(slots, 0, static_cast<long>(slots.size()) - 1);
        EXPECT_EQ(slots, expected);
    }
    // Only the given range moves.
    std::vector<uint64_t> part{9, 8, 3, 2, 1, 0};
    FPAPI_MOCDataModule::quickSort(part, 1, 3);
    EXPECT_EQ(part, (std::vector<uint64_t>{9, 2, 3, 8, 1, 0}));

    // Rows by their slot, compared as unsigned 16 bits.
    std::vector<_UUIDRecord> rows{rowOf(0x8000, {1}), rowOf(2, {2}), rowOf(0x00FF, {3}), rowOf(1, {4})};
    FPAPI_MOCDataModule::quickSort(rows, 0, 3);
    std::vector<uint16_t> order;
    for (const _UUIDRecord& r : rows) order.push_back(r.slotNumber());
    EXPECT_EQ(order, (std::vector<uint16_t>{1, 2, 0x00FF, 0x8000}));
}

}  // namespace
