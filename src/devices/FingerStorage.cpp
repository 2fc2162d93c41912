/*
 * Keeps finger records as fixed-size files, one folder per name under the storage folder, each
 * file named by a decimal number, and reconciles those files with the record list read from the
 * module. Every per-name operation first checks the name with checkName, builds the folder path
 * with folderOf, and lists the numeric file names in ascending order with recordNumbers.
 * storeFinger writes under the lowest free number, while deleteFingers and renameFinger read each
 * file in turn through walkRecordFiles. getValidRecords and getValidStores run a Reconciliation
 * that pairs each file with the first matching module record and deletes unmatched files the
 * caller's filter claims, then copy the pairs out under a count-query protocol. The folder
 * contents are the only state shared between calls; buffers that may hold templates are
 * SecureBytes.
 */
#include "FingerStorage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "COSAPI.h"
#include "FPRecordList.h"
#include "alg_ossl.h"
#include "vtbio_file.h"
#include "vtbio_ident.h"
#include "vtbio_log.h"

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// An index record keeps its slot as four bytes, most significant first; isSameRecord decodes the
// same layout.
constexpr uint32_t kIndexLength = 4;
// Room of the module list the reconciliation reads.
constexpr size_t kModuleListRoom = 100;
// Marks that no module record has matched yet; positions in the module list stay below
// kModuleListRoom, so this value never clashes with a real one.
constexpr size_t kNoMatch = std::numeric_limits<size_t>::max();

// Values below start are passed over; from there the candidate grows while
// the list holds it.
template <class ValueAt>
size_t lowestFree(size_t start, size_t count, ValueAt valueAt) {
    // With start 2 and values {0, 1, 2, 3, 5}, the skip stops at i 2, then the candidate climbs 2,
    // 3 and returns 4 because 5 breaks the run. An empty list returns start. The list must be
    // ascending without repeats, or a gap can be missed.
    size_t i = 0;
    while (i < count && valueAt(i) < start) ++i;
    size_t candidate = start;
    for (; i < count && valueAt(i) == candidate; ++i) ++candidate;
    return candidate;
}

// Owns a file descriptor and closes it at scope exit; release hands it to another owner, as rmdir
// does to emptyFolder, so it is closed only once.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Lets unique_ptr close a DIR stream; closedir also closes the descriptor a stream from fdopendir
// was made on.
struct DirClose {
    void operator()(DIR* dir) const { closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirClose>;

// A name becomes a folder under the storage folder: it must name one of its
// own there.
COSRet checkName(const char* name) {
    if (!name) return COSRet::ARGUMENTBAD;
    // Refusing '/' and any ".." keeps the folder a direct child of the storage folder, and "a..b"
    // is refused as well; "" or "." would make the storage folder itself the record folder.
    if (!*name || std::strcmp(name, ".") == 0 || std::strchr(name, '/') || std::strstr(name, "..")) {
        VTBIO_LOG("record folder name refused: %s", name);
        return COSRet::IN_DATA_INVALID;
    }
    return COSRet::OK;
}

// The storage folder ends in '/', so the result does too and recordPath can append the number
// directly.
std::string folderOf(const char* name) { return FingerStorage::storageFolder() + name + "/"; }

std::string recordPath(const std::string& folder, size_t number) { return folder + std::to_string(number); }

// The number a record file's name stands for; false for other entries and
// for numbers beyond size_t.
bool recordNumber(const char* fileName, size_t& number) {
    // Digits only, so ".", ".." and names such as "1.tmp" are skipped, and strtoull then consumes
    // the whole name.
    if (FingerStorage::validateRecordFileName(fileName) != COSRet::OK) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(fileName, &end, 10);
    // ERANGE catches values above unsigned long long; the second test only matters where size_t is
    // narrower than that.
    if (errno == ERANGE || value > std::numeric_limits<size_t>::max()) return false;
    number = static_cast<size_t>(value);
    return true;
}

// The numbers of the folder's record files, ascending and without repeats
// ("01" and "1" are one file number); false when the folder cannot be opened.
bool recordNumbers(const std::string& folder, std::vector<size_t>& numbers) {
    numbers.clear();
    Dir dir(opendir(folder.c_str()));
    if (!dir) return false;
    while (const dirent* entry = readdir(dir.get())) {
        size_t number = 0;
        if (recordNumber(entry->d_name, number)) numbers.push_back(number);
    }
    // readdir returns entries in no set order, so sorting gives the ascending order callers rely
    // on; unique then merges "01" and "1", which parse to the same number.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return true;
}

// A record read for a comparison; it may hold a template, so it is wiped
// when released.
class ScratchRecord {
public:
    // Sized for exactly one record file.
    ScratchRecord() : m_bytes(sizeof(_vt_store_data)) {}
    bool ok() const { return m_bytes.ok(); }
    _vt_store_data* get() { return reinterpret_cast<_vt_store_data*>(m_bytes.data()); }

private:
    commossl::SecureBytes m_bytes;
};

bool nameEquals(const _vt_store_data& stored, const char* name) {
    // strnlen caps the length at the field size in case a file has no terminator; equal lengths
    // plus equal bytes make the match exact, so a stored "ab" does not match "abc".
    const size_t length = strnlen(stored.name, VT_STORE_NAME_SIZE);
    return length == std::strlen(name) && std::memcmp(stored.name, name, length) == 0;
}

// The struct is packed, so every byte belongs to a field and two records are equal only when their
// files would be identical.
bool sameBytes(const _vt_store_data& a, const _vt_store_data& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// Reads the name's record files in number order and hands each, with its
// path, to visit; a failure or a visit that is done ends the walk.
template <class Visit>
COSRet walkRecordFiles(const char* name, Visit visit) {
    COSRet code = checkName(name);
    if (code != COSRet::OK) return code;
    const std::string folder = folderOf(name);
    std::vector<size_t> numbers;
    if (!recordNumbers(folder, numbers)) return COSRet::FILE_NOT_FOUND;
    // One buffer serves every file; read_file zeroes it before each read, so a short file cannot
    // keep bytes of the previous one.
    ScratchRecord stored;
    if (!stored.ok()) return COSRet::HOST_MEMORY;
    for (size_t number : numbers) {
        const std::string path = recordPath(folder, number);
        if ((code = FingerStorage::read_file(path.c_str(), stored.get())) != COSRet::OK) return code;
        bool done = false;
        // A visit sets done to stop after the current file, as renameFinger does after its first
        // match; a code other than OK also stops the walk and is returned.
        if ((code = visit(path, *stored.get(), done)) != COSRet::OK || done) return code;
    }
    return COSRet::OK;
}

// Empties an open folder: its regular files and, depth first, its
// sub-folders; entries of other kinds (links among them) stay. Every entry is
// looked at and removed through the folder's descriptor, so a link is never
// followed. Takes the descriptor over.
bool emptyFolder(int fd) {
    // If fdopendir fails the descriptor is still owned here and is closed; on success the DIR
    // stream owns it and closes it.
    Dir dir(fdopendir(fd));
    if (!dir) {
        close(fd);
        return false;
    }
    const int at = dirfd(dir.get());
    // Names are gathered before anything is removed, so the removals do not disturb the readdir
    // walk.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    bool ok = true;
    for (const std::string& name : names) {
        struct stat st {};
        if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
        } else if (S_ISREG(st.st_mode)) {
            // The removal runs before ok is tested, so one failure does not skip the remaining
            // entries; the result is true only if every step succeeded.
            ok = unlinkat(at, name.c_str(), 0) == 0 && ok;
        } else if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the entry became a link after fstatat; the new
            // descriptor goes to the recursive call, which closes it.
            const int sub = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ok = sub >= 0 && emptyFolder(sub) && ok;
            // Removal is tried even when emptying failed; it then fails on the non-empty folder
            // and ok stays false.
            ok = unlinkat(at, name.c_str(), AT_REMOVEDIR) == 0 && ok;
        }
    }
    return ok;
}

// The name's record files of the record-name filter, each paired with the
// first module record that matches it. Files of the caller's context that
// no module record matches are deleted on the way.
class Reconciliation {
public:
    COSRet run(const char* name, _COSAPIContext* handle, _COSAPI_FPDataType type, FingerStorage::Filter filter,
               void* filterData, const char* recordName) {
        // m_module gets room for kModuleListRoom records of the requested form; moduleCount goes
        // in as that room and is then used as the number of module records.
        COSRet code = m_module.make(kModuleListRoom, type);
        if (code != COSRet::OK) return code;
        size_t moduleCount = kModuleListRoom;
        if ((code = COSAPI_GetFPList(handle, nullptr, m_module.get(), &moduleCount)) != COSRet::OK) return code;

        size_t fileCount = 0;
        // The first call only counts; with no files m_bytes stays null and the loop below does
        // nothing. If files appear between the two calls, the second gives BUFFER_TOO_SMALL and
        // that code is returned.
        if ((code = FingerStorage::readFingers(name, nullptr, &fileCount)) != COSRet::OK) return code;
        if (fileCount > 0) {
            // Each record is 30893 bytes, so three files need 92679 bytes.
            m_bytes = std::make_unique<commossl::SecureBytes>(fileCount * sizeof(_vt_store_data));
            if (!m_bytes->ok()) return COSRet::HOST_MEMORY;
            if ((code = FingerStorage::readFingers(name, files(), &fileCount)) != COSRet::OK) return code;
        }

        for (size_t i = 0; i < fileCount; ++i) {
            const _vt_store_data& file = files()[i];
            // Files whose name field differs from recordName are neither paired nor deleted.
            if (recordName && !nameEquals(file, recordName)) continue;
            size_t match = kNoMatch;
            // The search stops at the first match, so each file pairs with at most one module
            // record, the earliest in the list; isSameRecord applies the filter, so files outside
            // the context never match.
            for (size_t j = 0; j < moduleCount && match == kNoMatch; ++j) {
                if (FingerStorage::isSameRecord(&file, &m_module[j], filter, filterData) == COSRet::OK) match = j;
            }
            if (match != kNoMatch) {
                m_valid.emplace_back(i, match);
            } else if (filter(&file, filterData) == COSRet::OK) {
                VTBIO_LOG("delete records that not exists in device");
                if ((code = FingerStorage::deleteFingers(name, &file, 1)) != COSRet::OK) return code;
            }
        }
        return COSRet::OK;
    }

    // Pairs of file position and module list position, in ascending file-number order.
    const std::vector<std::pair<size_t, size_t>>& valid() const { return m_valid; }
    const _vt_store_data& file(size_t i) { return files()[i]; }
    const _COSAPI_FPRecord& moduleRecord(size_t j) const { return m_module[j]; }

private:
    // Null when no file was read; file() is only called with positions from m_valid, which is then
    // empty.
    _vt_store_data* files() {
        return m_bytes && m_bytes->ok() ? reinterpret_cast<_vt_store_data*>(m_bytes->data()) : nullptr;
    }

    FPRecordList m_module;
    // The files hold templates: their copies are wiped when released.
    std::unique_ptr<commossl::SecureBytes> m_bytes;
    std::vector<std::pair<size_t, size_t>> m_valid;
};

// Reconciles, then hands each valid file and its module record to put, in
// folder order, under the size protocol of the outputs: a null output asks
// for the count, a short one is told the count needed.
template <class Out, class Put>
COSRet reconcileInto(const char* name, _COSAPIContext* handle, _COSAPI_FPDataType type, Out* out, size_t* count,
                     FingerStorage::Filter filter, void* filterData, const char* recordName, Put put) {
    // The filter is required because Reconciliation calls it directly for unmatched files.
    if (!filter || !count) return COSRet::ARGUMENTBAD;
    Reconciliation reconciled;
    // Stale files are deleted on every call, a count query included.
    COSRet code = reconciled.run(name, handle, type, filter, filterData, recordName);
    if (code != COSRet::OK) return code;
    const size_t need = reconciled.valid().size();
    // A null output reports the count with OK; a short one reports it with BUFFER_TOO_SMALL and
    // writes nothing, so 3 valid pairs against a *count of 2 set *count to 3.
    if (!out || *count < need) {
        *count = need;
        return out ? COSRet::BUFFER_TOO_SMALL : COSRet::OK;
    }
    size_t stored = 0;
    for (const auto& pair : reconciled.valid()) {
        code = put(out[stored], reconciled.file(pair.first), reconciled.moduleRecord(pair.second));
        // On a failed put, *count is left as given and the outputs before it are already filled.
        if (code != COSRet::OK) return code;
        ++stored;
    }
    *count = stored;
    return COSRet::OK;
}

}  // namespace

// secure_getenv gives null in privileged processes such as setuid ones, so only ordinary processes
// can move the folder; an empty override falls back to the built-in folder.
std::string FingerStorage::storageFolder() {
    const char* override = secure_getenv(VTBIO_STORAGE_FOLDER_ENV);
    std::string folder = (override && *override) ? override : VTBIO_STORAGE_FOLDER;
    if (folder.back() != '/') folder += '/';
    return folder;
}

// All checks come before the memset, so out is untouched on any error; a name shorter than
// VT_STORE_NAME_SIZE leaves at least one zero byte after it.
COSRet FingerStorage::fpRecord2StoreData(const _COSAPI_DevInfo* info, const char* name,
                                         const _COSAPI_FPRecord* record, _vt_store_data* out) {
    if (!info || !name || !record || !out) return COSRet::ARGUMENTBAD;
    const size_t nameLength = std::strlen(name);
    if (nameLength >= VT_STORE_NAME_SIZE) return COSRet::DATA_LEN_ERROR;
    if (record->type != COSAPI_FPDATA_INDEX && record->type != COSAPI_FPDATA_DATA) return COSRet::NOT_SUPPORTED;
    if (record->type == COSAPI_FPDATA_DATA) {
        if (record->size == 0 || record->size > VT_STORE_DATA_SIZE) return COSRet::DATA_LEN_ERROR;
        if (!record->data) return COSRet::ARGUMENTBAD;
    }
    // Zeroing first leaves format 0 and keeps the unused name and data bytes zero, which the
    // byte-for-byte comparison in deleteFingers depends on.
    std::memset(static_cast<void*>(out), 0, sizeof(*out));
    out->deviceWord = info->firmwareVersion;
    std::memcpy(out->serial, info->pbSerialNumber, VT_STORE_SERIAL_SIZE);
    std::memcpy(out->name, name, nameLength);
    out->dataType = static_cast<uint8_t>(record->type);
    if (record->type == COSAPI_FPDATA_INDEX) {
        // Index 258 is stored as bytes 00 00 01 02.
        const uint32_t index = static_cast<uint32_t>(record->index);
        out->length = kIndexLength;
        out->data[0] = static_cast<uint8_t>(index >> 24);
        out->data[1] = static_cast<uint8_t>(index >> 16);
        out->data[2] = static_cast<uint8_t>(index >> 8);
        out->data[3] = static_cast<uint8_t>(index);
    } else {
        out->length = static_cast<uint32_t>(record->size);
        std::memcpy(out->data, record->data, record->size);
    }
    return COSRet::OK;
}

COSRet FingerStorage::write_file(const char* path, const _vt_store_data* record) {
    if (!path || !record) return COSRet::ARGUMENTBAD;
    // The whole struct is written whatever the length, so every record file has the same size.
    return vtbio_replace_file(path, record, sizeof(*record), kFileMode);
}

COSRet FingerStorage::read_file(const char* path, _vt_store_data* record) {
    if (!path || !record) return COSRet::ARGUMENTBAD;
    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    Descriptor fd(open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return COSRet::FILE_NOT_FOUND;
    auto* bytes = reinterpret_cast<unsigned char*>(record);
    size_t done = 0;
    while (done < sizeof(*record)) {
        const ssize_t n = read(fd.get(), bytes + done, sizeof(*record) - done);
        // EINTR restarts the read; end of file ends the loop early, leaving the unread tail at the
        // zeroes set above.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return COSRet::UNKOWN;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return COSRet::OK;
}

// Each prefix ending before a '/' is made in turn, from index 1 so a leading '/' gives no empty
// path; EEXIST counts as success. For "a/b/" it makes "a", then "a/b", then tries "a/b/", which
// already exists.
COSRet FingerStorage::mkdirs(const char* path) {
    if (!path) return COSRet::ARGUMENTBAD;
    const std::string full(path);
    if (full.empty()) return COSRet::OK;
    auto make = [](const std::string& folder) {
        return ::mkdir(folder.c_str(), kFolderMode) == 0 || errno == EEXIST;
    };
    for (size_t i = 1; i < full.size(); ++i) {
        if (full[i] != '/') continue;
        const std::string folder = full.substr(0, i);
        VTBIO_LOG("mkdir %s", folder.c_str());
        if (!make(folder)) return COSRet::FILE_NOT_FOUND;
    }
    return make(full) ? COSRet::OK : COSRet::FILE_NOT_FOUND;
}

COSRet FingerStorage::rmdir(const char* path) {
    if (!path) return COSRet::ARGUMENTBAD;
    // A trailing '/' would have a link in the folder's place followed.
    std::string folder(path);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // O_NOFOLLOW makes the open fail when the folder itself is a link, so nothing it points at is
    // emptied.
    Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return COSRet::FILE_NOT_FOUND;
    // release hands the descriptor to emptyFolder, which closes it through its DIR stream, so the
    // Descriptor closes nothing.
    bool ok = emptyFolder(fd.release());
    // The folder is removed even after a partial empty; that removal fails while entries remain.
    ok = ::rmdir(folder.c_str()) == 0 && ok;
    return ok ? COSRet::OK : COSRet::UNKOWN;
}

COSRet FingerStorage::validateRecordFileName(const char* text) {
    if (!text) return COSRet::ARGUMENTBAD;
    // The empty string is refused; leading zeros are accepted.
    if (!*text) return COSRet::IN_DATA_INVALID;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return COSRet::IN_DATA_INVALID;
    }
    return COSRet::OK;
}

COSRet FingerStorage::storeFinger(const char* name, const _vt_store_data* record) {
    COSRet code = checkName(name);
    if (code != COSRet::OK) return code;
    if (!record) return COSRet::ARGUMENTBAD;
    const std::string folder = folderOf(name);
    // Makes the storage folder and the name's folder when they are missing.
    if ((code = mkdirs(folder.c_str())) != COSRet::OK) return code;
    std::vector<size_t> numbers;
    if (!recordNumbers(folder, numbers)) return COSRet::FILE_NOT_FOUND;
    size_t number = 0;
    // numbers is ascending without repeats, as findFreeIndex needs; with files 0, 1 and 3 the new
    // record goes to 2.
    findFreeIndex(0, numbers.data(), numbers.size(), &number);
    const std::string path = recordPath(folder, number);
    VTBIO_LOG("store record in file: %s", path.c_str());
    return write_file(path.c_str(), record);
}

// A folder that cannot be opened counts as an empty store rather than an error.
COSRet FingerStorage::readFingers(const char* name, _vt_store_data* records, size_t* count) {
    if (!count) return COSRet::ARGUMENTBAD;
    COSRet code = checkName(name);
    if (code != COSRet::OK) return code;
    const std::string folder = folderOf(name);
    std::vector<size_t> numbers;
    if (!recordNumbers(folder, numbers)) {
        *count = 0;
        return COSRet::OK;
    }
    if (!records) {
        *count = numbers.size();
        return COSRet::OK;
    }
    if (*count < numbers.size()) {
        *count = numbers.size();
        return COSRet::BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < numbers.size(); ++i) {
        // Files are read in ascending number order, so records[i] is the file with the i-th lowest
        // number.
        code = read_file(recordPath(folder, numbers[i]).c_str(), &records[i]);
        if (code == COSRet::FILE_NOT_FOUND) {
            // A file that went away meanwhile: the store counts as empty.
            *count = 0;
            return COSRet::OK;
        }
        if (code != COSRet::OK) return code;
    }
    *count = numbers.size();
    return COSRet::OK;
}

COSRet FingerStorage::reorderFinger(const char* name) {
    const COSRet code = checkName(name);
    if (code != COSRet::OK) return code;
    const std::string folder = folderOf(name);
    std::vector<size_t> numbers;
    if (!recordNumbers(folder, numbers)) return COSRet::OK;
    // Files 2, 5 and 7 become 0, 1 and 2 in that order; a file whose number already equals its
    // position is left alone.
    for (size_t j = 0; j < numbers.size(); ++j) {
        if (numbers[j] == j) continue;
        const std::string from = recordPath(folder, numbers[j]);
        const std::string to = recordPath(folder, j);
        VTBIO_LOG("rename file: %s to %s", from.c_str(), to.c_str());
        // The numbers below j are taken by the files already moved, so the
        // target is free; a failed move leaves the file where it was.
        std::rename(from.c_str(), to.c_str());
    }
    return COSRet::OK;
}

// Every file equal byte for byte to any of the given records is removed, so duplicates all go;
// done is never set, so the walk covers the whole folder. A missing folder gives FILE_NOT_FOUND.
COSRet FingerStorage::deleteFingers(const char* name, const _vt_store_data* records, size_t count) {
    if (!records || count == 0) return COSRet::ARGUMENTBAD;
    return walkRecordFiles(name, [&](const std::string& path, _vt_store_data& stored, bool&) {
        bool equal = false;
        for (size_t i = 0; i < count && !equal; ++i) equal = sameBytes(stored, records[i]);
        if (!equal) return COSRet::OK;
        VTBIO_LOG("deleting %s", path.c_str());
        // unlink removes a link itself, never what it points at.
        return unlink(path.c_str()) == 0 ? COSRet::OK : COSRet::UNKOWN;
    });
}

// Removes every name folder and then the storage folder itself.
COSRet FingerStorage::deleteAllFingers() { return rmdir(storageFolder().c_str()); }

// Only the first file in number order whose name field equals oldName is rewritten, at its own
// path.
COSRet FingerStorage::renameFinger(const char* name, const char* oldName, const char* newName) {
    if (!oldName || !*oldName || !newName || !*newName) return COSRet::ARGUMENTBAD;
    return walkRecordFiles(name, [&](const std::string& path, _vt_store_data& stored, bool& done) {
        if (!nameEquals(stored, oldName)) return COSRet::OK;
        done = true;
        std::memset(stored.name, 0, VT_STORE_NAME_SIZE);
        // The field is cleared and at most 127 characters copied, so the stored name always ends
        // with a zero byte; the rest of the record is kept as read.
        std::memcpy(stored.name, newName, strnlen(newName, VT_STORE_NAME_SIZE - 1));
        VTBIO_LOG("rename %s to %s", oldName, stored.name);
        return write_file(path.c_str(), &stored);
    });
}

// The records must be in ascending index order without repeats.
COSRet FingerStorage::findFreeIndex(size_t start, const _COSAPI_FPRecord* records, size_t count,
                                    size_t* freeIndex) {
    if (!freeIndex || (!records && count > 0)) return COSRet::ARGUMENTBAD;
    *freeIndex = lowestFree(start, count, [records](size_t i) { return records[i].index; });
    return COSRet::OK;
}

COSRet FingerStorage::findFreeIndex(size_t start, const size_t* values, size_t count, size_t* freeIndex) {
    if (!freeIndex || (!values && count > 0)) return COSRet::ARGUMENTBAD;
    *freeIndex = lowestFree(start, count, [values](size_t i) { return values[i]; });
    return COSRet::OK;
}

COSRet FingerStorage::isSameRecord(const _vt_store_data* stored, const _COSAPI_FPRecord* record, Filter filter,
                                   void* filterData) {
    if (!stored || !record) return COSRet::ARGUMENTBAD;
    // The filter runs first, so an excluded record gets the filter's own code before any
    // comparison.
    if (filter) {
        const COSRet excluded = filter(stored, filterData);
        if (excluded != COSRet::OK) return excluded;
    }
    if (stored->dataType != static_cast<uint8_t>(record->type)) return COSRet::IN_DATA_INVALID;
    if (record->type == COSAPI_FPDATA_INDEX) {
        // Reverses the layout written by fpRecord2StoreData: bytes 00 00 01 02 give 258.
        const size_t index = (static_cast<size_t>(stored->data[0]) << 24) |
                             (static_cast<size_t>(stored->data[1]) << 16) |
                             (static_cast<size_t>(stored->data[2]) << 8) | stored->data[3];
        return stored->length == kIndexLength && index == record->index ? COSRet::OK : COSRet::IN_DATA_INVALID;
    }
    // A zero size compares no bytes, so a template of length 0 matches on the lengths alone.
    if (record->type == COSAPI_FPDATA_DATA) {
        // A length beyond the record (a damaged file) matches nothing.
        const bool same = stored->length == record->size && record->size <= VT_STORE_DATA_SIZE &&
                          (record->size == 0 || std::memcmp(stored->data, record->data, record->size) == 0);
        return same ? COSRet::OK : COSRet::IN_DATA_INVALID;
    }
    return COSRet::IN_DATA_INVALID;
}

COSRet FingerStorage::getValidRecords(const char* name, _COSAPIContext* handle, _COSAPI_FPDataType type,
                                      _COSAPI_FPRecord* records, size_t* count, Filter filter, void* filterData,
                                      const char* recordName) {
    // Each output is copied by COSAPI_CopyFPRecord from the matched module record; the file only
    // selects which one.
    return reconcileInto(name, handle, type, records, count, filter, filterData, recordName,
                         [](_COSAPI_FPRecord& out, const _vt_store_data&, const _COSAPI_FPRecord& module) {
                             return COSAPI_CopyFPRecord(&out, &module);
                         });
}

COSRet FingerStorage::getValidStores(const char* name, _COSAPIContext* handle, _COSAPI_FPDataType type,
                                     _vt_store_data* stores, size_t* count, Filter filter, void* filterData,
                                     const char* recordName) {
    // Each output is a copy of the matched file; the module record only confirms it.
    return reconcileInto(name, handle, type, stores, count, filter, filterData, recordName,
                         [](_vt_store_data& out, const _vt_store_data& file, const _COSAPI_FPRecord&) {
                             out = file;
                             return COSRet::OK;
                         });
}
