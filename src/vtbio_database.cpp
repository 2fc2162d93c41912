/*
 * Moves module fingerprint records to and from the service's feature database. A record is packed
 * into a fixed-size storage struct, Base64-encoded as the single sample of a feature row, and
 * decoded back on reads. Reads keep or mark rows by whether the decoded record carries this
 * module's serial and is identical to one in the module's current list. Reconciliation deletes
 * rows the module no longer backs, and module records that no row names. Entries without a
 * connection argument take one shared reference to the record's connection, read its module state
 * and run the matching _on variant. Each database access opens a connection of its own for that
 * call only.
 */
#include "vtbio_database.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FPRecordList.h"
#include "FingerDevice.h"
#include "alg_ossl.h"
#include "vtbio_connection.h"
#include "vtbio_log.h"
#include "vtbio_util.h"

namespace {

// Bytes an index record takes in storage: the index as four big-endian bytes.
constexpr size_t kIndexLength = 4;
// Lines of the password file and the user-id field the scan reads.
constexpr size_t kPasswdLineSize = 1024;
// The uid field is copied into a buffer of this size, so at most 63 characters of it are parsed.
constexpr size_t kUidFieldSize = 64;
constexpr long kFirstLoginUid = 1000;
constexpr long kNobodyUid = 65534;

// Scoped database connection. It is opened on construction and closed on destruction only when the
// open succeeded. Callers must check db for null. It cannot be copied, so the handle is closed
// exactly once.
struct DbConnection {
    DbConnection() : db(bio_sto_connect_db()) {}
    ~DbConnection() {
        if (db) bio_sto_disconnect_db(db);
    }
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;
    sqlite3* db;
};

struct FeatureListFree {
    void operator()(feature_info* list) const { bio_sto_free_feature_info_list(list); }
};
using FeatureList = std::unique_ptr<feature_info, FeatureListFree>;

// Deletes one feature. The verify-result filter detaches each node's next before handing the node
// to it.
struct FeatureFree {
    void operator()(feature_info* feature) const { bio_sto_free_feature_info(feature); }
};
using Feature = std::unique_ptr<feature_info, FeatureFree>;

struct RecordFree {
    void operator()(_COSAPI_FPRecord* record) const { FingerDevice::freeFPRecord(record); }
};
using Record = std::unique_ptr<_COSAPI_FPRecord, RecordFree>;

// A stored record being read or written: it names a finger, so it is wiped
// when released.
class Storage {
public:
    // The buffer is sized to one _vtbio_finger_storage. ok() is false when the allocation failed,
    // and every user checks it before get() or bytes().
    Storage() : m_bytes(sizeof(_vtbio_finger_storage)) {}
    bool ok() const { return m_bytes.ok(); }
    _vtbio_finger_storage* get() { return reinterpret_cast<_vtbio_finger_storage*>(m_bytes.data()); }
    unsigned char* bytes() { return m_bytes.data(); }
    void clear() { m_bytes.wipe(); }

private:
    commossl::SecureBytes m_bytes;
};

// Each entry takes this reference once and uses it for the whole call, so the connection stays
// alive even if an open on another thread replaces it.
vtbio_connection_ref connectionOf(const bio_dev* dev) {
    return vtbio_connection(dev);
}

int bioTypeOf(const bio_dev* dev) { return static_cast<int>(dev->bioinfo.biotype); }

// withAllFeatures passes uid -1 and the range 0..-1 here to ask for every row of this driver.
FeatureList fetchFeatures(sqlite3* db, bio_dev* dev, int uid, int first, int last) {
    return FeatureList(bio_sto_get_feature_info(db, uid, bioTypeOf(dev), dev->device_name, first, last));
}

// Runs body over every feature of this driver, of every user the service
// lists, on a database connection of its own with a scratch record to decode
// samples into.
template <class Body>
COSRet withAllFeatures(bio_dev* dev, Body body) {
    // The single storage is shared by all samples the body decodes, so each decode overwrites the
    // previous one. A null feature list reaches the body as an empty list, and the body's result
    // becomes the call's result.
    DbConnection connection;
    if (!connection.db) return COSRet::DEV_STORAGE_ERROR;
    Storage storage;
    if (!storage.ok()) return COSRet::HOST_MEMORY;
    FeatureList features = fetchFeatures(connection.db, dev, -1, 0, -1);
    return body(connection.db, storage, features.get());
}

// Features are logged by their keys only: a sample carries the finger.
void logFeatures(const feature_info* list) {
    // Only the sample chain is walked, to count samples; sample data is never printed.
    for (const feature_info* f = list; f; f = f->next) {
        size_t samples = 0;
        for (const feature_sample* s = f->sample; s; s = s->next) ++samples;
        VTBIO_LOG("feature uid = %d, index = %d, index_name = %s, samples = %zd", f->uid, f->index,
                  f->index_name ? f->index_name : "", samples);
    }
}

// The user's features in the range, read on a database connection opened
// and closed for the read.
FeatureList readFeatures(bio_dev* dev, int uid, int first, int last) {
    // The connection closes at the end of this block, before logging and before callers decode, so
    // it is held only for the query. A failed connection or an empty range yields a null list.
    FeatureList features;
    {
        DbConnection connection;
        if (connection.db) features = fetchFeatures(connection.db, dev, uid, first, last);
    }
    logFeatures(features.get());
    return features;
}

// Any nonzero result from the service's store, like a failed connection, becomes
// DEV_STORAGE_ERROR.
COSRet storeFeature(feature_info* feature) {
    DbConnection connection;
    if (!connection.db) {
        VTBIO_LOG("cannot connect to the feature database");
        return COSRet::DEV_STORAGE_ERROR;
    }
    const int result = bio_sto_set_feature_info(connection.db, feature);
    if (result != 0) {
        VTBIO_LOG("the feature database refused the feature, result %d", result);
        return COSRet::DEV_STORAGE_ERROR;
    }
    return COSRet::OK;
}

bool serialValid(const vtbio_module_view& module, const _vtbio_finger_storage& storage) {
    // With binding off, a record of any serial is accepted. With binding on, the module's serial
    // must be known and its first VTBIO_STORAGE_SERIAL_SIZE bytes must equal the stored ones.
    if (!module.snBinding) return true;
    return module.serial && std::memcmp(storage.serial, module.serial, VTBIO_STORAGE_SERIAL_SIZE) == 0;
}

// Whole four-character groups of the Base64 alphabet, the last of which may
// end in one or two '=': what the service's encoder writes. Only such text
// decodes into fewer bytes than it has characters; the service's decoder
// writes past that for anything else.
bool canonicalBase64(const char* text, size_t length) {
    // For example, "QUJD" (4 characters) passes this check, and "QUJ" (3 characters) is rejected
    // here. An empty text also passes and decodes to nothing.
    if (length % 4 != 0) return false;
    auto inAlphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '/';
    };
    size_t padding = 0;
    while (padding < 2 && padding < length && text[length - 1 - padding] == '=') ++padding;
    for (size_t i = 0; i < length - padding; ++i)
        if (!inAlphabet(text[i])) return false;
    return true;
}

// Decodes a sample's Base64 text into the zeroed record; at most the record's
// size is taken. Text that is not Base64 does not decode: false, record zeroed.
bool decodeSample(const feature_sample& sample, Storage& storage, COSRet& code) {
    // Clearing first means every path (null data, rejected text, short decode) leaves zeros in
    // every byte not copied from the decode.
    storage.clear();
    code = COSRet::OK;
    // A sample without data counts as decoded, with the record left all zeros.
    if (!sample.data) return true;
    const size_t textLength = std::strlen(sample.data);
    if (!canonicalBase64(sample.data, textLength)) {
        VTBIO_LOG("sample %d is no Base64 text (%zd characters)", sample.no, textLength);
        return false;
    }
    // Base64 yields at most three bytes per four characters, so textLength + 1 bytes hold any
    // output. For example, 8 characters decode to at most 6 bytes in a 9-byte buffer.
    commossl::SecureBytes decoded(textLength + 1);
    if (!decoded.ok()) {
        code = COSRet::HOST_MEMORY;
        return false;
    }
    // A nonpositive length copies nothing. The copy is capped at the struct size, so a longer
    // decode is cut to one record.
    const int length = bio_base64_decode(sample.data, decoded.data());
    if (length > 0)
        std::memcpy(storage.bytes(), decoded.data(),
                    std::min({static_cast<size_t>(length), decoded.size(), sizeof(_vtbio_finger_storage)}));
    return true;
}

// Builds the record a decoded sample names. A damaged record (an index
// shorter than four bytes, a template longer than the record holds) names
// none: record stays empty, the sample is logged and OK returned, so that one
// damaged row does not fail a read for everyone else.
COSRet storedRecord(const feature_sample& sample, Storage& storage, Record& record) {
    // Reset first, so every return leaves record either empty or owning the record just made.
    record.reset();
    _COSAPI_FPRecord* made = nullptr;
    const COSRet code = vtbio_storage_2_record(storage.get(), &made);
    // Only IN_DATA_INVALID from the conversion marks a damaged row. Any other failure code is
    // returned to the caller.
    if (code == COSRet::IN_DATA_INVALID) {
        VTBIO_LOG("sample %d holds a damaged record (data type %d, length %u), it backs nothing", sample.no,
                  storage.get()->dataType, static_cast<unsigned>(storage.get()->length));
        return COSRet::OK;
    }
    record.reset(made);
    return code;
}

// Decodes a sample and, when it belongs to this module, builds its record.
// A sample of another module, one that does not decode or one whose record is
// damaged leaves record empty and returns OK: it does not count.
COSRet sampleRecord(const vtbio_module_view& module, const feature_sample& sample, Storage& storage,
                    Record& record) {
    record.reset();
    COSRet code = COSRet::OK;
    // The return carries decodeSample's code: OK for rejected text or a serial mismatch (record
    // empty), HOST_MEMORY when the decode buffer could not be allocated.
    if (!decodeSample(sample, storage, code) || !serialValid(module, *storage.get())) return code;
    return storedRecord(sample, storage, record);
}

// The first of count records (reached through at) identical to the record,
// each comparison logged with the given format; count when there is none.
template <class At>
size_t findIdentical(const _COSAPI_FPRecord& record, size_t count, At at, const char* format) {
    // Linear scan that stops at the first match. For example, with count 3 and a match at 1, it
    // logs two comparisons and returns 1.
    for (size_t i = 0; i < count; ++i) {
        const COSRet code = FingerDevice::isFingerIdentical(at(i), &record);
        VTBIO_LOG(format, i, VTBio_Util_GetCOSAPIRetString(static_cast<int>(cosRaw(code))));
        if (code == COSRet::OK) return i;
    }
    return count;
}

bool backedByModule(const vtbio_module_view& module, const _COSAPI_FPRecord& record) {
    return findIdentical(record, module.count, [&](size_t i) { return &module.records[i]; },
                         "fpList %zd and tempRecord isFingerIdentical return %s") < module.count;
}

// Whether some sample of the feature is backed; samples that do not decode
// count as not backed.
bool featureBacked(const vtbio_module_view& module, const feature_info& feature, Storage& storage) {
    // One Record is reused across samples, and sampleRecord resets it on each pass.
    Record record;
    for (const feature_sample* s = feature.sample; s; s = s->next) {
        if (sampleRecord(module, *s, storage, record) != COSRet::OK || !record) continue;
        if (backedByModule(module, *record)) return true;
    }
    return false;
}

// Replaces the feature's index name by a longer one the service frees with
// the feature.
COSRet markInvalid(feature_info& feature) {
    // A null name becomes the suffix alone. The old name is freed only once the copy exists, so a
    // failed copy leaves the feature as it was.
    std::string name = feature.index_name ? feature.index_name : "";
    name += VTBIO_INVALID_FINGER_SUFFIX;
    char* copy = bio_sto_new_str(&name[0]);
    if (!copy) return COSRet::HOST_MEMORY;
    std::free(feature.index_name);
    feature.index_name = copy;
    return COSRet::OK;
}

COSRet makeFeature(bio_dev* dev, const uint8_t* serial, uint32_t deviceWord, int uid, int index,
                   const char* indexName, const _COSAPI_FPRecord* record, feature_info** out) {
    // The record is packed into storage, the whole struct is Base64-encoded, and the text becomes
    // sample 1 of a new feature. Each failure path frees what was already made, so *out is set
    // only on success.
    Storage storage;
    if (!storage.ok()) return COSRet::HOST_MEMORY;
    COSRet code = vtbio_record_2_storage(serial, deviceWord, record, storage.get());
    if (code != COSRet::OK) return code;

    commossl::SecureBytes text(VTBIO_STORAGE_TEXT_BUFFER_SIZE);
    if (!text.ok()) return COSRet::HOST_MEMORY;
    // The whole struct is encoded, including the zeroed bytes past the record's length, so every
    // stored text has the same length.
    bio_base64_encode(storage.bytes(), reinterpret_cast<char*>(text.data()),
                      static_cast<int>(sizeof(_vtbio_finger_storage)));
    // The service's sample keeps a copy of its own of the text.
    feature_sample* sample = bio_sto_new_feature_sample(1, reinterpret_cast<char*>(text.data()));
    // A sample whose data could not be copied counts as an allocation failure, just like a null
    // sample.
    if (!sample || !sample->data) {
        if (sample) bio_sto_free_feature_sample(sample);
        return COSRet::HOST_MEMORY;
    }
    feature_info* feature = bio_sto_new_feature_info(uid, bioTypeOf(dev), dev->device_name, index,
                                                     const_cast<char*>(indexName));
    if (!feature) {
        bio_sto_free_feature_sample(sample);
        return COSRet::HOST_MEMORY;
    }
    feature->sample = sample;
    *out = feature;
    return COSRet::OK;
}

// The connection's serial, binding and switches, and, when asked, the
// module's current list.
class ModuleState {
public:
    // With withList, getFPList fills m_list and the view points into it, so the view stays valid
    // only while this ModuleState lives. The view's records and count are set even when getFPList
    // fails, and that code is returned.
    COSRet read(FingerDevice& device, bool withList) {
        const _COSAPI_DevInfo& info = device.getDevInfo();
        const fingerDevFeature& feature = device.getDevFeature();
        m_view.serial = info.pbSerialNumber;
        m_view.snBinding = feature.m_sn_binding;
        m_view.syncDeviceRecords = feature.m_sync_device_records;
        m_view.slotStart = feature.m_start_enroll_id;
        m_view.slotCount = feature.m_max_total_record_count;
        if (!withList) return COSRet::OK;
        COSRet code = device.getFPList(m_list.out(), m_list.outCount());
        m_view.records = m_list.get();
        m_view.count = m_list.count();
        return code;
    }
    const vtbio_module_view& view() const { return m_view; }

private:
    FPRecordList m_list;
    vtbio_module_view m_view;
};

}  // namespace

// An index record is packed as four big-endian bytes whatever its size field says: index
// 0x01020304 becomes 01 02 03 04 with length 4. Any other type must fit VTBIO_STORAGE_DATA_SIZE
// and, when nonempty, must have data.
COSRet vtbio_record_2_storage(const uint8_t* serial, uint32_t deviceWord,
                              const _COSAPI_FPRecord* record, _vtbio_finger_storage* storage) {
    VTBIO_TRACE(code);
    if (!serial || !record || !storage) return code = COSRet::ARGUMENTBAD;
    if (record->type != COSAPI_FPDATA_INDEX &&
        (record->size > VTBIO_STORAGE_DATA_SIZE || (record->size && !record->data))) {
        VTBIO_LOG("template of %zd bytes does not fit the record", record->size);
        return code = COSRet::IN_DATA_INVALID;
    }
    // The struct is zeroed first, so bytes past the record's length are zero in the encoded text.
    std::memset(static_cast<void*>(storage), 0, sizeof(*storage));
    storage->format = VTBIO_STORAGE_FORMAT;
    storage->deviceWord = deviceWord;
    std::memcpy(storage->serial, serial, VTBIO_STORAGE_SERIAL_SIZE);
    storage->dataType = static_cast<uint8_t>(record->type);
    if (record->type == COSAPI_FPDATA_INDEX) {
        const uint32_t index = static_cast<uint32_t>(record->index);
        storage->length = kIndexLength;
        storage->data[0] = static_cast<uint8_t>(index >> 24);
        storage->data[1] = static_cast<uint8_t>(index >> 16);
        storage->data[2] = static_cast<uint8_t>(index >> 8);
        storage->data[3] = static_cast<uint8_t>(index);
    } else {
        storage->length = static_cast<uint32_t>(record->size);
        if (record->size) std::memcpy(storage->data, record->data, record->size);
    }
    return code;
}

// An index entry passes its stored length to newFPRecord as it is. A template entry longer than
// the data area returns IN_DATA_INVALID, which storedRecord treats as a damaged row.
COSRet vtbio_storage_2_record(const _vtbio_finger_storage* storage, _COSAPI_FPRecord** record) {
    if (!storage || !record) return COSRet::ARGUMENTBAD;
    const uint32_t length = storage->length;
    if (storage->dataType == COSAPI_FPDATA_INDEX)
        return FingerDevice::newFPRecord(COSAPI_FPDATA_INDEX, storage->data, length, record);
    // A stored length beyond the record cannot name a template it holds.
    if (length > VTBIO_STORAGE_DATA_SIZE) return COSRet::IN_DATA_INVALID;
    return FingerDevice::newFPRecord(COSAPI_FPDATA_DATA, storage->data, length, record);
}

namespace {

// A feature for the finger the connection's module holds.
COSRet featureOn(bio_dev* dev, const FingerDevice& device, int uid, int index, const char* indexName,
                 const _COSAPI_FPRecord* record, feature_info** out) {
    // The connection's serial number and firmware version become the stored serial and device
    // word. indexName must not be null.
    if (!record || !out || !indexName) return COSRet::ARGUMENTBAD;
    const _COSAPI_DevInfo& info = device.getDevInfo();
    return makeFeature(dev, info.pbSerialNumber, info.firmwareVersion, uid, index, indexName, record, out);
}

}  // namespace

// The caller owns *out on success. When the record has no connection, the result is ARGUMENTBAD.
COSRet vtbio_record_2_feature_info(bio_dev* dev, int uid, int index, const char* indexName,
                                   const _COSAPI_FPRecord* record, feature_info** out) {
    VTBIO_TRACE(code);
    const vtbio_connection_ref device = connectionOf(dev);
    if (!device) return code = COSRet::ARGUMENTBAD;
    return code = featureOn(dev, *device, uid, index, indexName, record, out);
}

namespace {

// Removes every row of this module, other than the one at (uid, index), that
// names the record: rows left behind when the slot was freed without them
// (reconciliation switched off, a deletion of rows that failed).
void removeStaleRows(bio_dev* dev, const vtbio_module_view& module, int uid, int index,
                     const _COSAPI_FPRecord& record) {
    // The row just written is skipped. Any other row is stale as soon as one of its samples
    // decodes to a record identical to the new one, and only that row's single index is cleaned.
    const COSRet code = withAllFeatures(dev, [&](sqlite3* db, Storage& storage, const feature_info* features) {
        Record stored;
        for (const feature_info* f = features; f; f = f->next) {
            if (f->uid == uid && f->index == index) continue;
            bool names = false;
            for (const feature_sample* s = f->sample; s && !names; s = s->next) {
                if (sampleRecord(module, *s, storage, stored) != COSRet::OK || !stored) continue;
                names = FingerDevice::isFingerIdentical(stored.get(), &record) == COSRet::OK;
            }
            if (!names) continue;
            bio_sto_clean_feature_info(db, f->uid, bioTypeOf(dev), dev->device_name, f->index, f->index);
            VTBIO_LOG("remove stale info, uid=%d, index=%d", f->uid, f->index);
        }
        return COSRet::OK;
    });
    // The result of this pass does not change the write's result: the new row is already stored.
    if (code == COSRet::DEV_STORAGE_ERROR) VTBIO_LOG("cannot connect to the feature database, stale rows stay");
}

}  // namespace

// Stale rows are looked for only after the new row is stored, so a refused store leaves the older
// rows in place. The module state is read without its list, because sampleRecord needs only the
// serial and the binding switch.
COSRet vtbio_db_write(bio_dev* dev, FingerDevice& device, int uid, int index, const char* indexName,
                      const _COSAPI_FPRecord* record) {
    VTBIO_TRACE(code);
    feature_info* made = nullptr;
    if ((code = featureOn(dev, device, uid, index, indexName, record, &made)) != COSRet::OK) return code;
    Feature feature(made);
    logFeatures(feature.get());
    if ((code = storeFeature(feature.get())) != COSRet::OK) return code;
    ModuleState module;
    module.read(device, false);
    removeStaleRows(dev, module.view(), uid, index, *record);
    return code;
}

COSRet vtbio_db_write(bio_dev* dev, int uid, int index, const char* indexName,
                      const _COSAPI_FPRecord* record) {
    // One connection for the whole store: an open on another thread may drop
    // the record's connection and name a new one meanwhile.
    const vtbio_connection_ref device = connectionOf(dev);
    if (!device) return COSRet::ARGUMENTBAD;
    return vtbio_db_write(dev, *device, uid, index, indexName, record);
}

// With list null, only *count is set: 0 when the range has no rows, otherwise the number of backed
// samples. With a list, no rows or no backed sample gives DEV_DATA_NOT_FOUND. On earlier errors
// *count is left untouched.
COSRet vtbio_db_read_range_on(bio_dev* dev, const vtbio_module_view& module, int uid, int first,
                              int last, _COSAPI_FPRecord** list, size_t* count) {
    VTBIO_TRACE(code);
    if (!dev || !count) return code = COSRet::ARGUMENTBAD;
    if (list) *list = nullptr;
    FeatureList features = readFeatures(dev, uid, first, last);
    if (!features) {
        if (list) return code = COSRet::DEV_DATA_NOT_FOUND;
        *count = 0;
        return code;
    }

    Storage storage;
    if (!storage.ok()) return code = COSRet::HOST_MEMORY;
    std::vector<Record> backed;
    for (const feature_info* f = features.get(); f; f = f->next) {
        for (const feature_sample* s = f->sample; s; s = s->next) {
            Record record;
            // Rows of another module and damaged rows are only skipped; an allocation failure ends
            // the whole read.
            if ((code = sampleRecord(module, *s, storage, record)) != COSRet::OK) return code;
            if (record && backedByModule(module, *record)) backed.push_back(std::move(record));
        }
    }
    if (!list) {
        *count = backed.size();
        return code;
    }
    if (backed.empty()) return code = COSRet::DEV_DATA_NOT_FOUND;
    // *list and *count are set only after every copy has succeeded.
    FPRecordList out;
    if ((code = out.make(backed.size())) != COSRet::OK) return code;
    for (size_t i = 0; i < backed.size(); ++i)
        if ((code = FingerDevice::copyFPRecord(backed[i].get(), &out.get()[i])) != COSRet::OK)
            return code;
    *count = out.count();
    *list = out.release();
    return code;
}

// The module's list is read because the backing check compares against its records.
COSRet vtbio_db_read_range(bio_dev* dev, int uid, int first, int last, _COSAPI_FPRecord** list,
                           size_t* count) {
    VTBIO_TRACE(code);
    const vtbio_connection_ref device = connectionOf(dev);
    if (!device || !count) return code = COSRet::ARGUMENTBAD;
    ModuleState module;
    if ((code = module.read(*device, true)) != COSRet::OK) return code;
    return code = vtbio_db_read_range_on(dev, module.view(), uid, first, last, list, count);
}

// A single index is read as the range index..index.
COSRet vtbio_db_read_single(bio_dev* dev, int uid, int index, _COSAPI_FPRecord** list,
                            size_t* count) {
    return vtbio_db_read_range(dev, uid, index, index, list, count);
}

// Returns every row of the range and appends the invalid suffix to the name of each row that has a
// sample which does not decode, carries another serial, is damaged, or is not in the module's
// list. When the range is empty, *out is null and the result is OK.
COSRet vtbio_db_read_infolist_on(bio_dev* dev, const vtbio_module_view& module, int uid,
                                 int first, int last, feature_info** out) {
    VTBIO_TRACE(code);
    if (!dev || !out) return code = COSRet::ARGUMENTBAD;
    *out = nullptr;
    VTBIO_LOG("fpCount = %zd", module.count);
    FeatureList features = readFeatures(dev, uid, first, last);
    if (!features) return code;

    Storage storage;
    if (!storage.ok()) return code = COSRet::HOST_MEMORY;
    for (feature_info* f = features.get(); f; f = f->next) {
        bool invalid = false;
        // The first failing sample marks the whole feature. With two samples, one backed and one
        // of another serial, the feature is marked.
        for (const feature_sample* s = f->sample; s && !invalid; s = s->next) {
            if (!decodeSample(*s, storage, code)) {
                // Text that is not a stored record backs nothing.
                if (code != COSRet::OK) return code;
                invalid = true;
                break;
            }
            VTBIO_LOG("sn_binding = %d", module.snBinding);
            if (module.serial)
                VTBIO_LOG_DATA("device serial number", module.serial, VTBIO_STORAGE_SERIAL_SIZE);
            VTBIO_LOG_DATA("storage serial number", storage.get()->serial, VTBIO_STORAGE_SERIAL_SIZE);
            if (!serialValid(module, *storage.get())) {
                invalid = true;
                break;
            }
            Record record;
            // A damaged row comes back as OK with an empty record and is then marked invalid.
            // Other conversion failures end the read.
            if ((code = storedRecord(*s, storage, record)) != COSRet::OK) return code;
            if (!record || !backedByModule(module, *record)) invalid = true;
        }
        if (invalid && (code = markInvalid(*f)) != COSRet::OK) return code;
    }
    *out = features.release();
    return code;
}

COSRet vtbio_db_read_infolist(bio_dev* dev, int uid, int first, int last, feature_info** out) {
    VTBIO_TRACE(code);
    const vtbio_connection_ref device = connectionOf(dev);
    if (!device || !out) return code = COSRet::ARGUMENTBAD;
    *out = nullptr;
    ModuleState module;
    if ((code = module.read(*device, true)) != COSRet::OK) return code;
    return code = vtbio_db_read_infolist_on(dev, module.view(), uid, first, last, out);
}

// Keeps, in their original order, the features that have a sample identical to some result's
// record. The matching is against the results, not against the module's list.
COSRet vtbio_db_read_infolist_from_verify_result_on(bio_dev* dev, const vtbio_module_view& module,
                                                    int uid, int first, int last,
                                                    const _COSAPI_VerifyFPResult* results,
                                                    size_t count, feature_info** out) {
    VTBIO_TRACE(code);
    if (!dev || !out || (!results && count > 0)) return code = COSRet::ARGUMENTBAD;
    *out = nullptr;
    FeatureList features = readFeatures(dev, uid, first, last);
    if (!features) return code;

    Storage storage;
    if (!storage.ok()) return code = COSRet::HOST_MEMORY;
    // Rebuilds the list from the features that match a result; the others
    // are freed.
    feature_info* remaining = features.release();
    FeatureList kept;
    feature_info** tail = nullptr;
    while (remaining) {
        Feature feature(remaining);
        remaining = remaining->next;
        feature->next = nullptr;
        bool matched = false;
        for (const feature_sample* s = feature->sample; s && !matched; s = s->next) {
            Record record;
            if ((code = sampleRecord(module, *s, storage, record)) != COSRet::OK) {
                bio_sto_free_feature_info_list(remaining);
                return code;
            }
            if (!record) continue;
            matched = findIdentical(*record, count, [&](size_t i) { return &results[i].record; },
                                    "verifyResult %zd and tempRecord isFingerIdentical return %s") <
                      count;
        }
        if (!matched) continue;
        feature_info* raw = feature.release();
        // The first kept node becomes the head owned by kept. tail then points at the last kept
        // node's next, so each append is constant time. For A, B, C with B unmatched, the result
        // is A then C.
        if (!kept) {
            kept.reset(raw);
        } else {
            *tail = raw;
        }
        tail = &raw->next;
    }
    *out = kept.release();
    return code;
}

COSRet vtbio_db_read_infolist_from_verify_result(bio_dev* dev, FingerDevice& device, int uid,
                                                 int first, int last,
                                                 const _COSAPI_VerifyFPResult* results,
                                                 size_t count, feature_info** out) {
    VTBIO_TRACE(code);
    if (!out) return code = COSRet::ARGUMENTBAD;
    // Only the serial and the binding switch are needed, so the list is not read and the read's
    // result is not checked.
    ModuleState module;
    module.read(device, false);
    return code = vtbio_db_read_infolist_from_verify_result_on(dev, module.view(), uid, first, last,
                                                               results, count, out);
}

COSRet vtbio_db_read_infolist_from_verify_result(bio_dev* dev, int uid, int first, int last,
                                                 const _COSAPI_VerifyFPResult* results,
                                                 size_t count, feature_info** out) {
    const vtbio_connection_ref device = connectionOf(dev);
    if (!device) return COSRet::ARGUMENTBAD;
    return vtbio_db_read_infolist_from_verify_result(dev, *device, uid, first, last, results, count, out);
}

// For each result, collects the distinct uids whose rows hold a record identical to it, and
// *owners becomes the largest such count. For example, if r0 is named by uids 1000 and 1001 and r1
// by 1000 alone, *owners is 2. When count is 0, *owners stays 0.
COSRet vtbio_db_count_record_owners_on(bio_dev* dev, const vtbio_module_view& module,
                                       const _COSAPI_VerifyFPResult* results, size_t count,
                                       size_t* owners) {
    VTBIO_TRACE(code);
    if (!dev || !owners || (!results && count > 0)) return code = COSRet::ARGUMENTBAD;
    *owners = 0;
    std::vector<std::vector<int>> users(count);
    code = withAllFeatures(dev, [&](sqlite3*, Storage& storage, const feature_info* features) {
        Record record;
        for (const feature_info* f = features; f; f = f->next) {
            for (const feature_sample* s = f->sample; s; s = s->next) {
                const COSRet made = sampleRecord(module, *s, storage, record);
                if (made != COSRet::OK) return made;
                if (!record) continue;
                for (size_t i = 0; i < count; ++i) {
                    if (FingerDevice::isFingerIdentical(&results[i].record, record.get()) != COSRet::OK) continue;
                    // A user with several rows of the same finger is counted once.
                    if (std::find(users[i].begin(), users[i].end(), f->uid) == users[i].end())
                        users[i].push_back(f->uid);
                }
            }
        }
        return COSRet::OK;
    });
    if (code != COSRet::OK) return code;
    for (const std::vector<int>& named : users) *owners = std::max(*owners, named.size());
    VTBIO_LOG("users naming the matched finger: %zd", *owners);
    return code;
}

COSRet vtbio_db_count_record_owners(bio_dev* dev, FingerDevice& device,
                                    const _COSAPI_VerifyFPResult* results, size_t count,
                                    size_t* owners) {
    VTBIO_TRACE(code);
    if (!owners) return code = COSRet::ARGUMENTBAD;
    ModuleState module;
    module.read(device, false);
    return code = vtbio_db_count_record_owners_on(dev, module.view(), results, count, owners);
}

COSRet vtbio_db_count_record_owners(bio_dev* dev, const _COSAPI_VerifyFPResult* results, size_t count,
                                    size_t* owners) {
    const vtbio_connection_ref device = connectionOf(dev);
    if (!device) return COSRet::ARGUMENTBAD;
    return vtbio_db_count_record_owners(dev, *device, results, count, owners);
}

// Deletes the range from the database only and leaves the module untouched. A nonzero result from
// the clean becomes DEV_STORAGE_ERROR.
COSRet vtbio_db_delete_range(bio_dev* dev, int uid, int first, int last) {
    VTBIO_TRACE(code);
    if (!dev) return code = COSRet::ARGUMENTBAD;
    DbConnection connection;
    if (!connection.db) return code = COSRet::DEV_STORAGE_ERROR;
    if (bio_sto_clean_feature_info(connection.db, uid, bioTypeOf(dev), dev->device_name, first,
                                   last) != 0)
        code = COSRet::DEV_STORAGE_ERROR;
    return code;
}

namespace {

// The frame of both reconciliation steps: switched off, they do nothing;
// without the database nothing can be told to be unused, so nothing is
// deleted. The body sees every feature of this driver, of every user the
// service lists.
template <class Body>
COSRet reconcile(bio_dev* dev, const vtbio_module_view& module, Body body) {
    if (!dev) return COSRet::ARGUMENTBAD;
    if (!module.syncDeviceRecords) return COSRet::OK;
    return withAllFeatures(dev, body);
}

// Whether a module record lies in the driver's slots. Template records carry
// no slot; the module list holds only those of the driver's slots.
bool inDriverSlots(const vtbio_module_view& module, const _COSAPI_FPRecord& record) {
    // Example: with slotStart 10 and slotCount 5, indices 10 to 14 pass; for 15 the offset is 5,
    // which is not below 5. The subtraction runs only after index >= slotStart has held.
    if (record.type != COSAPI_FPDATA_INDEX) return true;
    return record.index >= module.slotStart && record.index - module.slotStart < module.slotCount;
}

// A reconciliation step on the connection of the record and its current list.
template <class Step>
COSRet reconcileConnection(bio_dev* dev, Step step) {
    const vtbio_connection_ref device = connectionOf(dev);
    if (!device) return COSRet::ARGUMENTBAD;
    // The switch is checked before the list is read, so a connection with reconciliation off never
    // queries the module for its list.
    if (!device->getDevFeature().m_sync_device_records) return COSRet::OK;
    ModuleState module;
    COSRet code = module.read(*device, true);
    if (code != COSRet::OK) return code;
    return step(*device, module.view());
}

}  // namespace

// Cleans each row none of whose samples is backed, including rows with no decodable sample at all.
// The result of each clean is not checked.
COSRet vtbio_sync_invalid_db_on(bio_dev* dev, const vtbio_module_view& module) {
    VTBIO_TRACE(code);
    return code = reconcile(dev, module, [&](sqlite3* db, Storage& storage,
                                             const feature_info* features) {
        for (const feature_info* f = features; f; f = f->next) {
            if (featureBacked(module, *f, storage)) continue;
            bio_sto_clean_feature_info(db, f->uid, bioTypeOf(dev), dev->device_name, f->index,
                                       f->index);
            VTBIO_LOG("remove invalid info, uid=%d, index=%d", f->uid, f->index);
        }
        return COSRet::OK;
    });
}

COSRet vtbio_sync_invalid_db(bio_dev* dev) {
    VTBIO_TRACE(code);
    return code = reconcileConnection(dev, [dev](FingerDevice&, const vtbio_module_view& module) {
        return vtbio_sync_invalid_db_on(dev, module);
    });
}

// A module record in the driver's slots is kept when any user's row has a sample identical to it;
// otherwise deleteRecord removes it. The first failed deletion ends the pass with its code, and
// records deleted before it stay deleted. The pass walks module.records, the list read before it
// started.
COSRet vtbio_sync_invalid_device_record_on(
    bio_dev* dev, const vtbio_module_view& module,
    const std::function<COSRet(const _COSAPI_FPRecord& record)>& deleteRecord) {
    VTBIO_TRACE(code);
    return code = reconcile(dev, module, [&](sqlite3*, Storage& storage,
                                             const feature_info* features) {
        for (size_t i = 0; i < module.count; ++i) {
            const _COSAPI_FPRecord& moduleRecord = module.records[i];
            if (!inDriverSlots(module, moduleRecord)) {
                VTBIO_LOG("device record fpList[%zd] lies outside the driver's slots, kept", i);
                continue;
            }
            bool kept = false;
            Record record;
            for (const feature_info* f = features; f && !kept; f = f->next) {
                for (const feature_sample* s = f->sample; s && !kept; s = s->next) {
                    if (sampleRecord(module, *s, storage, record) != COSRet::OK || !record)
                        continue;
                    kept = FingerDevice::isFingerIdentical(&moduleRecord, record.get()) == COSRet::OK;
                }
            }
            if (kept) continue;
            const COSRet deleted = deleteRecord(moduleRecord);
            if (deleted != COSRet::OK) return deleted;
            VTBIO_LOG("delete invalid device record: fpList[%zd].dataType = %d", i,
                      moduleRecord.type);
            if (moduleRecord.type == COSAPI_FPDATA_INDEX)
                VTBIO_LOG("delete invalid device record: fpList[%zd].data.fingerIndex = %zd", i,
                          moduleRecord.index);
        }
        return COSRet::OK;
    });
}

// Deletes one record at a time, on the same connection the list was read from.
COSRet vtbio_sync_invalid_device_record(bio_dev* dev) {
    VTBIO_TRACE(code);
    return code = reconcileConnection(dev, [dev](FingerDevice& device,
                                                 const vtbio_module_view& module) {
        return vtbio_sync_invalid_device_record_on(
            dev, module,
            [&device](const _COSAPI_FPRecord& record) { return device.deleteFPList(&record, 1); });
    });
}

namespace {

struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};

// The user id of a password-file line: the text between its second and
// third ':'; false when the line has no such field or it holds no number.
bool lineUid(const char* line, long* uid) {
    // Example: for "root:x:0:0:..." the field between the second and third ':' is "0", so uid is
    // 0. Only end == field is rejected, so a field such as "12ab" yields 12, and an empty field
    // yields false.
    const char* first = std::strchr(line, ':');
    const char* second = first ? std::strchr(first + 1, ':') : nullptr;
    const char* third = second ? std::strchr(second + 1, ':') : nullptr;
    if (!third) return false;
    char field[kUidFieldSize] = {};
    const size_t length = std::min(static_cast<size_t>(third - second - 1), kUidFieldSize - 1);
    std::memcpy(field, second + 1, length);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(field, &end, 10);
    if (end == field || errno == ERANGE) return false;
    *uid = value;
    return true;
}

// Accepts root and uids from 1000 up, except 65534.
bool mayOwnFingers(long uid) { return uid == 0 || (uid >= kFirstLoginUid && uid != kNobodyUid); }

// Calls take(uid) for every qualifying line in file order.
template <class Take>
void scanPasswd(FILE* file, Take take) {
    char line[kPasswdLineSize];
    // Each fgets call reads at most 1023 characters into the line buffer.
    while (std::fgets(line, sizeof(line), file)) {
        long uid = 0;
        if (lineUid(line, &uid) && mayOwnFingers(uid)) take(uid);
    }
}

}  // namespace

// Makes two passes over the file. The first counts the qualifying uids, and with uids null that
// count is all that is returned. If *count is below it, the result is BUFFER_TOO_SMALL with the
// needed count: for root and 1000 with *count 1, *count becomes 2.
COSRet vtbio_get_possible_uids(int32_t* uids, size_t* count, const char* passwdPath) {
    if (!count || !passwdPath) return COSRet::ARGUMENTBAD;
    std::unique_ptr<FILE, FileClose> file(std::fopen(passwdPath, "r"));
    if (!file) return COSRet::FILE_NOT_FOUND;
    size_t found = 0;
    scanPasswd(file.get(), [&](long) { ++found; });
    if (!uids) {
        *count = found;
        return COSRet::OK;
    }
    if (*count < found) {
        *count = found;
        return COSRet::BUFFER_TOO_SMALL;
    }
    // The second pass stores at most the count found by the first, so a file that grew between the
    // passes cannot write past the size already checked; *count then reports what was stored.
    std::rewind(file.get());
    size_t stored = 0;
    scanPasswd(file.get(), [&](long uid) {
        if (stored < found) uids[stored++] = static_cast<int32_t>(uid);
    });
    *count = stored;
    return COSRet::OK;
}
