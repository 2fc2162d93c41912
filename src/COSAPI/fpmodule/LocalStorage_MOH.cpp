/*
 * Keeps match-on-host template records as one file per slot in the store's folder. The slot-number
 * and _COSAPI_FPRecord forms check their argument, build the path through recordPath and fall
 * through to the static path forms of readRecord and writeRecord. Those path forms use the leading
 * format word to decide whether the rest of the bytes pass through cipherBytes with the record key
 * and IV of LocalStorageSecrets_Current. getRecordList finds record files through
 * checkRecordFileName, and removeRecord uses it to decide whether the folder can go. Every record
 * handed out belongs to the caller until freeMOHRecord.
 */
#include "LocalStorage_MOH.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "LocalStorageSecrets.h"

namespace {

// The digit count of a record file name, matching the "%08zu" of recordPath.
constexpr size_t NAME_DIGITS = 8;
// The format word that leads an enciphered record file.
constexpr size_t FORMAT_SIZE = 4;

// Lets getRecordList hold a record read from disk so that its early return on a short id buffer
// still frees it.
struct RecordDeleter {
    void operator()(MOHRecord* rec) const { LocalStorage_MOH::freeMOHRecord(rec); }
};
using RecordPtr = std::unique_ptr<MOHRecord, RecordDeleter>;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Only an index record names a slot; every form taking a _COSAPI_FPRecord refuses null and data
// records through this test.
bool isIndexRecord(const _COSAPI_FPRecord* record) {
    return record != nullptr && record->type == COSAPI_FPDATA_INDEX;
}

}  // namespace

LocalStorage_MOH::LocalStorage_MOH(const std::string& folder) : LocalStorage(folder) {}

LocalStorage_MOH::~LocalStorage_MOH() = default;

// ---- Names and paths ----

COSRet LocalStorage_MOH::checkRecordFileName(const char* name) {
    // A shorter name stops here at its NUL, which is not a digit, so nothing past it is read:
    // "0000003" fails at position 7, and "000000031" fails at the NUL test below.
    if (!name) return COSRet::ARGUMENTBAD;
    for (size_t i = 0; i < NAME_DIGITS; ++i) {
        if (name[i] < '0' || name[i] > '9') return COSRet::IN_DATA_INVALID;
    }
    return name[NAME_DIGITS] == '\0' ? COSRet::OK : COSRet::IN_DATA_INVALID;
}

COSRet LocalStorage_MOH::recordPath(size_t index, std::string& path) const {
    char name[32];
    std::snprintf(name, sizeof(name), "%08zu", index);
    path = getDirPath() + name;
    // The path is built even when it is too long; only the return code tells the caller about it.
    return path.size() + 1 > PATH_CAPACITY ? COSRet::BUFFER_TOO_SMALL : COSRet::OK;
}

COSRet LocalStorage_MOH::getRecordFilePath(size_t index, char* out, size_t* cap) const {
    std::string path;
    // pathOut measures the path against the caller's capacity under the header's out/cap rule.
    recordPath(index, path);
    return pathOut(path, out, cap);
}

COSRet LocalStorage_MOH::getRecordFilePath(const _COSAPI_FPRecord* record, char* out, size_t* cap) const {
    if (!isIndexRecord(record)) return COSRet::ARGUMENTBAD;
    return getRecordFilePath(record->index, out, cap);
}

// ---- Records in memory ----

COSRet LocalStorage_MOH::initMOHRecord(const unsigned char* tpl, size_t n, MOHRecord** out) {
    if (!tpl || !out) return COSRet::ARGUMENTBAD;
    uint8_t header[MOHRecord::HEADER_SIZE] = {};
    // Format is a four-byte little-endian word, so byte 0 set to 2 with bytes 1 to 3 zero reads as
    // 2; the id length stays zero and make sets the template length.
    header[0] = static_cast<uint8_t>(MOHRecord::FORMAT_ENCIPHERED);
    return MOHRecord::make(header, tpl, n, out);
}

COSRet LocalStorage_MOH::copyMOHRecord(const MOHRecord* old, const unsigned char* tpl, size_t n, MOHRecord** out) {
    if (!old || !tpl || !out) return COSRet::ARGUMENTBAD;
    // Only old's first HEADER_SIZE bytes are copied; make then overwrites its template length with
    // n.
    return MOHRecord::make(old->bytes(), tpl, n, out);
}

COSRet LocalStorage_MOH::freeMOHRecord(MOHRecord* rec) {
    delete rec;
    return COSRet::OK;
}

// ---- Record files ----

COSRet LocalStorage_MOH::writeRecord(const char* path, const MOHRecord* rec) {
    if (!path || !rec) return COSRet::ARGUMENTBAD;
    if (rec->format() != MOHRecord::FORMAT_ENCIPHERED) return writeFile(path, rec->bytes(), rec->size());
    // Enciphered in memory first: the file is replaced only by a whole
    // record, so a failed cipher step leaves the old one as it was.
    const LocalStorageSecrets& s = LocalStorageSecrets_Current();
    HostFileBytes cipher;
    // The format word stays plain so that readRecord can tell how to read the file; size() is at
    // least HEADER_SIZE, so the subtraction cannot wrap. The flag is true here and false in
    // readRecord.
    COSRet r = cipherBytes(s.recordKey.data(), s.recordIV.data(), rec->bytes() + FORMAT_SIZE,
                           rec->size() - FORMAT_SIZE, true, cipher);
    if (r != COSRet::OK) return r;
    HostFileBytes file(FORMAT_SIZE + cipher.length);
    if (!file.ok()) return COSRet::HOST_MEMORY;
    std::memcpy(file.data(), rec->bytes(), FORMAT_SIZE);
    std::memcpy(file.data() + FORMAT_SIZE, cipher.data(), cipher.length);
    // Format word and ciphertext go out in one writeFile.
    return writeFile(path, file.data(), file.size());
}

COSRet LocalStorage_MOH::readRecord(const char* path, MOHRecord** out) {
    if (!path || !out) return COSRet::ARGUMENTBAD;
    HostFileBytes file;
    COSRet r = readWhole(path, file);
    if (r != COSRet::OK) return r;
    // Fewer than four bytes cannot hold the format word.
    if (file.length < FORMAT_SIZE) return COSRet::IN_DATA_INVALID;
    const uint8_t* word = file.data();
    // Little-endian: bytes 02 00 00 00 give 2. The cast keeps byte 3 from being shifted into the
    // sign bit of an int.
    const uint32_t format = static_cast<uint32_t>(word[0] | word[1] << 8 | word[2] << 16 | uint32_t(word[3]) << 24);
    if (format != MOHRecord::FORMAT_ENCIPHERED) return MOHRecord::fromBytes(file.data(), file.length, out);

    const LocalStorageSecrets& s = LocalStorageSecrets_Current();
    HostFileBytes plain;
    r = cipherBytes(s.recordKey.data(), s.recordIV.data(), file.data() + FORMAT_SIZE, file.length - FORMAT_SIZE,
                    false, plain);
    if (r != COSRet::OK) return r;
    // The format word goes back in front so that fromBytes sees the same layout as a plain file
    // and applies the same checks.
    HostFileBytes record(FORMAT_SIZE + plain.length);
    if (!record.ok()) return COSRet::HOST_MEMORY;
    std::memcpy(record.data(), word, FORMAT_SIZE);
    std::memcpy(record.data() + FORMAT_SIZE, plain.data(), plain.length);
    return MOHRecord::fromBytes(record.data(), record.size(), out);
}

COSRet LocalStorage_MOH::readRecord(size_t index, MOHRecord** out) const {
    if (!out) return COSRet::ARGUMENTBAD;
    std::string path;
    const COSRet r = recordPath(index, path);
    if (r != COSRet::OK) return r;
    return readRecord(path.c_str(), out);
}

COSRet LocalStorage_MOH::readRecord(const _COSAPI_FPRecord* record, MOHRecord** out) const {
    if (!isIndexRecord(record)) return COSRet::ARGUMENTBAD;
    return readRecord(record->index, out);
}

COSRet LocalStorage_MOH::writeRecord(size_t index, const MOHRecord* rec) const {
    // A slot above MAX_INDEX would print nine digits ("100000000"), a name that
    // checkRecordFileName rejects.
    if (!rec || index > MAX_INDEX) return COSRet::ARGUMENTBAD;
    std::string path;
    const COSRet r = recordPath(index, path);
    if (r != COSRet::OK) return r;
    // A folder that cannot be made shows in the write.
    mkdirs(getDirPath().c_str());
    return writeRecord(path.c_str(), rec);
}

COSRet LocalStorage_MOH::writeRecord(const _COSAPI_FPRecord* record, const MOHRecord* rec) const {
    if (!isIndexRecord(record)) return COSRet::ARGUMENTBAD;
    return writeRecord(record->index, rec);
}

// ---- The list ----

COSRet LocalStorage_MOH::getRecordList(_COSAPI_FPRecord* items, size_t* count) const {
    if (!count) return COSRet::ARGUMENTBAD;
    std::vector<std::string> names;
    {
        std::unique_ptr<DIR, DirCloser> dir(opendir(getDirPath().c_str()));
        // A missing or unreadable folder holds no records; this is not an error.
        if (!dir) {
            *count = 0;
            return COSRet::OK;
        }
        while (const dirent* entry = readdir(dir.get())) {
            // "." and ".." and every other non-record entry fail the name check.
            if (checkRecordFileName(entry->d_name) == COSRet::OK) names.emplace_back(entry->d_name);
        }
    }
    // The count query returns before any file is read or sorted.
    if (!items) {
        *count = names.size();
        return COSRet::OK;
    }
    if (*count < names.size()) {
        *count = names.size();
        return COSRet::BUFFER_TOO_SMALL;
    }
    // Names of eight digits sort as their numbers do: every item, data
    // records included, comes in ascending slot order.
    std::sort(names.begin(), names.end());

    for (size_t i = 0; i < names.size(); ++i) {
        _COSAPI_FPRecord& item = items[i];
        if (item.type != COSAPI_FPDATA_DATA) {
            item.type = COSAPI_FPDATA_INDEX;
            // Eight digits always fit in an unsigned long.
            item.index = std::strtoul(names[i].c_str(), nullptr, 10);
            item.size = 0;
            continue;
        }
        MOHRecord* read = nullptr;
        const COSRet r = readRecord((getDirPath() + names[i]).c_str(), &read);
        // A record that cannot be read or parsed ends the whole listing with its code; earlier
        // items are filled, *count is left as given.
        if (r != COSRet::OK) return r;
        const RecordPtr record(read);
        const size_t idLength = record->idLength();
        // The id goes only into the room the caller gave.
        if (idLength > item.size || (idLength && !item.data)) {
            // The item's size receives the length needed; *count stays as given.
            item.size = idLength;
            return COSRet::BUFFER_TOO_SMALL;
        }
        if (idLength) std::memcpy(item.data, record->id(), idLength);
        item.size = idLength;
    }
    *count = names.size();
    return COSRet::OK;
}

COSRet LocalStorage_MOH::removeRecord(const _COSAPI_FPRecord* record) const {
    if (!isIndexRecord(record)) return COSRet::ARGUMENTBAD;
    std::string path;
    COSRet r = recordPath(record->index, path);
    if (r != COSRet::OK) return r;
    if ((r = removeFile(path.c_str())) != COSRet::OK) return r;
    size_t left = 0;
    r = getRecordList(nullptr, &left);
    // Only an empty folder goes: whatever else someone keeps there stays,
    // and a link in it is never followed.
    if (r == COSRet::OK && left == 0) rmdir(getDirPath().c_str());
    // The code returned is the listing's; a failed rmdir is not reported.
    return r;
}
