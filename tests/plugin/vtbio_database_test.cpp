// The stored record's bytes, and the database glue run through the service's
// own storage calls against a scratch database, with the module's records
// given as lists built here.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DeviceRecord.h"
#include "FingerDevice.h"
#include "ScratchDatabase.h"
#include "vtbio_database.h"

namespace {

// Exercises the storage glue on two levels. The VtbioStorage tests fix the byte layout of
// _vtbio_finger_storage as vtbio_record_2_storage writes it and vtbio_storage_2_record reads it
// back. The DatabaseTest fixture stores features through the service's bio_sto_ calls in a scratch
// database, each sample being the Base64 text of one storage record. It then calls the _on forms
// with a vtbio_module_view, which supplies the serial, the serial binding, the reconciliation
// switch and the module's record list in place of the device. A sample backs its feature when it
// decodes, its serial matches under binding, and its record is on the module or among the search
// results; reads, info lists, search lists and both reconciliation directions are checked against
// that rule. The last test scans a password file for candidate users.
constexpr int kUser = 424242;  // no account: the service writes no home file for it

// Builds 32 consecutive byte values starting at first, wrapping past 255; serialOf(0x40) runs from
// 0x40 to 0x5F, so different starts give different serials.
std::vector<uint8_t> serialOf(uint8_t first) {
    std::vector<uint8_t> serial(32);
    for (size_t i = 0; i < serial.size(); ++i) serial[i] = static_cast<uint8_t>(first + i);
    return serial;
}

_COSAPI_FPRecord indexRecord(size_t index) {
    _COSAPI_FPRecord r{};
    r.type = COSAPI_FPDATA_INDEX;
    r.index = index;
    return r;
}

// Index records in the order given, standing for the records the module holds.
std::vector<_COSAPI_FPRecord> indexes(std::initializer_list<size_t> values) {
    std::vector<_COSAPI_FPRecord> records;
    for (size_t v : values) records.push_back(indexRecord(v));
    return records;
}

// Encodes the whole struct, trailing zero bytes included, so every encoded record has the same
// length, 41020 characters, whatever it holds; the text is copied up to the encoder's terminator.
std::string encode(const _vtbio_finger_storage& storage) {
    std::vector<char> text(VTBIO_STORAGE_TEXT_BUFFER_SIZE);
    bio_base64_encode(reinterpret_cast<unsigned char*>(const_cast<_vtbio_finger_storage*>(&storage)),
                      text.data(), sizeof(storage));
    return text.data();
}

// Lets a unique_ptr own a feature chain; the service call frees the head and every linked entry.
struct FeatureListFree {
    void operator()(feature_info* list) const { bio_sto_free_feature_info_list(list); }
};
using FeatureList = std::unique_ptr<feature_info, FeatureListFree>;

struct FPListFree {
    size_t count = 0;
    void operator()(_COSAPI_FPRecord* list) const { FingerDevice::freeFPList(list, count); }
};

// The device record's connection is not connected: its serial is all zeros.
class DatabaseTest : public ::testing::Test {
protected:
    // m_dev is taken from m_record, which is declared before it; m_zeroSerial is the serial given
    // to stored features and to views by default.
    DatabaseTest() : m_dev(m_record.get()) { m_zeroSerial.assign(32, 0); }

    // Stores a feature whose samples name the given records on a module of
    // the given serial, through the service's own calls.
    void store(int uid, int index, const char* name, const std::vector<uint8_t>& serial,
               const std::vector<_COSAPI_FPRecord>& records) {
        // Samples are numbered from 1 in record order and appended through a pointer to the last
        // next field, so the chain keeps the order of the records.
        feature_info* f = bio_sto_new_feature_info(uid, BioT_FingerPrint, m_name, index,
                                                   const_cast<char*>(name));
        feature_sample** tail = &f->sample;
        int no = 1;
        for (const _COSAPI_FPRecord& r : records) {
            _vtbio_finger_storage storage;
            ASSERT_EQ(vtbio_record_2_storage(serial.data(), 0, &r, &storage), COSRet::OK);
            std::string text = encode(storage);
            *tail = bio_sto_new_feature_sample(no++, &text[0]);
            tail = &(*tail)->next;
        }
        // storeRaw writes the feature and then frees it, so store hands it over.
        storeRaw(f);
    }
    // Takes ownership of f: it is freed after the write, whatever the write returns.
    void storeRaw(feature_info* f) {
        sqlite3* db = bio_sto_connect_db();
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(bio_sto_set_feature_info(db, f), 0);
        bio_sto_disconnect_db(db);
        bio_sto_free_feature_info_list(f);
    }
    void storeIndex(int uid, int index, size_t slot, const std::vector<uint8_t>& serial) {
        // Each feature is named "finger" plus its index, so index 1 gives "finger1", the name the
        // info-list tests compare with.
        store(uid, index, ("finger" + std::to_string(index)).c_str(), serial, {indexRecord(slot)});
    }

    // A uid of -1 and the range 0 to -1 select every user and every index, as the key lists below
    // show; a last index of -1 sets no upper bound.
    FeatureList all(int uid = -1) {
        sqlite3* db = bio_sto_connect_db();
        FeatureList list(bio_sto_get_feature_info(db, uid, BioT_FingerPrint, m_name, 0, -1));
        bio_sto_disconnect_db(db);
        return list;
    }
    std::vector<std::pair<int, int>> keys(int uid = -1) {
        std::vector<std::pair<int, int>> out;
        FeatureList list = all(uid);
        for (const feature_info* f = list.get(); f; f = f->next) out.emplace_back(f->uid, f->index);
        return out;
    }

    // The view borrows the records vector's storage, so the vector must outlive every call made
    // with it; syncDeviceRecords is on by default, and the serial defaults to m_zeroSerial.
    vtbio_module_view view(const std::vector<_COSAPI_FPRecord>& records, int32_t snBinding = 1,
                           const std::vector<uint8_t>* serial = nullptr) const {
        vtbio_module_view v;
        v.serial = serial ? serial->data() : m_zeroSerial.data();
        v.snBinding = snBinding;
        v.syncDeviceRecords = 1;
        v.records = records.data();
        v.count = records.size();
        return v;
    }

    // The slots vtbio_db_read_range_on returns.
    std::vector<size_t> readSlots(const vtbio_module_view& v, int uid, int first, int last,
                                  COSRet* code = nullptr) {
        _COSAPI_FPRecord* list = nullptr;
        size_t count = 0;
        COSRet result = vtbio_db_read_range_on(m_dev, v, uid, first, last, &list, &count);
        if (code) *code = result;
        std::vector<size_t> slots;
        // Stops at a null list, since failed and count-only calls return none.
        for (size_t i = 0; i < count && list; ++i) slots.push_back(list[i].index);
        FingerDevice::freeFPList(list, count);
        return slots;
    }

    vttest::ScratchDatabase m_database;
    vttest::DeviceRecord m_record;
    bio_dev* const m_dev;
    // Driver name given to every stored feature; it is read back as the feature's driver, and all
    // fetches only features stored under it.
    char m_name[6] = "vt209";
    std::vector<uint8_t> m_zeroSerial;
};

}  // namespace

TEST(VtbioStorage, IndexRecordBytes) {
    const std::vector<uint8_t> serial = serialOf(0xA0);
    _COSAPI_FPRecord slot = indexRecord(5);
    _vtbio_finger_storage storage;
    // Filling the struct with 0xEE first means every byte checked below, zeros included, was
    // written by the call.
    std::memset(static_cast<void*>(&storage), 0xEE, sizeof(storage));
    ASSERT_EQ(vtbio_record_2_storage(serial.data(), 0, &slot, &storage), COSRet::OK);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&storage);
    // Layout: bytes 0 to 7 are a head whose byte 0 is 1 and byte 4 the second argument; 8 to 39
    // the serial; 40 the data type (1 for an index); 41 to 44 the length 4, least significant byte
    // first; 45 to 48 the index, most significant byte first; then zeros.
    const uint8_t head[] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof(head)), 0);
    EXPECT_EQ(std::memcmp(bytes + 8, serial.data(), 32), 0);
    EXPECT_EQ(bytes[40], 1);
    const uint8_t length[] = {0x04, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(bytes + 41, length, 4), 0);
    // Worked: index 5 is stored as 00 00 00 05.
    const uint8_t index[] = {0x00, 0x00, 0x00, 0x05};
    EXPECT_EQ(std::memcmp(bytes + 45, index, 4), 0);
    for (size_t i = 49; i < sizeof(storage); ++i) ASSERT_EQ(bytes[i], 0) << i;
    // Any record encodes to 41020 characters, since the whole struct is encoded.
    EXPECT_EQ(encode(storage).size(), 41020u);

    // A slot index above 16 bits keeps its most significant byte first.
    slot.index = 0x01020304;
    ASSERT_EQ(vtbio_record_2_storage(serial.data(), 7, &slot, &storage), COSRet::OK);
    const uint8_t wide[] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(std::memcmp(bytes + 45, wide, 4), 0);
    // The second argument, 7, lands in byte 4 of the head.
    EXPECT_EQ(bytes[4], 7);
}

TEST(VtbioStorage, TemplateRecordBytesAndLimit) {
    const std::vector<uint8_t> serial = serialOf(1);
    // One byte more than the storage can hold, so record.data can point at a too-large template
    // without reading past its buffer.
    std::vector<uint8_t> bytes(VTBIO_STORAGE_DATA_SIZE + 1);
    // A varying pattern shows up any shifted or truncated copy.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    _COSAPI_FPRecord record{};
    record.type = COSAPI_FPDATA_DATA;
    record.data = bytes.data();
    auto storage = std::make_unique<_vtbio_finger_storage>();

    record.size = 3;
    ASSERT_EQ(vtbio_record_2_storage(serial.data(), 0, &record, storage.get()), COSRet::OK);
    // A template record has data type 2, and its length counts the template bytes.
    EXPECT_EQ(storage->dataType, 2);
    EXPECT_EQ(static_cast<uint32_t>(storage->length), 3u);
    EXPECT_EQ(std::memcmp(storage->data, bytes.data(), 3), 0);
    EXPECT_EQ(storage->data[3], 0);

    // Exactly VTBIO_STORAGE_DATA_SIZE bytes still fit.
    record.size = VTBIO_STORAGE_DATA_SIZE;
    ASSERT_EQ(vtbio_record_2_storage(serial.data(), 0, &record, storage.get()), COSRet::OK);
    EXPECT_EQ(std::memcmp(storage->data, bytes.data(), VTBIO_STORAGE_DATA_SIZE), 0);

    // A template the record cannot hold is refused rather than cut short.
    record.size = VTBIO_STORAGE_DATA_SIZE + 1;
    EXPECT_EQ(vtbio_record_2_storage(serial.data(), 0, &record, storage.get()),
              COSRet::IN_DATA_INVALID);
    // A null serial is refused as a bad argument even with an oversized record, so arguments are
    // checked before the size.
    EXPECT_EQ(vtbio_record_2_storage(nullptr, 0, &record, storage.get()), COSRet::ARGUMENTBAD);
    EXPECT_EQ(vtbio_record_2_storage(serial.data(), 0, nullptr, storage.get()), COSRet::ARGUMENTBAD);
}

TEST(VtbioStorage, RecordsBuiltFromStoredBytes) {
    auto storage = std::make_unique<_vtbio_finger_storage>();
    struct Case {
        uint8_t type;
        uint32_t length;
        COSRet expected;
        _COSAPI_FPDataType built;
    };
    // Type 1 builds an index record and needs at least four bytes. Every other type, 0 included,
    // builds a template of length bytes, accepted up to 30720 and refused above; a failure builds
    // nothing.
    const Case cases[] = {
        {1, 4, COSRet::OK, COSAPI_FPDATA_INDEX},
        {1, 30720, COSRet::OK, COSAPI_FPDATA_INDEX},
        {1, 3, COSRet::IN_DATA_INVALID, COSAPI_FPDATA_EMPTY},
        {2, 3, COSRet::OK, COSAPI_FPDATA_DATA},
        {0, 2, COSRet::OK, COSAPI_FPDATA_DATA},  // any other type holds template bytes
        {2, 30720, COSRet::OK, COSAPI_FPDATA_DATA},
        {2, 30721, COSRet::IN_DATA_INVALID, COSAPI_FPDATA_EMPTY},
        {2, 0xFFFFFFFFu, COSRet::IN_DATA_INVALID, COSAPI_FPDATA_EMPTY},
    };
    for (const Case& c : cases) {
        std::memset(static_cast<void*>(storage.get()), 0, sizeof(*storage));
        storage->dataType = c.type;
        storage->length = c.length;
        // Only bytes 2 and 3 are set, so an index record reads 00 00 01 02 with the most
        // significant byte first, which is 258.
        storage->data[2] = 0x01;
        storage->data[3] = 0x02;
        _COSAPI_FPRecord* record = nullptr;
        ASSERT_EQ(vtbio_storage_2_record(storage.get(), &record), c.expected)
            << int(c.type) << "/" << c.length;
        if (c.expected != COSRet::OK) continue;
        EXPECT_EQ(record->type, c.built);
        if (c.built == COSAPI_FPDATA_INDEX) {
            EXPECT_EQ(record->index, 258u);
        } else {
            // A template keeps the stored length as its size.
            EXPECT_EQ(record->size, c.length);
        }
        FingerDevice::freeFPRecord(record);
    }
}

TEST_F(DatabaseTest, WrittenFeatureReadsBackThroughTheService) {
    _COSAPI_FPRecord slot = indexRecord(5);
    char name[] = "right thumb";
    // One write makes one row with one sample, numbered 1, of the full encoded length, under
    // driver vt209.
    ASSERT_EQ(vtbio_db_write(m_dev, kUser, 3, name, &slot), COSRet::OK);
    EXPECT_EQ(m_database.featureRowCount(), 1);

    FeatureList list = all(kUser);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->uid, kUser);
    EXPECT_EQ(list->index, 3);
    EXPECT_STREQ(list->index_name, "right thumb");
    EXPECT_STREQ(list->driver, "vt209");
    ASSERT_NE(list->sample, nullptr);
    EXPECT_EQ(list->sample->no, 1);
    EXPECT_EQ(std::strlen(list->sample->data), 41020u);
    EXPECT_EQ(list->sample->next, nullptr);

    const std::vector<_COSAPI_FPRecord> module = indexes({2, 5});
    // The module holds slots 2 and 5; only 5 backs this user's feature.
    EXPECT_EQ(readSlots(view(module), kUser, 0, -1), std::vector<size_t>{5});
    // Preset to 99, so the result shows the count was written; a null list asks for the count
    // alone, here for index 3 only.
    size_t count = 99;
    ASSERT_EQ(vtbio_db_read_range_on(m_dev, view(module), kUser, 3, 3, nullptr, &count),
              COSRet::OK);
    EXPECT_EQ(count, 1u);
}

TEST_F(DatabaseTest, TemplateFeatureRoundTrip) {
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
    _COSAPI_FPRecord record{};
    record.type = COSAPI_FPDATA_DATA;
    record.data = bytes.data();
    record.size = bytes.size();
    char name[] = "t";
    // A template record is stored by its bytes, not by a slot.
    ASSERT_EQ(vtbio_db_write(m_dev, kUser, 0, name, &record), COSRet::OK);

    std::vector<_COSAPI_FPRecord> module{record};
    _COSAPI_FPRecord* list = nullptr;
    size_t count = 0;
    ASSERT_EQ(vtbio_db_read_range_on(m_dev, view(module), kUser, 0, 0, &list, &count),
              COSRet::OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(list[0].type, COSAPI_FPDATA_DATA);
    ASSERT_EQ(list[0].size, bytes.size());
    EXPECT_NE(list[0].data, bytes.data());  // a copy of its own
    EXPECT_EQ(std::memcmp(list[0].data, bytes.data(), bytes.size()), 0);
    FingerDevice::freeFPList(list, count);

    // One changed byte on the module no longer backs it.
    std::vector<uint8_t> other = bytes;
    other[999] ^= 1;
    module[0].data = other.data();
    COSRet code = COSRet::OK;
    EXPECT_TRUE(readSlots(view(module), kUser, 0, 0, &code).empty());
    EXPECT_EQ(code, COSRet::DEV_DATA_NOT_FOUND);
}

TEST_F(DatabaseTest, WriteArguments) {
    _COSAPI_FPRecord slot = indexRecord(1);
    char name[] = "n";
    // A null device, name or record is each refused, and so is a device record without a
    // connection; none of them writes a row.
    EXPECT_EQ(vtbio_db_write(nullptr, kUser, 0, name, &slot), COSRet::ARGUMENTBAD);
    EXPECT_EQ(vtbio_db_write(m_dev, kUser, 0, nullptr, &slot), COSRet::ARGUMENTBAD);
    EXPECT_EQ(vtbio_db_write(m_dev, kUser, 0, name, nullptr), COSRet::ARGUMENTBAD);
    m_record.dropConnection();
    EXPECT_EQ(vtbio_db_write(m_dev, kUser, 0, name, &slot), COSRet::ARGUMENTBAD);
    EXPECT_EQ(m_database.featureRowCount(), 0);
}

// A store the database refuses is a failure, never a success.
TEST_F(DatabaseTest, RefusedStoreIsReported) {
    _COSAPI_FPRecord slot = indexRecord(1);
    char name[] = "n";
    // Refused writes and refused connections both give DEV_STORAGE_ERROR; each refusal is switched
    // off before the next, so each case tests one failure.
    m_database.refuseWrites(true);
    EXPECT_EQ(vtbio_db_write(m_dev, kUser, 0, name, &slot), COSRet::DEV_STORAGE_ERROR);
    m_database.refuseWrites(false);
    m_database.refuseConnections(true);
    EXPECT_EQ(vtbio_db_write(m_dev, kUser, 0, name, &slot), COSRet::DEV_STORAGE_ERROR);
    m_database.refuseConnections(false);
    EXPECT_EQ(m_database.featureRowCount(), 0);
}

TEST_F(DatabaseTest, ReadRangeSelectsTheUsersBackedFeatures) {
    // Slots 10, 11 and 12 back kUser's indexes 0, 1 and 2, and slot 13 backs the next user's index
    // 0; the module lacks 12.
    storeIndex(kUser, 0, 10, m_zeroSerial);
    storeIndex(kUser, 1, 11, m_zeroSerial);
    storeIndex(kUser, 2, 12, m_zeroSerial);  // its slot was emptied on the module
    storeIndex(kUser + 1, 0, 13, m_zeroSerial);
    const std::vector<_COSAPI_FPRecord> module = indexes({10, 11, 13});

    // Worked: the range 0 to -1 gives slots 10 and 11, and the range 1 to 2 gives only 11, since
    // index 2's slot 12 is gone; the other user sees only 13.
    EXPECT_EQ(readSlots(view(module), kUser, 0, -1), (std::vector<size_t>{10, 11}));
    EXPECT_EQ(readSlots(view(module), kUser, 1, 2), (std::vector<size_t>{11}));
    EXPECT_EQ(readSlots(view(module), kUser + 1, 0, -1), (std::vector<size_t>{13}));

    COSRet code = COSRet::OK;
    // A range whose only feature is unbacked reports DEV_DATA_NOT_FOUND with nothing listed, as
    // does a user with no features at all.
    EXPECT_TRUE(readSlots(view(module), kUser, 2, 2, &code).empty());
    EXPECT_EQ(code, COSRet::DEV_DATA_NOT_FOUND);
    // A user without features.
    EXPECT_TRUE(readSlots(view(module), kUser + 2, 0, -1, &code).empty());
    EXPECT_EQ(code, COSRet::DEV_DATA_NOT_FOUND);
    size_t count = 99;
    // Asking for the count alone, the same featureless user gives OK with zero, unlike the list
    // form.
    EXPECT_EQ(vtbio_db_read_range_on(m_dev, view(module), kUser + 2, 0, -1, nullptr, &count),
              COSRet::OK);
    EXPECT_EQ(count, 0u);
    // With both list and count null there is nothing to return, so the call is refused.
    EXPECT_EQ(vtbio_db_read_range_on(m_dev, view(module), kUser, 0, -1, nullptr, nullptr),
              COSRet::ARGUMENTBAD);
    // Without a connection the public form refuses.
    m_record.dropConnection();
    EXPECT_EQ(vtbio_db_read_range(m_dev, kUser, 0, -1, nullptr, &count), COSRet::ARGUMENTBAD);
}

TEST_F(DatabaseTest, SerialBinding) {
    const std::vector<uint8_t> other = serialOf(0x40);
    // Index 0 is stored under the zero serial, and index 1 under serialOf(0x40).
    storeIndex(kUser, 0, 10, m_zeroSerial);
    storeIndex(kUser, 1, 11, other);  // enrolled on another module
    const std::vector<_COSAPI_FPRecord> module = indexes({10, 11});

    // With binding on, only the feature with the view's serial counts; with binding off the serial
    // is ignored and both count.
    EXPECT_EQ(readSlots(view(module, 1), kUser, 0, -1), (std::vector<size_t>{10}));
    EXPECT_EQ(readSlots(view(module, 0), kUser, 0, -1), (std::vector<size_t>{10, 11}));
    // Seen from the other module, the first finger is the foreign one.
    EXPECT_EQ(readSlots(view(module, 1, &other), kUser, 0, -1), (std::vector<size_t>{11}));

    feature_info* out = nullptr;
    ASSERT_EQ(vtbio_db_read_infolist_on(m_dev, view(module, 1), kUser, 0, -1, &out), COSRet::OK);
    FeatureList list(out);
    ASSERT_TRUE(list && list->next);
    EXPECT_STREQ(list->index_name, "finger0");
    // Under binding, the foreign feature is listed with the invalid-finger suffix rather than left
    // out; without binding it is listed plainly.
    EXPECT_STREQ(list->next->index_name, "finger1_无效指纹");

    ASSERT_EQ(vtbio_db_read_infolist_on(m_dev, view(module, 0), kUser, 0, -1, &out), COSRet::OK);
    list.reset(out);
    EXPECT_STREQ(list->next->index_name, "finger1");

    // Reconciliation deletes exactly the features the info list marks: none with binding off, and
    // index 1 with it on.
    ASSERT_EQ(vtbio_sync_invalid_db_on(m_dev, view(module, 0)), COSRet::OK);
    EXPECT_EQ(keys().size(), 2u);
    ASSERT_EQ(vtbio_sync_invalid_db_on(m_dev, view(module, 1)), COSRet::OK);
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{kUser, 0}}));
}

TEST_F(DatabaseTest, InfoListMarksWhatTheModuleNoLongerHolds) {
    // Slots 10 and 11 back indexes 0 and 1, "bare" at index 2 has one empty sample, and the module
    // holds only 11.
    storeIndex(kUser, 0, 10, m_zeroSerial);
    storeIndex(kUser, 1, 11, m_zeroSerial);
    feature_info* bare = bio_sto_new_feature_info(kUser, BioT_FingerPrint, m_name, 2,
                                                  const_cast<char*>("bare"));
    bare->sample = bio_sto_new_feature_sample(1, const_cast<char*>(""));
    storeRaw(bare);
    const std::vector<_COSAPI_FPRecord> module = indexes({11});

    feature_info* out = nullptr;
    // The list keeps every feature, in index order, and marks each unbacked one by appending the
    // suffix to its name.
    ASSERT_EQ(vtbio_db_read_infolist_on(m_dev, view(module), kUser, 0, -1, &out), COSRet::OK);
    FeatureList list(out);
    std::vector<std::string> names;
    for (const feature_info* f = list.get(); f; f = f->next) names.push_back(f->index_name);
    // An empty sample decodes to a template record of no bytes, which no
    // index record matches.
    EXPECT_EQ(names, (std::vector<std::string>{"finger0_无效指纹", "finger1", "bare_无效指纹"}));

    // Nothing to list: a null list and success.
    out = reinterpret_cast<feature_info*>(1);
    // A user with nothing stored gets a null list and OK, overwriting the preset pointer.
    ASSERT_EQ(vtbio_db_read_infolist_on(m_dev, view(module), kUser + 5, 0, -1, &out),
              COSRet::OK);
    EXPECT_EQ(out, nullptr);
}

// A sample that names an index in fewer than four bytes backs nothing: the
// reads skip it (one damaged row must not fail them for everyone), the list
// marks its feature, the reconciliation counts it as unbacked.
TEST_F(DatabaseTest, UndecodableSample) {
    // Index 0 is a good feature backed by slot 10.
    storeIndex(kUser, 0, 10, m_zeroSerial);
    _vtbio_finger_storage storage{};
    const _COSAPI_FPRecord slot = indexRecord(10);
    ASSERT_EQ(vtbio_record_2_storage(m_zeroSerial.data(), 0, &slot, &storage), COSRet::OK);
    // The index record's length is cut to 3 after it was built, so the sample decodes but names an
    // index in too few bytes.
    storage.length = 3;
    std::string text = encode(storage);
    feature_info* f = bio_sto_new_feature_info(kUser, BioT_FingerPrint, m_name, 1,
                                               const_cast<char*>("short"));
    f->sample = bio_sto_new_feature_sample(1, &text[0]);
    storeRaw(f);
    const std::vector<_COSAPI_FPRecord> module = indexes({10});

    // The damaged record backs nothing; the good one is read as before.
    COSRet code = COSRet::IN_DATA_INVALID;
    EXPECT_EQ(readSlots(view(module), kUser, 0, -1, &code), std::vector<size_t>{10});
    EXPECT_EQ(code, COSRet::OK);
    feature_info* out = nullptr;
    ASSERT_EQ(vtbio_db_read_infolist_on(m_dev, view(module), kUser, 0, -1, &out), COSRet::OK);
    std::vector<std::string> names;
    for (const feature_info* f = out; f; f = f->next) names.push_back(f->index_name);
    bio_sto_free_feature_info_list(out);
    EXPECT_EQ(names, (std::vector<std::string>{"finger0", "short" VTBIO_INVALID_FINGER_SUFFIX}));
    // Reconciliation removes index 1, the damaged feature, and keeps index 0.
    ASSERT_EQ(vtbio_sync_invalid_db_on(m_dev, view(module)), COSRet::OK);
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{kUser, 0}}));
}

// Sample text that is not whole groups of the Base64 alphabet does not
// decode and does not count: the reads skip it (a good sample of the same
// feature still counts), the list marks a feature that has nothing else, and
// the reconciliation removes it. Under the address sanitizer a short text
// such as "V" showed the decoder writing past a buffer sized by the text.
TEST_F(DatabaseTest, SamplesThatAreNoBase64DoNotCount) {
    _vtbio_finger_storage storage{};
    const _COSAPI_FPRecord slot = indexRecord(10);
    ASSERT_EQ(vtbio_record_2_storage(m_zeroSerial.data(), 0, &slot, &storage), COSRet::OK);
    const std::string good = encode(storage);
    // Each text departs from a well-formed stored record in one way; the last is 41022 characters
    // long, not a multiple of four.
    const std::string texts[] = {
        "V",                                   // one character
        "VGhpcw",                              // a group cut short
        good.substr(0, good.size() - 1),       // the stored record, one character short
        "VGhp*w==",                            // outside the alphabet
        "VGhp\ncw==",                          // a line break
        "=VGhpcw=",                            // padding in front
        "VG==VGhp",                            // padding inside
        "VGhpc===",                            // three padding characters
        std::string(41021, '/') + "V",        // long, not whole groups
    };
    const std::vector<_COSAPI_FPRecord> module = indexes({10});
    for (const std::string& bad : texts) {
        SCOPED_TRACE(bad.substr(0, 16));
        sqlite3* db = bio_sto_connect_db();
        ASSERT_NE(db, nullptr);
        // Every pass clears the user's features first, so each bad text is judged alone.
        bio_sto_clean_feature_info(db, kUser, BioT_FingerPrint, m_name, 0, -1);
        bio_sto_disconnect_db(db);
        // samples is taken by value, so &text[0] gives the writable char* the service call takes;
        // storeRaw frees the feature.
        auto storeTexts = [&](int index, std::vector<std::string> samples) {
            feature_info* f = bio_sto_new_feature_info(kUser, BioT_FingerPrint, m_name, index,
                                                       const_cast<char*>("finger"));
            feature_sample** tail = &f->sample;
            int no = 1;
            for (std::string& text : samples) {
                *tail = bio_sto_new_feature_sample(no++, &text[0]);
                tail = &(*tail)->next;
            }
            storeRaw(f);
        };
        // Index 0 holds only the bad text; index 1 holds the bad text followed by a good sample
        // backed by slot 10.
        storeTexts(0, {bad});
        storeTexts(1, {bad, good});

        COSRet code = COSRet::UNKOWN;
        // Index 0 alone backs nothing, so the read finds nothing; over all indexes, the good
        // sample of index 1 gives slot 10.
        EXPECT_EQ(readSlots(view(module), kUser, 0, 0, &code), std::vector<size_t>{});
        EXPECT_EQ(code, COSRet::DEV_DATA_NOT_FOUND);
        EXPECT_EQ(readSlots(view(module), kUser, 0, -1, &code), std::vector<size_t>{10});
        EXPECT_EQ(code, COSRet::OK);

        feature_info* out = nullptr;
        ASSERT_EQ(vtbio_db_read_infolist_on(m_dev, view(module), kUser, 0, -1, &out), COSRet::OK);
        FeatureList list(out);
        ASSERT_NE(out, nullptr);
        // The first listed entry is index 0, marked because it has no good sample.
        EXPECT_STREQ(out->index_name, "finger" VTBIO_INVALID_FINGER_SUFFIX);

        ASSERT_EQ(vtbio_sync_invalid_db_on(m_dev, view(module)), COSRet::OK);
        // Only index 1 survives reconciliation, kept by its good sample.
        EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{kUser, 1}}));
    }
}

TEST_F(DatabaseTest, TwoBackedSamplesCountTwice) {
    // One feature with two backed samples gives one slot per sample, 10 and 11, not one per
    // feature.
    store(kUser, 0, "two", m_zeroSerial, {indexRecord(10), indexRecord(11)});
    const std::vector<_COSAPI_FPRecord> module = indexes({10, 11});
    EXPECT_EQ(readSlots(view(module), kUser, 0, -1), (std::vector<size_t>{10, 11}));
}

TEST_F(DatabaseTest, SearchListKeepsTheMatchedFeatures) {
    storeIndex(kUser, 0, 10, m_zeroSerial);
    storeIndex(kUser, 1, 11, m_zeroSerial);
    storeIndex(kUser, 2, 12, m_zeroSerial);
    // Index 3 uses slot 11 too, but under serialOf(9), so with binding on the result naming slot
    // 11 does not back it.
    storeIndex(kUser, 3, 11, serialOf(9));  // the same slot on another module
    _COSAPI_VerifyFPResult results[2] = {};
    results[0].record = indexRecord(12);
    results[1].record = indexRecord(11);
    // The module list is empty: the search list is matched against the results, not the module.
    const std::vector<_COSAPI_FPRecord> none;

    feature_info* out = nullptr;
    ASSERT_EQ(vtbio_db_read_infolist_from_verify_result_on(m_dev, view(none), kUser, 0, -1,
                                                           results, 2, &out),
              COSRet::OK);
    FeatureList list(out);
    std::vector<int> kept;
    for (const feature_info* f = list.get(); f; f = f->next) kept.push_back(f->index);
    // Entries come in index order, 1 then 2, although the results name slot 12 first.
    EXPECT_EQ(kept, (std::vector<int>{1, 2}));

    ASSERT_EQ(vtbio_db_read_infolist_from_verify_result_on(m_dev, view(none, 0), kUser, 0, -1,
                                                           results, 2, &out),
              COSRet::OK);
    list.reset(out);
    kept.clear();
    for (const feature_info* f = list.get(); f; f = f->next) kept.push_back(f->index);
    // With binding off, index 3's foreign serial no longer matters, and it joins the list.
    EXPECT_EQ(kept, (std::vector<int>{1, 2, 3}));

    ASSERT_EQ(vtbio_db_read_infolist_from_verify_result_on(m_dev, view(none), kUser, 0, -1,
                                                           results, 0, &out),
              COSRet::OK);
    // Zero results give OK and a null list; a null results array with a count is refused.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(vtbio_db_read_infolist_from_verify_result_on(m_dev, view(none), kUser, 0, -1,
                                                           nullptr, 1, &out),
              COSRet::ARGUMENTBAD);
}

TEST_F(DatabaseTest, DeleteRange) {
    for (int i = 0; i < 4; ++i) storeIndex(kUser, i, 10 + i, m_zeroSerial);
    storeIndex(kUser + 1, 1, 20, m_zeroSerial);
    // Deletes kUser's indexes 1 and 2 only; the other user's index 1 stays.
    EXPECT_EQ(vtbio_db_delete_range(m_dev, kUser, 1, 2), COSRet::OK);
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{kUser, 0}, {kUser, 3}, {kUser + 1, 1}}));
    EXPECT_EQ(vtbio_db_delete_range(m_dev, kUser, 7, 9), COSRet::OK);  // nothing matched
    // The range 0 to -1 removes all of kUser's remaining features and none of the other user's.
    EXPECT_EQ(vtbio_db_delete_range(m_dev, kUser, 0, -1), COSRet::OK);
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{kUser + 1, 1}}));
}

// The service's storage calls keep a UUID file in the home of the user whose
// features they touch (root's here): a test's calls keep it in the scratch
// home, never in the machine's.
TEST_F(DatabaseTest, UserFilesStayInTheScratchHome) {
    // Storing for uid 0 makes the service create root's UUID file, so this test can see where it
    // lands.
    storeIndex(0, 0, 10, m_zeroSerial);
    EXPECT_EQ(keys(0), (std::vector<std::pair<int, int>>{{0, 0}}));

    const std::string home = m_database.homes() + "/0";
    struct stat st{};
    EXPECT_EQ(stat((home + "/.biometric_auth/UUID").c_str(), &st), 0);
    const struct passwd* root = getpwuid(0);  // as the service library asks
    ASSERT_NE(root, nullptr);
    // The lookup for root answers with the scratch home, so the file found there is the one the
    // service made.
    EXPECT_EQ(std::string(root->pw_dir), home);
    EXPECT_EQ(getpwuid(kUser), nullptr);  // no account, no home
}

// Reconciliation takes its users from the service's own list: accounts below
// 1000, the nobody account and users the password file does not know keep
// their fingers like everyone else.
TEST_F(DatabaseTest, ReconciliationCoversEveryUserOfTheDatabase) {
    // The uids 0, 500, 65534 and one with no account each get a backed index 0 on slots 10 to 13
    // and an unbacked index 1 on slots 50 to 53.
    const int users[] = {0, 500, 65534, kUser};
    for (int i = 0; i < 4; ++i) {
        storeIndex(users[i], 0, 10 + i, m_zeroSerial);  // backed
        storeIndex(users[i], 1, 50 + i, m_zeroSerial);  // slot emptied
    }
    // Slot 30 backs no stored feature.
    const std::vector<_COSAPI_FPRecord> module = indexes({10, 11, 12, 13, 30});

    ASSERT_EQ(vtbio_sync_invalid_db_on(m_dev, view(module)), COSRet::OK);
    // Each user keeps index 0 and loses index 1, whatever the uid.
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{0, 0}, {500, 0}, {65534, 0}, {kUser, 0}}));

    std::vector<size_t> deleted;
    ASSERT_EQ(vtbio_sync_invalid_device_record_on(m_dev, view(module),
                                                  [&](const _COSAPI_FPRecord& r) {
                                                      deleted.push_back(r.index);
                                                      return COSRet::OK;
                                                  }),
              COSRet::OK);
    // Only slot 30 reaches the deleter, since slots 10 to 13 all back a feature.
    EXPECT_EQ(deleted, std::vector<size_t>{30});
}

TEST_F(DatabaseTest, DeviceRecordsOfOtherSoftware) {
    storeIndex(kUser, 0, 10, m_zeroSerial);
    storeIndex(kUser, 1, 12, serialOf(3));  // another module's finger keeps nothing here
    // The module holds 10, 11 and 12; 11 backs nothing, and 12 is named only by a feature stored
    // under another serial.
    const std::vector<_COSAPI_FPRecord> module = indexes({10, 11, 12});
    std::vector<size_t> deleted;
    auto remember = [&](const _COSAPI_FPRecord& r) {
        deleted.push_back(r.index);
        return COSRet::OK;
    };
    ASSERT_EQ(vtbio_sync_invalid_device_record_on(m_dev, view(module), remember), COSRet::OK);
    // With binding on, slot 12's feature does not count, so both 11 and 12 are handed to the
    // deleter, in module order.
    EXPECT_EQ(deleted, (std::vector<size_t>{11, 12}));

    deleted.clear();
    ASSERT_EQ(vtbio_sync_invalid_device_record_on(m_dev, view(module, 0), remember),
              COSRet::OK);
    // With binding off, slot 12 is backed and only 11 goes.
    EXPECT_EQ(deleted, std::vector<size_t>{11});

    // Switched off, both directions leave everything alone.
    deleted.clear();
    vtbio_module_view off = view(module);
    off.syncDeviceRecords = 0;
    ASSERT_EQ(vtbio_sync_invalid_device_record_on(m_dev, off, remember), COSRet::OK);
    // This call runs with the switch on and an empty module, so both stored features are unbacked
    // and deleted, as the empty key list shows.
    ASSERT_EQ(vtbio_sync_invalid_db_on(m_dev, view({}, 1)), COSRet::OK);
    EXPECT_TRUE(keys().empty());
    storeIndex(kUser, 0, 10, m_zeroSerial);
    const std::vector<_COSAPI_FPRecord> emptyModule;
    vtbio_module_view offEmpty = view(emptyModule);
    offEmpty.syncDeviceRecords = 0;
    // With the switch off, the same empty module deletes nothing: the one feature stored again
    // survives.
    ASSERT_EQ(vtbio_sync_invalid_db_on(m_dev, offEmpty), COSRet::OK);
    EXPECT_EQ(keys().size(), 1u);
    EXPECT_TRUE(deleted.empty());
}

TEST_F(DatabaseTest, DeviceRecordDeletionFailureStopsTheStep) {
    const std::vector<_COSAPI_FPRecord> module = indexes({1, 2, 3});
    std::vector<size_t> tried;
    // Slot 1 is deleted, slot 2's deleter fails, and slot 3 is never tried; that failure becomes
    // the step's result.
    EXPECT_EQ(vtbio_sync_invalid_device_record_on(m_dev, view(module),
                                                  [&](const _COSAPI_FPRecord& r) {
                                                      tried.push_back(r.index);
                                                      return r.index == 2 ? COSRet::DEV_TIMEOUT
                                                                          : COSRet::OK;
                                                  }),
              COSRet::DEV_TIMEOUT);
    EXPECT_EQ(tried, (std::vector<size_t>{1, 2}));
}

// Without the database nothing is known to be unused: no module record is
// deleted, and no feature.
TEST_F(DatabaseTest, UnreachableDatabaseDeletesNothing) {
    storeIndex(kUser, 0, 10, m_zeroSerial);
    const std::vector<_COSAPI_FPRecord> module = indexes({10, 11});
    // With connections refused, neither direction can learn what is backed: each call returns
    // DEV_STORAGE_ERROR, the deleter is never called, and the stored feature is kept even against
    // an empty module.
    m_database.refuseConnections(true);
    size_t calls = 0;
    EXPECT_EQ(vtbio_sync_invalid_device_record_on(m_dev, view(module),
                                                  [&](const _COSAPI_FPRecord&) {
                                                      ++calls;
                                                      return COSRet::OK;
                                                  }),
              COSRet::DEV_STORAGE_ERROR);
    EXPECT_EQ(vtbio_sync_invalid_db_on(m_dev, view({})), COSRet::DEV_STORAGE_ERROR);
    EXPECT_EQ(vtbio_db_delete_range(m_dev, kUser, 0, -1), COSRet::DEV_STORAGE_ERROR);
    m_database.refuseConnections(false);
    // Connections are allowed again before keys() reads, since it needs the database.
    EXPECT_EQ(calls, 0u);
    EXPECT_EQ(keys().size(), 1u);
}

// Without a module connection the public forms refuse at once.
TEST_F(DatabaseTest, PublicFormsNeedAConnection) {
    m_record.dropConnection();
    feature_info* out = nullptr;
    _COSAPI_FPRecord* list = nullptr;
    size_t count = 0;
    // Each public form refuses without the device's connection, and a null device is refused the
    // same way.
    EXPECT_EQ(vtbio_db_read_single(m_dev, kUser, 0, &list, &count), COSRet::ARGUMENTBAD);
    EXPECT_EQ(vtbio_db_read_infolist(m_dev, kUser, 0, -1, &out), COSRet::ARGUMENTBAD);
    EXPECT_EQ(vtbio_db_read_infolist_from_verify_result(m_dev, kUser, 0, -1, nullptr, 0, &out),
              COSRet::ARGUMENTBAD);
    EXPECT_EQ(vtbio_sync_invalid_db(m_dev), COSRet::ARGUMENTBAD);
    EXPECT_EQ(vtbio_sync_invalid_device_record(m_dev), COSRet::ARGUMENTBAD);
    EXPECT_EQ(vtbio_sync_invalid_db(nullptr), COSRet::ARGUMENTBAD);
}

TEST(VtbioPossibleUids, PasswordFileScan) {
    // mkdtemp replaces the Xs, so each run gets a folder of its own, removed at the end.
    char folder[] = "/tmp/vtbio-passwd-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/passwd";
    // Ten lines: well-formed users at 0, 1, 999, 1000, 65534, 70000 and 65535, plus three
    // malformed lines, one too short, one with no uid and one with letters as its uid.
    std::ofstream(path) << "root:x:0:0:root:/root:/bin/bash\n"
                           "daemon:x:1:1::/:/usr/sbin/nologin\n"
                           "svc:x:999:999::/:/bin/false\n"
                           "alice:x:1000:1000::/home/alice:/bin/bash\n"
                           "nobody:x:65534:65534::/nonexistent:/usr/sbin/nologin\n"
                           "broken:x\n"
                           "nonumber:x::1::/:/bin/sh\n"
                           "letters:x:abc:1::/:/bin/sh\n"
                           "bob:x:70000:70000::/home/bob:/bin/bash\n"
                           "edge:x:65535:1::/:/bin/sh\n";
    size_t count = 0;
    // A null array asks for the count alone.
    ASSERT_EQ(vtbio_get_possible_uids(nullptr, &count, path.c_str()), COSRet::OK);
    // Four survive: root and the uids of 1000 and up other than 65534; 1, 999, 65534 and the
    // malformed lines are left out.
    EXPECT_EQ(count, 4u);
    int32_t uids[8] = {};
    size_t small = 2;
    // Too small a buffer is refused, and the count is set to the room needed.
    EXPECT_EQ(vtbio_get_possible_uids(uids, &small, path.c_str()), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(small, 4u);
    size_t room = 8;
    ASSERT_EQ(vtbio_get_possible_uids(uids, &room, path.c_str()), COSRet::OK);
    ASSERT_EQ(room, 4u);
    // The order follows the file, so 70000 comes before 65535.
    EXPECT_EQ(std::vector<int32_t>(uids, uids + 4), (std::vector<int32_t>{0, 1000, 70000, 65535}));

    // A null count is refused; a missing file gives FILE_NOT_FOUND.
    EXPECT_EQ(vtbio_get_possible_uids(uids, nullptr, path.c_str()), COSRet::ARGUMENTBAD);
    EXPECT_EQ(vtbio_get_possible_uids(nullptr, &count, (path + ".missing").c_str()),
              COSRet::FILE_NOT_FOUND);
    unlink(path.c_str());
    rmdir(folder);
}
