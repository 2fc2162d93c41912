// The free-slot search, and the record files in a scratch storage folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "FingerStorage.h"
#include "ScratchStorage.h"

namespace fs = std::filesystem;

namespace {

// Index-type records holding the given slot numbers, in the given order.
std::vector<_COSAPI_FPRecord> indexes(std::initializer_list<size_t> values) {
    std::vector<_COSAPI_FPRecord> records;
    for (size_t v : values) {
        _COSAPI_FPRecord r{};
        r.type = COSAPI_FPDATA_INDEX;
        r.index = v;
        records.push_back(r);
    }
    return records;
}

_COSAPI_FPRecord indexRecord(size_t index) { return indexes({index})[0]; }

// The record points into bytes and does not copy them, so the vector must outlive the record.
_COSAPI_FPRecord templateRecord(std::vector<uint8_t>& bytes) {
    _COSAPI_FPRecord r{};
    r.type = COSAPI_FPDATA_DATA;
    r.data = bytes.data();
    r.size = bytes.size();
    return r;
}

// Serial bytes run upward from serialFirst, as fileBytes writes them, so the two compare byte for
// byte.
_COSAPI_DevInfo deviceInfo(uint8_t serialFirst, uint32_t versionWord = 0x01020304) {
    _COSAPI_DevInfo info{};
    for (size_t i = 0; i < sizeof(info.pbSerialNumber); ++i)
        info.pbSerialNumber[i] = static_cast<uint8_t>(serialFirst + i);
    info.firmwareVersion = versionWord;
    return info;
}

// A record file as the file format lays it out, built byte by byte.
std::vector<uint8_t> fileBytes(uint32_t versionWord, uint8_t serialFirst, const std::string& name, uint8_t type,
                               uint32_t length, const std::vector<uint8_t>& data) {
    // Bytes 0–3 stay zero. The version is little-endian at 4–7, the 32 serial bytes at 8–39, and
    // the name from 40, a 128-byte field holding up to 127 characters and a terminator. The type
    // byte is at 168, the length little-endian at 169–172, and data from 173; 173 + 30720 gives
    // 30893.
    std::vector<uint8_t> bytes(30893, 0);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(versionWord >> (8 * i));
    for (int i = 0; i < 32; ++i) bytes[8 + i] = static_cast<uint8_t>(serialFirst + i);
    std::copy(name.begin(), name.end(), bytes.begin() + 40);
    bytes[168] = type;
    for (int i = 0; i < 4; ++i) bytes[169 + i] = static_cast<uint8_t>(length >> (8 * i));
    std::copy(data.begin(), data.end(), bytes.begin() + 173);
    return bytes;
}

// The struct's raw bytes, every field included, for whole-record comparisons.
std::vector<uint8_t> bytesOf(const _vt_store_data& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof(record));
}

// A file record for an index slot, serial starting at 0x10 unless given.
_vt_store_data indexStore(size_t index, const char* name = "finger", uint8_t serialFirst = 0x10) {
    _vt_store_data out{};
    const _COSAPI_DevInfo info = deviceInfo(serialFirst);
    const _COSAPI_FPRecord record = indexRecord(index);
    EXPECT_EQ(FingerStorage::fpRecord2StoreData(&info, name, &record, &out), COSRet::OK);
    return out;
}

}  // namespace

// The answer is the lowest number at or above start that no record uses. For {0,1,2,5} from 0 it
// passes 0, 1 and 2 and gives 3; for {3,10,12} from 10 it gives 11; numbers below start, as {0,1}
// from 5, do not count.
TEST(FingerStorage, LowestFreeSlotAtOrAboveStart) {
    struct Case {
        std::initializer_list<size_t> list;
        size_t start;
        size_t expected;
    };
    const Case cases[] = {
        {{}, 0, 0},           {{}, 7, 7},           {{0, 1, 2, 5}, 0, 3},
        {{0, 1, 2, 5}, 1, 3}, {{4, 5}, 1, 1},       {{1, 2, 3}, 1, 4},
        {{3, 10, 12}, 10, 11}, {{0, 1}, 5, 5},
    };
    for (const Case& c : cases) {
        std::vector<_COSAPI_FPRecord> records = indexes(c.list);
        // 999 matches no expected answer, so a call that leaves the output unset fails the check.
        size_t free = 999;
        ASSERT_EQ(FingerStorage::findFreeIndex(c.start, records.data(), records.size(), &free),
                  COSRet::OK);
        EXPECT_EQ(free, c.expected) << "start " << c.start;
        // The value-list form answers the same.
        const std::vector<size_t> values(c.list);
        free = 999;
        ASSERT_EQ(FingerStorage::findFreeIndex(c.start, values.data(), values.size(), &free), COSRet::OK);
        EXPECT_EQ(free, c.expected) << "values, start " << c.start;
    }
}

TEST(FingerStorage, Arguments) {
    size_t free = 0;
    const _COSAPI_FPRecord* none = nullptr;
    // A null output is refused, and so is a null list with a nonzero count. A null list with count
    // 0 is an empty list, giving start.
    EXPECT_EQ(FingerStorage::findFreeIndex(0, none, 0, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FingerStorage::findFreeIndex(0, none, 2, &free), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FingerStorage::findFreeIndex(4, none, 0, &free), COSRet::OK);
    EXPECT_EQ(free, 4u);
    const size_t* noValues = nullptr;
    EXPECT_EQ(FingerStorage::findFreeIndex(0, noValues, 1, &free), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FingerStorage::findFreeIndex(0, noValues, 0, nullptr), COSRet::ARGUMENTBAD);
}

TEST(FingerStorage, RecordFileLayout) {
    const _COSAPI_DevInfo info = deviceInfo(0xA0, 0x11223344);
    _vt_store_data out;
    // 0xCC in every byte shows that conversion writes the whole record, the zero tail included,
    // not only the fields it sets.
    std::memset(static_cast<void*>(&out), 0xCC, sizeof(out));
    // Index 0x1020304 is stored as the four data bytes 01 02 03 04, highest byte first, with type
    // 1 and length 4.
    const _COSAPI_FPRecord slot = indexRecord(0x1020304);
    ASSERT_EQ(FingerStorage::fpRecord2StoreData(&info, "left thumb", &slot, &out), COSRet::OK);
    EXPECT_EQ(bytesOf(out), fileBytes(0x11223344, 0xA0, "left thumb", 1, 4, {0x01, 0x02, 0x03, 0x04}));

    // 30720 bytes is the largest template accepted; one byte more is refused in
    // RecordFileRefusals.
    std::vector<uint8_t> tmpl(30720);
    for (size_t i = 0; i < tmpl.size(); ++i) tmpl[i] = static_cast<uint8_t>(i * 7);
    const _COSAPI_FPRecord full = templateRecord(tmpl);
    // 127 characters fill the 128-byte name field but for its terminator; 128 is refused.
    const std::string longest(127, 'n');
    ASSERT_EQ(FingerStorage::fpRecord2StoreData(&info, longest.c_str(), &full, &out), COSRet::OK);
    EXPECT_EQ(bytesOf(out), fileBytes(0x11223344, 0xA0, longest, 2, 30720, tmpl));
}

TEST(FingerStorage, RecordFileRefusals) {
    const _COSAPI_DevInfo info = deviceInfo(0);
    _vt_store_data out{};
    std::vector<uint8_t> empty;
    std::vector<uint8_t> oversized(30721, 1);
    std::vector<uint8_t> one(1, 1);
    _COSAPI_FPRecord other = indexRecord(1);
    // 3 is neither the index type nor the data type.
    other.type = static_cast<_COSAPI_FPDataType>(3);
    const _COSAPI_FPRecord slot = indexRecord(1);
    const std::string tooLong(128, 'n');
    struct Case {
        const char* what;
        const char* name;
        _COSAPI_FPRecord record;
        COSRet expected;
    };
    const Case cases[] = {
        {"empty template", "a", templateRecord(empty), COSRet::DATA_LEN_ERROR},
        {"template beyond the record", "a", templateRecord(oversized), COSRet::DATA_LEN_ERROR},
        {"name beyond the field", tooLong.c_str(), templateRecord(one), COSRet::DATA_LEN_ERROR},
        {"unknown data type", "a", other, COSRet::NOT_SUPPORTED},
        {"no name", nullptr, slot, COSRet::ARGUMENTBAD},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FingerStorage::fpRecord2StoreData(&info, c.name, &c.record, &out), c.expected) << c.what;
    // A null device info or null output is refused.
    EXPECT_EQ(FingerStorage::fpRecord2StoreData(nullptr, "a", &slot, &out), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FingerStorage::fpRecord2StoreData(&info, "a", &slot, nullptr), COSRet::ARGUMENTBAD);
}

TEST(FingerStorage, SameRecord) {
    std::vector<uint8_t> tmpl{1, 2, 3, 4, 5};
    std::vector<uint8_t> otherBytes{1, 2, 3, 4, 6};
    std::vector<uint8_t> shorter{1, 2, 3, 4};
    const _vt_store_data slot7 = indexStore(7);
    _vt_store_data slot7Long = slot7;
    // Same index bytes, but a length field of 5 instead of 4, so the slot no longer matches.
    slot7Long.length = 5;
    _vt_store_data stored{};
    const _COSAPI_DevInfo info = deviceInfo(0);
    const _COSAPI_FPRecord tmplRecord = templateRecord(tmpl);
    ASSERT_EQ(FingerStorage::fpRecord2StoreData(&info, "t", &tmplRecord, &stored), COSRet::OK);
    _vt_store_data damaged = stored;
    // A length beyond the 30720-byte data field. The record compared against it starts with the
    // same five bytes, yet the result is IN_DATA_INVALID.
    damaged.length = 40000;
    std::vector<uint8_t> huge(40000, 0);
    std::copy(tmpl.begin(), tmpl.end(), huge.begin());

    struct Case {
        const char* what;
        const _vt_store_data* stored;
        _COSAPI_FPRecord record;
        COSRet expected;
    };
    // Each failing case changes one thing from a matching pair: the slot number, the stored
    // length, the kind of record, one template byte, or the template length.
    const Case cases[] = {
        {"same slot", &slot7, indexRecord(7), COSRet::OK},
        {"other slot", &slot7, indexRecord(8), COSRet::IN_DATA_INVALID},
        {"slot with a wrong length", &slot7Long, indexRecord(7), COSRet::IN_DATA_INVALID},
        {"slot against template", &slot7, templateRecord(tmpl), COSRet::IN_DATA_INVALID},
        {"same template", &stored, templateRecord(tmpl), COSRet::OK},
        {"other template", &stored, templateRecord(otherBytes), COSRet::IN_DATA_INVALID},
        {"shorter template", &stored, templateRecord(shorter), COSRet::IN_DATA_INVALID},
        {"damaged length", &damaged, templateRecord(huge), COSRet::IN_DATA_INVALID},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FingerStorage::isSameRecord(c.stored, &c.record, nullptr, nullptr), c.expected) << c.what;

    // A filter that excludes the record has its code returned.
    auto otherModule = [](const _vt_store_data*, void*) { return COSRet::DEV_DATA_NOT_FOUND; };
    const _COSAPI_FPRecord seven = indexRecord(7);
    // slot7 and seven match, so DEV_DATA_NOT_FOUND can only come from the filter, which is
    // returned unchanged.
    EXPECT_EQ(FingerStorage::isSameRecord(&slot7, &seven, otherModule, nullptr), COSRet::DEV_DATA_NOT_FOUND);
    EXPECT_EQ(FingerStorage::isSameRecord(nullptr, &seven, nullptr, nullptr), COSRet::ARGUMENTBAD);
}

TEST(FingerStorage, RecordFileNames) {
    struct Case {
        const char* text;
        COSRet expected;
    };
    // Only non-empty names of decimal digits pass, leading zeros included, so "0123" is accepted;
    // a sign, dot or letter is refused.
    const Case cases[] = {{"0", COSRet::OK},        {"0123", COSRet::OK},          {"", COSRet::IN_DATA_INVALID},
                          {"1a", COSRet::IN_DATA_INVALID}, {".5", COSRet::IN_DATA_INVALID},
                          {"-1", COSRet::IN_DATA_INVALID}, {nullptr, COSRet::ARGUMENTBAD}};
    for (const Case& c : cases)
        EXPECT_EQ(FingerStorage::validateRecordFileName(c.text), c.expected) << (c.text ? c.text : "null");
}

namespace {

// A storage folder of its own for each test.
class RecordFiles : public ::testing::Test {
protected:
    // Ends in '/' because m_root does.
    std::string folder(const std::string& name) const { return m_root + name + "/"; }
    // Writes a file without the code under test.
    void put(const std::string& name, const std::string& file, const _vt_store_data& record) const {
        // Makes the folder itself, since put runs before any FingerStorage call could have made
        // it.
        fs::create_directories(folder(name));
        std::ofstream out(folder(name) + file, std::ios::binary);
        // Raw struct bytes, the same form that bytesOf compares.
        out.write(reinterpret_cast<const char*>(&record), sizeof(record));
    }
    std::set<std::string> entries(const std::string& name) const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(folder(name))) out.insert(e.path().filename().string());
        return out;
    }
    std::vector<uint8_t> contents(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Two passes: the count, then the records. data[3] is the low byte of an index stored highest
    // byte first, so slots up to 255 read back whole.
    std::vector<size_t> slotsRead(const std::string& name) const {
        size_t count = 0;
        EXPECT_EQ(FingerStorage::readFingers(name.c_str(), nullptr, &count), COSRet::OK);
        std::vector<_vt_store_data> records(count);
        EXPECT_EQ(FingerStorage::readFingers(name.c_str(), records.data(), &count), COSRet::OK);
        std::vector<size_t> slots;
        for (size_t i = 0; i < count; ++i) slots.push_back(records[i].data[3]);
        return slots;
    }
    // Keeps the permission, setuid, setgid and sticky bits so they compare with 0600 and 0700.
    static mode_t modeOf(const std::string& path) {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    ScratchStorage m_storage;
    // References into m_storage, which is declared before them and so is built first.
    const std::string& m_scratch = m_storage.scratch();
    const std::string& m_root = m_storage.root();
};

}  // namespace

// Files 0, 1 and 3 and two entries that are not record files: the next
// record goes to 2, reading gives them in number order, renumbering closes
// the gap, and the other entries are left alone throughout.
TEST_F(RecordFiles, StoreReadAndRenumber) {
    put("alice", "0", indexStore(10));
    put("alice", "1", indexStore(11));
    put("alice", "3", indexStore(13));
    // "1a" and ".5" are not valid record file names, and every step below leaves them in place.
    put("alice", "1a", indexStore(90));
    put("alice", ".5", indexStore(91));

    const _vt_store_data twelve = indexStore(12);
    // The lowest free number is 2, the gap between 1 and 3.
    ASSERT_EQ(FingerStorage::storeFinger("alice", &twelve), COSRet::OK);
    EXPECT_EQ(contents(folder("alice") + "2"), bytesOf(twelve));
    // A new record file is readable and writable by its owner only.
    EXPECT_EQ(modeOf(folder("alice") + "2"), 0600u);
    // Reads follow file number order: files 0 to 3 hold slots 10, 11, 12 and 13.
    EXPECT_EQ(slotsRead("alice"), (std::vector<size_t>{10, 11, 12, 13}));

    size_t count = 2;
    std::vector<_vt_store_data> small(2);
    // A buffer of two for four files gives BUFFER_TOO_SMALL and the count needed.
    EXPECT_EQ(FingerStorage::readFingers("alice", small.data(), &count), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 4u);

    fs::remove(folder("alice") + "1");
    // With file 1 gone, files 0, 2 and 3 become 0, 1 and 2 in the same order, so slots read 10,
    // 12, 13.
    ASSERT_EQ(FingerStorage::reorderFinger("alice"), COSRet::OK);
    EXPECT_EQ(entries("alice"), (std::set<std::string>{"0", "1", "2", "1a", ".5"}));
    EXPECT_EQ(slotsRead("alice"), (std::vector<size_t>{10, 12, 13}));
}

// The first record of a name makes the folders, private to their owner; a
// folder that does not exist holds no records.
TEST_F(RecordFiles, FirstRecordMakesPrivateFolders) {
    // A folder that does not exist reads as zero records and renumbers without error.
    EXPECT_EQ(slotsRead("bob"), std::vector<size_t>{});
    EXPECT_EQ(FingerStorage::reorderFinger("bob"), COSRet::OK);
    const _vt_store_data record = indexStore(4);
    ASSERT_EQ(FingerStorage::storeFinger("bob", &record), COSRet::OK);
    EXPECT_EQ(entries("bob"), std::set<std::string>{"0"});
    // Every folder the first store made, from veltrane down to bob's, has mode 0700.
    EXPECT_EQ(modeOf(m_scratch + "/veltrane"), 0700u);
    EXPECT_EQ(modeOf(m_root), 0700u);
    EXPECT_EQ(modeOf(folder("bob")), 0700u);
    // An empty path is accepted without error.
    EXPECT_EQ(FingerStorage::mkdirs(""), COSRet::OK);
}

TEST_F(RecordFiles, DeleteByContentAndRename) {
    const _vt_store_data a = indexStore(1, "index");
    const _vt_store_data b = indexStore(2, "index");
    const _vt_store_data c = indexStore(3, "middle");
    put("carol", "0", a);
    put("carol", "1", b);
    put("carol", "2", a);  // the same bytes twice
    put("carol", "3", c);

    // One record to match, yet both files holding its bytes, 0 and 2, are removed, since files are
    // matched by content.
    ASSERT_EQ(FingerStorage::deleteFingers("carol", &a, 1), COSRet::OK);
    EXPECT_EQ(entries("carol"), (std::set<std::string>{"1", "3"}));
    // A count of 0 is refused; a name with no folder gives FILE_NOT_FOUND.
    EXPECT_EQ(FingerStorage::deleteFingers("carol", &a, 0), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FingerStorage::deleteFingers("nobody", &a, 1), COSRet::FILE_NOT_FOUND);

    // The first file named "index" is renamed; a name above the field's
    // room is cut to 127 characters.
    put("carol", "4", indexStore(5, "index"));
    const std::string longName(200, 'r');
    // With file 0 gone, file 1 is the lowest-numbered file named "index". Only it is renamed, and
    // file 4 keeps its name.
    ASSERT_EQ(FingerStorage::renameFinger("carol", "index", longName.c_str()), COSRet::OK);
    _vt_store_data renamed{};
    ASSERT_EQ(FingerStorage::read_file((folder("carol") + "1").c_str(), &renamed), COSRet::OK);
    EXPECT_EQ(std::string(renamed.name), std::string(127, 'r'));
    _vt_store_data expected = b;
    // Copying the new name into b and comparing whole records shows that renaming changes no byte
    // outside the name field.
    std::memcpy(expected.name, renamed.name, sizeof(expected.name));
    EXPECT_EQ(bytesOf(renamed), bytesOf(expected));
    ASSERT_EQ(FingerStorage::read_file((folder("carol") + "4").c_str(), &renamed), COSRet::OK);
    EXPECT_STREQ(renamed.name, "index");

    // No file with the old name is not an error; an empty old name or a null new name is.
    EXPECT_EQ(FingerStorage::renameFinger("carol", "absent", "x"), COSRet::OK);
    EXPECT_EQ(FingerStorage::renameFinger("carol", "", "x"), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FingerStorage::renameFinger("carol", "index", nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FingerStorage::renameFinger("nobody", "index", "x"), COSRet::FILE_NOT_FOUND);
}

// A name is a folder below the storage folder: one that would lead out of
// it, or name no folder of its own, is refused by every function, and
// nothing is written anywhere.
TEST_F(RecordFiles, NamesThatLeaveTheStoreAreRefused) {
    const _vt_store_data record = indexStore(1);
    // The storage folder exists beforehand, so the emptiness check below shows nothing was made in
    // it.
    fs::create_directories(m_root);
    struct Case {
        const char* name;
        COSRet expected;
    };
    // Each name climbs out, holds a separator, is absolute, contains "..", names the storage
    // folder itself or is empty; null is an argument error instead.
    const Case cases[] = {{"../outside", COSRet::IN_DATA_INVALID}, {"..", COSRet::IN_DATA_INVALID},
                          {"a/b", COSRet::IN_DATA_INVALID},        {"/tmp", COSRet::IN_DATA_INVALID},
                          {"a..b", COSRet::IN_DATA_INVALID},       {".", COSRet::IN_DATA_INVALID},
                          {"", COSRet::IN_DATA_INVALID},           {nullptr, COSRet::ARGUMENTBAD}};
    for (const Case& c : cases) {
        const char* what = c.name ? c.name : "null";
        size_t count = 0;
        EXPECT_EQ(FingerStorage::storeFinger(c.name, &record), c.expected) << what;
        EXPECT_EQ(FingerStorage::readFingers(c.name, nullptr, &count), c.expected) << what;
        EXPECT_EQ(FingerStorage::reorderFinger(c.name), c.expected) << what;
        EXPECT_EQ(FingerStorage::deleteFingers(c.name, &record, 1), c.expected) << what;
        EXPECT_EQ(FingerStorage::renameFinger(c.name, "finger", "x"), c.expected) << what;
    }
    // Nothing was written beside the storage folder either: the scratch folder holds only
    // veltrane.
    EXPECT_TRUE(fs::is_empty(m_root));
    EXPECT_EQ(std::set<std::string>({"veltrane"}), [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(m_scratch)) names.insert(e.path().filename().string());
        return names;
    }());
}

// Removing the store takes every name folder and file, and never follows a
// link: what a link points at survives, and so does the link, which keeps
// its folder (the removal reports that).
TEST_F(RecordFiles, RemovalNeverFollowsLinks) {
    // A folder outside the store that the links point at; it must survive every removal.
    const std::string outside = m_scratch + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/keep") << "keep";

    put("alice", "0", indexStore(1));
    put("alice", "1", indexStore(2));
    fs::create_directories(folder("alice") + "deeper/still");
    std::ofstream(folder("alice") + "deeper/still/file") << "x";
    put("bob", "0", indexStore(3));
    // One link to a folder, and one to a file named like a record file.
    fs::create_symlink(outside, folder("bob") + "link");
    fs::create_symlink(outside + "/keep", folder("bob") + "7");

    // The links stay and bob's folder with them, so the call gives UNKOWN. alice's folder, nested
    // folders included, is gone.
    EXPECT_EQ(FingerStorage::deleteAllFingers(), COSRet::UNKOWN);
    EXPECT_FALSE(fs::exists(folder("alice")));
    EXPECT_EQ(entries("bob"), (std::set<std::string>{"link", "7"}));
    EXPECT_TRUE(fs::exists(outside + "/keep"));

    fs::remove(folder("bob") + "link");
    fs::remove(folder("bob") + "7");
    // With the links gone, everything goes; a second call finds no storage folder.
    EXPECT_EQ(FingerStorage::deleteAllFingers(), COSRet::OK);
    EXPECT_FALSE(fs::exists(m_root));
    EXPECT_EQ(FingerStorage::deleteAllFingers(), COSRet::FILE_NOT_FOUND);

    // A storage folder that is itself a link is not entered.
    fs::create_directory_symlink(outside, m_scratch + "/veltrane/storage");
    // The storage folder is now a link to outside. rmdir does not enter it, reports
    // FILE_NOT_FOUND, and outside/keep survives.
    EXPECT_EQ(FingerStorage::rmdir(m_root.c_str()), COSRet::FILE_NOT_FOUND);
    EXPECT_TRUE(fs::exists(outside + "/keep"));
}

// A record file is replaced whole: a write that the file system cuts short
// leaves the old file as it was and no temporary file behind.
TEST_F(RecordFiles, ShortWriteKeepsTheOldFile) {
    const _vt_store_data old = indexStore(1);
    put("dave", "0", old);
    const std::string path = folder("dave") + "0";
    const _vt_store_data replacement = indexStore(2);

    // Caps this process's file size at 4096 bytes, below the size of one record, so a full write
    // stops partway.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    // With SIGXFSZ ignored, a write over the cap returns an error and does not end the process.
    sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const COSRet code = FingerStorage::write_file(path.c_str(), &replacement);
    // Restored before the checks, so later writes are not capped.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(code, COSRet::DATA_WRITE_ERROR);
    // The old file is intact, and no temporary entry remains beside it.
    EXPECT_EQ(contents(path), bytesOf(old));
    EXPECT_EQ(entries("dave"), std::set<std::string>{"0"});

    ASSERT_EQ(FingerStorage::write_file(path.c_str(), &replacement), COSRet::OK);
    EXPECT_EQ(contents(path), bytesOf(replacement));
    // A missing folder gives FILE_NOT_FOUND for both write and read.
    EXPECT_EQ(FingerStorage::write_file((m_scratch + "/absent/0").c_str(), &replacement), COSRet::FILE_NOT_FOUND);
    _vt_store_data read{};
    EXPECT_EQ(FingerStorage::read_file((m_scratch + "/absent/0").c_str(), &read), COSRet::FILE_NOT_FOUND);

    // A short file reads as its bytes followed by zeros.
    std::ofstream(folder("dave") + "1", std::ios::binary).write("\x07\x00\x00\x00", 4);
    // 0xFF everywhere shows that read_file fills the rest with zeros and does not leave the
    // buffer's old bytes.
    std::memset(static_cast<void*>(&read), 0xFF, sizeof(read));
    ASSERT_EQ(FingerStorage::read_file((folder("dave") + "1").c_str(), &read), COSRet::OK);
    _vt_store_data expected{};
    // The four bytes written, 07 00 00 00, land in format, the first field.
    expected.format = 7;
    EXPECT_EQ(bytesOf(read), bytesOf(expected));
}
