// The service's feature database as the driver reads it back: every feature
// the service hands over carries samples whose text should be the Base64 of
// a stored finger record, but the database is a file others can write, so
// the text, the record inside it and the list's shape are all outside input.
// The target runs the driver's reads (records of a range, their count, the
// feature list with unbacked features marked, the features matching a
// verification) and both reconciliation steps over a feature list made from
// the input.
//
// The service's own storage calls that reach the database file are replaced
// here (a definition in the executable takes precedence over the service
// library's for the driver code linked into it): connecting hands out a
// token, reading hands out the list built from the current input with the
// service's own constructors (so the driver frees it as usual), cleaning
// does nothing. No other target reaches the database.
//
// Input: a flags byte (bits 0-2 the operation, bit 3 serial binding, bit 4
// the module's serial is 00 01 02 ... rather than zeros, bit 5 the module
// also holds one template record), a byte n and n % 8 big-endian 16-bit slot
// indexes of the module's records, with bit 5 a length byte and that many
// template bytes; then lines separated by '\n': a line starting with '#'
// starts a feature (the rest is its index name), "!" is a sample without
// text, any other line is a sample's text. Samples before the first '#'
// belong to a first feature.
#include <biometric_common.h>
#include <biometric_storage.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FingerDevice.h"
#include "fuzz_quiet.h"
#include "vtbio_database.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The lines of the current input, kept until the next one.
const uint8_t* g_lines = nullptr;
size_t g_linesSize = 0;

// Any non-null address serves as the connection: nothing dereferences it.
sqlite3* connectionToken() {
    static char token;
    return reinterpret_cast<sqlite3*>(&token);
}

std::string owned(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// The feature list of the current input, as the service builds one.
feature_info* featuresOfInput(int uid, int biotype, char* driver) {
    feature_info* head = nullptr;
    feature_info** tail = &head;
    feature_sample** sampleTail = nullptr;
    int index = 0;
    int no = 0;
    auto startFeature = [&](std::string name) {
        feature_info* f = bio_sto_new_feature_info(uid < 0 ? 1000 : uid, biotype, driver, index++, &name[0]);
        if (!f) return false;
        *tail = f;
        tail = &f->next;
        sampleTail = &f->sample;
        no = 0;
        return true;
    };
    const uint8_t* at = g_lines;
    const uint8_t* end = g_lines + g_linesSize;
    while (at < end) {
        const uint8_t* stop = static_cast<const uint8_t*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (!stop) stop = end;
        std::string line = owned(at, static_cast<size_t>(stop - at));
        at = stop + (stop < end ? 1 : 0);
        if (!line.empty() && line[0] == '#') {
            if (!startFeature(line.substr(1))) break;
            continue;
        }
        if (!sampleTail && !startFeature("finger")) break;
        // The sample text stops at its first NUL, as a text column does.
        line = line.c_str();
        feature_sample* s = line == "!" ? bio_sto_new_feature_sample(++no, nullptr)
                                        : bio_sto_new_feature_sample(++no, &line[0]);
        if (!s) break;
        *sampleTail = s;
        sampleTail = &s->next;
    }
    return head;
}

_COSAPI_FPRecord indexRecord(size_t index) {
    _COSAPI_FPRecord r{};
    r.type = COSAPI_FPDATA_INDEX;
    r.index = index;
    return r;
}

}  // namespace

extern "C" sqlite3* bio_sto_connect_db() { return connectionToken(); }

extern "C" void bio_sto_disconnect_db(sqlite3*) {}

extern "C" feature_info* bio_sto_get_feature_info(sqlite3* db, int uid, int biotype, char* driver, int, int) {
    if (db != connectionToken()) return nullptr;
    return featuresOfInput(uid, biotype, driver);
}

extern "C" int bio_sto_clean_feature_info(sqlite3*, int, int, char*, int, int) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vtfuzz::quietSyslog();
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const size_t slots = data[1] % 8;
    size_t at = 2;
    std::vector<_COSAPI_FPRecord> records;
    for (size_t i = 0; i < slots && at + 2 <= size; ++i, at += 2)
        records.push_back(indexRecord(static_cast<size_t>(data[at]) << 8 | data[at + 1]));
    Bytes templ;
    if ((flags & 0x20) && at < size) {
        const size_t want = data[at++];
        const size_t n = std::min(want, size - at);
        templ.assign(data + at, data + at + n);
        at += n;
        _COSAPI_FPRecord r{};
        r.type = COSAPI_FPDATA_DATA;
        r.data = templ.data();
        r.size = templ.size();
        records.push_back(r);
    }
    g_lines = data + at;
    g_linesSize = size - at;

    uint8_t serial[VTBIO_STORAGE_SERIAL_SIZE] = {};
    if (flags & 0x10)
        for (size_t i = 0; i < sizeof serial; ++i) serial[i] = static_cast<uint8_t>(i);
    vtbio_module_view module;
    module.serial = serial;
    module.snBinding = (flags & 0x08) ? 1 : 0;
    module.syncDeviceRecords = 1;
    module.records = records.data();
    module.count = records.size();

    bio_dev dev{};
    char name[] = "vt209";
    dev.device_name = name;
    dev.bioinfo.biotype = BioT_FingerPrint;

    switch (flags & 0x07) {
        case 0:
        case 1: {
            _COSAPI_FPRecord* list = nullptr;
            size_t count = 0;
            const COSRet r = vtbio_db_read_range_on(&dev, module, 1000, 0, -1, (flags & 1) ? nullptr : &list, &count);
            if (r == COSRet::OK && list) FingerDevice::freeFPList(list, count);
            break;
        }
        case 2: {
            feature_info* out = nullptr;
            if (vtbio_db_read_infolist_on(&dev, module, 1000, 0, -1, &out) == COSRet::OK)
                bio_sto_free_feature_info_list(out);
            break;
        }
        case 3: {
            std::vector<_COSAPI_VerifyFPResult> results(records.size());
            for (size_t i = 0; i < records.size(); ++i) results[i].record = records[i];
            feature_info* out = nullptr;
            if (vtbio_db_read_infolist_from_verify_result_on(&dev, module, 1000, 0, -1, results.data(),
                                                             results.size(), &out) == COSRet::OK)
                bio_sto_free_feature_info_list(out);
            break;
        }
        case 4:
            (void)vtbio_sync_invalid_db_on(&dev, module);
            break;
        default:
            (void)vtbio_sync_invalid_device_record_on(&dev, module,
                                                      [](const _COSAPI_FPRecord&) { return COSRet::OK; });
            break;
    }
    g_lines = nullptr;
    g_linesSize = 0;
    return 0;
}
