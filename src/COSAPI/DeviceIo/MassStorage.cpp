/*
 * Implements the SCSI-generic mass-storage transport on Linux. Enumeration lists the SCSI device
 * folder, keeps the host:channel:target:lun entries in numeric order, and runs a family validator
 * on each one. The validator checks the peripheral type and the vendor, finds the node child of
 * the device folder, and matches that child's major:minor against the nodes in the device
 * directory; it overwrites the entry name with the node path, which goes into a NUL-separated
 * multi-string. Connect opens that node and creates a mutex named after the path. Each send takes
 * the mutex and issues one SG_IO request, built from a CDB with a length-byte prefix; reset does
 * nothing and disconnect closes both.
 */
#include "MassStorage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CommMutexWrapper.h"
#include "DevTypeTable.h"

namespace {

// The lock name is this prefix followed by the device path; Connect refuses a path whose lock name
// would not fit in kLockNameSize.
constexpr char kLockPrefix[] = "MassStorage_Lock_";
constexpr size_t kLockNameSize = 1024;
// Entry names and node paths travel in buffers of this size.
constexpr size_t kNameSize = DEV_PATH_SIZE;
// The longest /dev path the node search looks at.
constexpr size_t kDevPathMax = 4096;
// Peripheral types listed: direct-access disks and CD/DVD drives.
constexpr long kTypeDisk = 0;
constexpr long kTypeCdrom = 5;
// The check bit of the request's info word.
constexpr unsigned kInfoCheck = SG_INFO_CHECK;
// The SCSI status byte GOOD; any other status, such as CHECK CONDITION, makes SendCommand report
// COMMUNICATE_FAIL.
constexpr uint8_t kStatusGood = 0x00;

// The vendors of the validators without a device-type row of their own.
constexpr const char* kVendorsZIR[] = {"ZIR"};
constexpr const char* kVendorsVeltrane[] = {"VTRN"};

// The vendors a device type's row accepts (DevTypeTable.cpp holds them).
DevRet validateForType(int32_t type, const char* dir, char* name, size_t size) {
    // A type code with no built-in row, or whose row uses another transport, makes every entry
    // fail with DEVTYPE_INVALID; the scan then skips them all and still returns OK with a count of
    // 0.
    const DevTypeRow* row = DevType_FindBuiltin(type);
    if (row == nullptr || row->transport != DevTransport::ScsiGeneric) return DevRet::DEVTYPE_INVALID;
    return MassStorage_Inner_IsValidDevice(dir, MASSSTORAGE_DEV_DIR, row->names.names, row->names.count, name, size);
}

// N is deduced from the array, so the vendor count passed on always matches the list.
template <size_t N>
DevRet validateWith(const char* const (&vendors)[N], const char* dir, char* name, size_t size) {
    return MassStorage_Inner_IsValidDevice(dir, MASSSTORAGE_DEV_DIR, vendors, N, name, size);
}

DevRet enumerate(MassStorageValidator validator, char* buffer, size_t* bufferLength, size_t* count) {
    return MassStorage_Inner_ScanDevice(validator, MASSSTORAGE_SCSI_DEVICES_DIR, buffer, bufferLength, count);
}

// An empty prefix matches every string.
bool startsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// One slash is inserted with no normalising, so "a/" and "b" give "a//b", which the kernel still
// resolves.
bool joinPath(const char* a, const char* b, std::string* out) {
    if (a == nullptr || b == nullptr) return false;
    *out = std::string(a) + "/" + b;
    return true;
}

// The entries of a folder, in name order; false when it cannot be listed.
// Each comes with its directory-entry type (DT_UNKNOWN resolved by lstat).
struct Entry {
    std::string name;
    unsigned char type;
};

// The "." and ".." entries are kept too; callers filter them out. If lstat fails, the type stays
// DT_UNKNOWN and nodeCandidate rejects the entry. Sorting by byte-wise name makes each later
// "first match" independent of readdir order.
bool listFolder(const char* dir, std::vector<Entry>* entries) {
    DIR* d = opendir(dir);
    if (d == nullptr) return false;
    while (const dirent* e = readdir(d)) {
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            const std::string path = std::string(dir) + "/" + e->d_name;
            if (lstat(path.c_str(), &st) == 0) {
                // Anything that is neither a link nor a folder, device files included, is recorded
                // as DT_REG.
                type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
            }
        }
        entries->push_back(Entry{e->d_name, type});
    }
    closedir(d);
    std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

// The children that may name a node: links and folders without a leading dot.
bool nodeCandidate(const Entry& e) { return (e.type == DT_LNK || e.type == DT_DIR) && e.name[0] != '.'; }

// Room for the NUL is needed: a 5-character name needs a size of at least 6. On false the output
// is left untouched.
bool copyName(const std::string& s, char* out, size_t size) {
    if (s.size() + 1 > size) return false;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

// The vendor read from sysfs is space-padded, so a padded "ZIR" must lose its trailing blanks
// before the exact strcmp against the vendor lists.
void stripTrailingBlanks(char* s) {
    size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == ' ') s[--n] = '\0';
}

// Whether a child of a device folder names its node, and of which kind.
bool qualifies(const std::string& name, MassStorageNodeKind* kind) {
    // Any name starting with "block" is a block node. The tape names need a trailing digit:
    // "scsi_tape:st0" qualifies, "scsi_tape:st" fails the length check, and "scsi_tape:st0a" fails
    // the digit check. *kind is also written on a false return, but callers ignore it then.
    const char* n = name.c_str();
    if (startsWith(n, "block")) {
        *kind = MassStorageNodeKind::Block;
        return true;
    }
    *kind = MassStorageNodeKind::Character;
    if (startsWith(n, "scsi_changer") || name == "scsi_generic" || name == "tape" || startsWith(n, "onstream_tape:os")) {
        return true;
    }
    return startsWith(n, "scsi_tape:st") && name.size() > std::strlen("scsi_tape:st") &&
           name.back() >= '0' && name.back() <= '9';
}

}  // namespace

// ---------------------------------------------------------------------------
// Function lists

#define MASSSTORAGE_LIST(list, enumerator)                                                                       \
    const DevFuncList list = {enumerator, MassStorage_Connect_Ex, MassStorage_DisConnect_Ex, MassStorage_SendCmd_Ex, \
                              MassStorage_Reset_Ex}

// Every list pairs a family enumerator with the same connect, disconnect, send and reset routines.
// Lists that share a validator, such as the three Vudi ones, enumerate the same devices.
MASSSTORAGE_LIST(g_MassStorage_FuncList, MassStorage_EnumDevice_Ex);
MASSSTORAGE_LIST(g_MassVudi3639_FuncList, MassStorage_EnumDevice_3639_Ex);
MASSSTORAGE_LIST(g_MassVudi3861_FuncList, MassStorage_EnumDevice_3861_Ex);
MASSSTORAGE_LIST(g_MassVudi261_FuncList, MassStorage_EnumDevice_261_Ex);
MASSSTORAGE_LIST(g_MassRZKTDisk_FuncList, MassStorage_EnumDevice_RZKTDisk_Ex);
MASSSTORAGE_LIST(g_MassBlockDisk_FuncList, MassStorage_EnumDevice_BlockDisk_Ex);
MASSSTORAGE_LIST(g_MassOvrelDisk1_FuncList, MassStorage_EnumDevice_OvrelDisk1_Ex);
MASSSTORAGE_LIST(g_MassFPDisk_TestCOS_FuncList, MassStorage_EnumDevice_FPDisk_TestCOS_Ex);
MASSSTORAGE_LIST(g_MassOvrelDisk2_FuncList, MassStorage_EnumDevice_OvrelDisk2_Ex);
MASSSTORAGE_LIST(g_MassOvrelDisk3_FuncList, MassStorage_EnumDevice_OvrelDisk3_Ex);
MASSSTORAGE_LIST(g_MassBrennK577_FuncList, MassStorage_EnumDevice_BrennK577_Ex);
MASSSTORAGE_LIST(g_MassTFCard_FuncList, MassStorage_EnumDevice_TFCard_Ex);
MASSSTORAGE_LIST(g_MassSarnikDisk_FuncList, MassStorage_EnumDevice_SarnikDisk_Ex);
MASSSTORAGE_LIST(g_MassTaxDisk_FuncList, MassStorage_EnumDevice_TaxDisk_Ex);
MASSSTORAGE_LIST(g_MassBlock2Disk_FuncList, MassStorage_EnumDevice_Block2Disk_Ex);
MASSSTORAGE_LIST(g_MassVTDisk_FuncList, MassStorage_EnumDevice_VTDisk_Ex);

#undef MASSSTORAGE_LIST

// ---------------------------------------------------------------------------
// Validators and enumerators

// Common: the vendors of the generic mass-storage row; the other families
// those of their own rows.
DevRet MassStorage_Inner_IsValidDevice_Common(const char* dir, char* name, size_t size) {
    return validateForType(0x10, dir, name, size);
}
DevRet MassStorage_Inner_IsValidDevice_Vudi(const char* dir, char* name, size_t size) {
    return validateForType(0x11, dir, name, size);
}
DevRet MassStorage_Inner_IsValidDevice_BrennK577(const char* dir, char* name, size_t size) {
    return validateForType(0x22, dir, name, size);
}
DevRet MassStorage_Inner_IsValidDevice_TaxDisk(const char* dir, char* name, size_t size) {
    return validateForType(0x32, dir, name, size);
}
DevRet MassStorage_Inner_IsValidDevice_TFCard(const char* dir, char* name, size_t size) {
    return validateForType(0x26, dir, name, size);
}
DevRet MassStorage_Inner_IsValidDevice_ZIR(const char* dir, char* name, size_t size) {
    return validateWith(kVendorsZIR, dir, name, size);
}
DevRet MassStorage_Inner_IsValidDevice_Veltrane(const char* dir, char* name, size_t size) {
    return validateWith(kVendorsVeltrane, dir, name, size);
}

// The filter is ignored; each enumerator is one scan of the SCSI devices folder with a fixed
// validator.
#define MASSSTORAGE_ENUMERATOR(function, validator)                                   \
    DevRet function(void* filter, char* buffer, size_t* bufferLength, size_t* count) { \
        (void)filter;                                                                 \
        return enumerate(validator, buffer, bufferLength, count);                     \
    }

MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_Ex, MassStorage_Inner_IsValidDevice_Common)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_3639_Ex, MassStorage_Inner_IsValidDevice_Vudi)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_3861_Ex, MassStorage_Inner_IsValidDevice_Vudi)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_261_Ex, MassStorage_Inner_IsValidDevice_Vudi)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_RZKTDisk_Ex, MassStorage_Inner_IsValidDevice_Common)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_BlockDisk_Ex, MassStorage_Inner_IsValidDevice_Common)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_OvrelDisk1_Ex, MassStorage_Inner_IsValidDevice_Common)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_FPDisk_TestCOS_Ex, MassStorage_Inner_IsValidDevice_Common)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_OvrelDisk2_Ex, MassStorage_Inner_IsValidDevice_Common)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_OvrelDisk3_Ex, MassStorage_Inner_IsValidDevice_Common)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_BrennK577_Ex, MassStorage_Inner_IsValidDevice_BrennK577)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_TFCard_Ex, MassStorage_Inner_IsValidDevice_TFCard)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_SarnikDisk_Ex, MassStorage_Inner_IsValidDevice_Common)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_TaxDisk_Ex, MassStorage_Inner_IsValidDevice_TaxDisk)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_Block2Disk_Ex, MassStorage_Inner_IsValidDevice_Common)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_VTDisk_Ex, MassStorage_Inner_IsValidDevice_Common)
MASSSTORAGE_ENUMERATOR(MassStorage_EnumDevice_FPDiskLoader_Ex, MassStorage_Inner_IsValidDevice_ZIR)

#undef MASSSTORAGE_ENUMERATOR

// ---------------------------------------------------------------------------
// Scan

bool MassStorage_Inner_scandir_select(const char* name) {
    // Rejects any name containing "mt", "ot" or "gen" anywhere, any name starting with "host" or
    // "target", and any name without a colon. So "2:0:0:0" is kept, and "host2" and "target2:0:0"
    // are dropped.
    if (name == nullptr) return false;
    for (const char* part : {"mt", "ot", "gen"}) {
        if (std::strstr(name, part) != nullptr) return false;
    }
    if (startsWith(name, "host") || startsWith(name, "target")) return false;
    return std::strchr(name, ':') != nullptr;
}

// Accepts exactly four decimal numbers joined by colons. The digit check rejects the signs and
// spaces that strtoull would otherwise take, and errno catches overflow. "1:0:0:0" gives
// {1,0,0,0}; "1:0:0" fails because the fourth number is missing, and "1:0:0:0:1" fails because
// text is left over.
bool MassStorage_Inner_parse_colon_list(const char* name, uint64_t hctl[4]) {
    if (name == nullptr) return false;
    const char* p = name;
    for (int i = 0; i < 4; ++i) {
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(p, &end, 10);
        if (errno != 0) return false;
        hctl[i] = v;
        p = end;
        if (i < 3) {
            if (*p != ':') return false;
            ++p;
        }
    }
    return *p == '\0';
}

// Compares the four numbers in order, so "10:0:0:0" sorts after "2:0:0:0", whereas strcmp would
// put it first.
int MassStorage_Inner_cmp_hctl(const char* a, const char* b) {
    uint64_t ha[4];
    uint64_t hb[4];
    const bool pa = MassStorage_Inner_parse_colon_list(a, ha);
    const bool pb = MassStorage_Inner_parse_colon_list(b, hb);
    // A name that does not parse goes before the ones that do; the order
    // must stay a strict one for the sort, so such names order by name.
    if (!pa || !pb) {
        if (pa != pb) return pa ? 1 : -1;
        return std::strcmp(a, b);
    }
    for (int i = 0; i < 4; ++i) {
        if (ha[i] != hb[i]) return ha[i] < hb[i] ? -1 : 1;
    }
    return 0;
}

// A NULL buffer is a size query: it returns OK with the needed length and the count. With a
// capacity of 10 and one path "/dev/sg0" (9 bytes with its NUL), the path is copied, *bufferLength
// becomes 10 and buffer[9] ends the list. With a capacity of 9, nothing is copied and
// BUFFER_TOO_SMALL returns with 10 as the needed length. With no matches, the result is a single
// NUL of length 1.
DevRet MassStorage_Inner_ScanDevice(MassStorageValidator validator, const char* dir, char* buffer,
                                    size_t* bufferLength, size_t* count) {
    if (validator == nullptr || dir == nullptr || dir[0] == '\0' || bufferLength == nullptr || count == nullptr) {
        return DevRet::ARGUMENTBAD;
    }
    std::vector<Entry> entries;
    if (!listFolder(dir, &entries)) return DevRet::ENUM_FAIL;
    std::vector<std::string> names;
    for (const Entry& e : entries) {
        if (MassStorage_Inner_scandir_select(e.name.c_str())) names.push_back(e.name);
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return MassStorage_Inner_cmp_hctl(a.c_str(), b.c_str()) < 0;
    });

    const size_t capacity = *bufferLength;
    size_t total = 0;
    size_t found = 0;
    for (const std::string& entryName : names) {
        // An entry name that cannot fit the node buffer is skipped without an error.
        if (entryName.size() + 1 > kNameSize) continue;
        char path[kNameSize] = {};
        std::memcpy(path, entryName.c_str(), entryName.size() + 1);
        // The validator receives the entry name in path and, on OK, replaces it with the node's
        // path.
        if (validator(dir, path, sizeof path) != DevRet::OK) continue;
        path[kNameSize - 1] = '\0';
        // Because total only grows, once one path does not fit, no later path is copied either,
        // and the call ends with BUFFER_TOO_SMALL.
        const size_t need = std::strlen(path) + 1;
        // Room is kept for the final NUL: a path goes in only while the
        // running total stays below the capacity.
        if (buffer != nullptr && total + need < capacity) std::memcpy(buffer + total, path, need);
        total += need;
        ++found;
    }
    *bufferLength = total + 1;
    *count = found;
    if (buffer == nullptr) return DevRet::OK;
    if (capacity <= total) return DevRet::BUFFER_TOO_SMALL;
    buffer[total] = '\0';
    return DevRet::OK;
}

// ---------------------------------------------------------------------------
// Validation

DevRet MassStorage_Inner_GetFileValue(const char* path, char* value, size_t size) {
    // Reads only the first line, at most min(size, kNameSize) - 1 characters, and strips one
    // trailing newline. An empty or unreadable file gives ENUM_FAIL. The "e" mode flag opens the
    // file close-on-exec.
    if (path == nullptr || value == nullptr || size == 0) return DevRet::ARGUMENTBAD;
    FILE* f = std::fopen(path, "re");
    if (f == nullptr) return DevRet::ENUM_FAIL;
    const size_t limit = std::min<size_t>(size, kNameSize);
    const bool read = std::fgets(value, static_cast<int>(limit), f) != nullptr;
    std::fclose(f);
    if (!read) return DevRet::ENUM_FAIL;
    const size_t n = std::strlen(value);
    if (n > 0 && value[n - 1] == '\n') value[n - 1] = '\0';
    return DevRet::OK;
}

// Walks the candidates in name order and keeps the first that qualifies. A later one replaces it
// only while the kept one is "scsi_generic". With "scsi_generic" and "scsi_tape:st0", the generic
// node is seen first and then replaced by the tape node. With "block" and "scsi_generic", block
// stays.
DevRet MassStorage_Inner_non_sg_scan(const char* deviceDir, char* child, size_t size, MassStorageNodeKind* kind,
                                     bool* isDirectory) {
    if (deviceDir == nullptr || child == nullptr || size == 0 || kind == nullptr || isDirectory == nullptr) {
        return DevRet::ARGUMENTBAD;
    }
    std::vector<Entry> entries;
    if (!listFolder(deviceDir, &entries)) return DevRet::ENUM_FAIL;
    const Entry* kept = nullptr;
    MassStorageNodeKind keptKind = MassStorageNodeKind::None;
    for (const Entry& e : entries) {
        if (!nodeCandidate(e)) continue;
        MassStorageNodeKind k = MassStorageNodeKind::None;
        if (!qualifies(e.name, &k)) continue;
        // The generic node is the fallback: any other node kind wins over it.
        if (kept != nullptr && kept->name != "scsi_generic") continue;
        kept = &e;
        keptKind = k;
    }
    if (kept == nullptr) return DevRet::ENUM_FAIL;
    if (!copyName(kept->name, child, size)) return DevRet::ENUM_FAIL;
    *kind = keptKind;
    *isDirectory = kept->type == DT_DIR;
    return DevRet::OK;
}

// Returns the first link or non-dot folder in name order; with several candidates, the
// alphabetically first one wins.
DevRet MassStorage_Inner_first_sg_scan(const char* dir, char* entry, size_t size) {
    if (dir == nullptr || entry == nullptr || size == 0) return DevRet::ARGUMENTBAD;
    std::vector<Entry> entries;
    if (!listFolder(dir, &entries)) return DevRet::ENUM_FAIL;
    for (const Entry& e : entries) {
        if (!nodeCandidate(e)) continue;
        return copyName(e.name, entry, size) ? DevRet::OK : DevRet::ENUM_FAIL;
    }
    return DevRet::ENUM_FAIL;
}

// Reads "major:minor" from base/dev, for example "21:0" gives 21 and 0. It then looks in devDir
// for a node of the same kind with those numbers. lstat means links in devDir are never followed
// and so never match. Among several matches, the one with the latest modification time wins; a tie
// keeps the earlier name.
DevRet MassStorage_Inner_get_dev_node(const char* devDir, const char* base, MassStorageNodeKind kind, char* name,
                                      size_t size) {
    if (devDir == nullptr || base == nullptr || name == nullptr || size == 0) return DevRet::ARGUMENTBAD;
    std::string devFile;
    joinPath(base, "dev", &devFile);
    char numbers[kNameSize] = {};
    DevRet r = MassStorage_Inner_GetFileValue(devFile.c_str(), numbers, sizeof numbers);
    if (r != DevRet::OK) return r;
    unsigned wantMajor = 0;
    unsigned wantMinor = 0;
    if (std::sscanf(numbers, "%u:%u", &wantMajor, &wantMinor) != 2) return DevRet::ENUM_FAIL;

    std::vector<Entry> entries;
    if (!listFolder(devDir, &entries)) return DevRet::ENUM_FAIL;
    std::string best;
    timespec bestTime{};
    for (const Entry& e : entries) {
        const std::string path = std::string(devDir) + "/" + e.name;
        // Paths longer than kDevPathMax are skipped without being examined.
        if (path.size() > kDevPathMax) continue;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        const bool block = S_ISBLK(st.st_mode);
        if (!block && !S_ISCHR(st.st_mode)) continue;
        const MassStorageNodeKind k = block ? MassStorageNodeKind::Block : MassStorageNodeKind::Character;
        if (k != kind || major(st.st_rdev) != wantMajor || minor(st.st_rdev) != wantMinor) continue;
        const bool later = st.st_mtim.tv_sec > bestTime.tv_sec ||
                           (st.st_mtim.tv_sec == bestTime.tv_sec && st.st_mtim.tv_nsec > bestTime.tv_nsec);
        // best.empty() takes the first match even when its time is zero.
        if (best.empty() || later) {
            best = path;
            bestTime = st.st_mtim;
        }
    }
    if (best.empty()) return DevRet::ENUM_FAIL;
    // A path that does not fit would name another node.
    return copyName(best, name, size) ? DevRet::OK : DevRet::DEVNAME_TOO_LONG;
}

// name is in and out: the entry name comes in, and on OK it holds the device-node path. The type
// file must hold exactly "0" or "5": "0x" fails on the trailing character and an empty value fails
// on end == value. The vendor must equal one list entry exactly, with case counted.
DevRet MassStorage_Inner_IsValidDevice(const char* dir, const char* devDir, const char* const* vendors,
                                       size_t vendorCount, char* name, size_t size) {
    if (dir == nullptr || devDir == nullptr || vendors == nullptr || vendorCount == 0 || name == nullptr ||
        size == 0 || name[0] == '\0') {
        return DevRet::ARGUMENTBAD;
    }
    std::string deviceDir;
    joinPath(dir, name, &deviceDir);

    char value[kNameSize] = {};
    DevRet r = MassStorage_Inner_GetFileValue((deviceDir + "/type").c_str(), value, sizeof value);
    if (r != DevRet::OK) return r;
    char* end = nullptr;
    errno = 0;
    const long type = std::strtol(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0' || (type != kTypeDisk && type != kTypeCdrom)) {
        return DevRet::ENUM_FAIL;
    }

    r = MassStorage_Inner_GetFileValue((deviceDir + "/vendor").c_str(), value, sizeof value);
    if (r != DevRet::OK) return r;
    stripTrailingBlanks(value);
    bool known = false;
    for (size_t i = 0; i < vendorCount && !known; ++i) known = vendors[i] != nullptr && std::strcmp(value, vendors[i]) == 0;
    if (!known) return DevRet::ENUM_FAIL;

    char child[kNameSize] = {};
    MassStorageNodeKind kind = MassStorageNodeKind::None;
    bool isDirectory = false;
    r = MassStorage_Inner_non_sg_scan(deviceDir.c_str(), child, sizeof child, &kind, &isDirectory);
    if (r != DevRet::OK) return r;

    // Today's sysfs holds the node's folder inside block/ or scsi_generic/;
    // older kernels linked it from the device folder directly.
    std::string base = deviceDir;
    std::string nodeName = child;
    // For a folder child, the node's folder is the first candidate inside it; for a link child,
    // the child itself names the node's folder.
    if (isDirectory) {
        base = deviceDir + "/" + child;
        char first[kNameSize] = {};
        r = MassStorage_Inner_first_sg_scan(base.c_str(), first, sizeof first);
        if (r != DevRet::OK) return r;
        nodeName = first;
    }
    const std::string nodeDir = base + "/" + nodeName;
    struct stat st {};
    // stat follows links, so a link child that points at a folder is also resolved to its real
    // path here. Otherwise base stays as set above and dev is read from base/dev.
    if (stat(nodeDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Resolved without entering the folder: the host process keeps its
        // working directory.
        std::unique_ptr<char, decltype(&std::free)> resolved(realpath(nodeDir.c_str(), nullptr), &std::free);
        if (!resolved) return DevRet::ENUM_FAIL;
        base = resolved.get();
    }
    return MassStorage_Inner_get_dev_node(devDir, base.c_str(), kind, name, size);
}

// ---------------------------------------------------------------------------
// Connection

DevRet MassStorage_Connect_Ex(const char* path, const _deviceContext* context, void** handleOut) {
    (void)context;
    // The handle is cleared first, so every failure leaves *handleOut NULL when it was given.
    if (handleOut != nullptr) *handleOut = nullptr;
    if (path == nullptr || path[0] == '\0' || handleOut == nullptr) return DevRet::ARGUMENTBAD;
    char lockName[kLockNameSize];
    // For example, "/dev/sg1" gives "MassStorage_Lock_/dev/sg1", so connections to the same path
    // get the same lock name and their sends are serialised.
    const int n = std::snprintf(lockName, sizeof lockName, "%s%s", kLockPrefix, path);
    // A cut name would share its lock with another path.
    if (n < 0 || static_cast<size_t>(n) >= sizeof lockName) return DevRet::DEVNAME_TOO_LONG;

    // Sends in both directions go through ioctl on this descriptor; the node is never read or
    // written directly.
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return DevRet::CONNECT_FAIL;
    // With nothrow new, a failed allocation returns HOST_MEMORY instead of throwing; each failure
    // path after the open closes the descriptor by hand.
    std::unique_ptr<_massStorageDevice> record(new (std::nothrow) _massStorageDevice);
    if (!record) {
        close(fd);
        return DevRet::HOST_MEMORY;
    }
    record->fd = fd;
    const CommRet created = CommUtil_Mutex_Init(lockName, &record->lock);
    if (created != CommRet::OK) {
        close(fd);
        return DEVComm_CommUtilRetConvert(created);
    }
    *handleOut = record.release();
    return DevRet::OK;
}

// The handle must come from MassStorage_Connect_Ex, since it is cast back to that record and
// deleted.
DevRet MassStorage_DisConnect_Ex(void* handle, const _deviceContext* context) {
    (void)context;
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    auto* record = static_cast<_massStorageDevice*>(handle);
    if (record->fd >= 0) close(record->fd);
    record->fd = -1;
    if (record->lock != nullptr) CommUtil_Mutex_Destroy(record->lock);
    delete record;
    return DevRet::OK;
}

// These devices have nothing to reset; the output is not written.
DevRet MassStorage_Reset_Ex(void* handle, const _deviceContext* context, uint8_t* output, size_t* outputLength) {
    (void)handle;
    (void)context;
    (void)output;
    (void)outputLength;
    return DevRet::OK;
}

// ---------------------------------------------------------------------------
// Commands

DevRet MassStorage_Inner_BuildRequest(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength,
                                      int direction, uint32_t timeoutMs, MassStorageRequest* request) {
    // The CDB must be 1 to MASSSTORAGE_CDB_MAX bytes, and the data length must fit the header's
    // unsigned transfer length. Zeroing leaves dxferp NULL when there is no data. cmdp and sbp
    // point into the request itself, so a built request must be used in place and not copied.
    if (request == nullptr || cdb == nullptr || cdbLength == 0 || cdbLength > MASSSTORAGE_CDB_MAX) {
        return DevRet::ARGUMENTBAD;
    }
    if (data != nullptr && dataLength > UINT_MAX) return DevRet::ARGUMENTBAD;
    std::memset(request, 0, sizeof *request);
    std::memcpy(request->cdb, cdb, cdbLength);
    sg_io_hdr_t& h = request->hdr;
    // The interface id 'S' is what the SG_IO v3 interface requires.
    h.interface_id = 'S';
    h.dxfer_direction = direction;
    h.cmd_len = static_cast<unsigned char>(cdbLength);
    h.cmdp = request->cdb;
    h.mx_sb_len = static_cast<unsigned char>(sizeof request->sense);
    h.sbp = request->sense;
    // A zero length leaves no data phase, even though the direction is still set.
    if (data != nullptr && dataLength != 0) {
        h.dxferp = data;
        h.dxfer_len = static_cast<unsigned int>(dataLength);
    }
    h.timeout = timeoutMs;
    return DevRet::OK;
}

// Failure means either the ioctl failed or the device or host reported a problem. Neither the
// sense data nor the residual count reaches the caller.
DevRet MassStorage_Inner_SendCommand(int fd, MassStorageRequest* request) {
    if (request == nullptr) return DevRet::ARGUMENTBAD;
    if (ioctl(fd, SG_IO, &request->hdr) < 0) return DevRet::COMMUNICATE_FAIL;
    if ((request->hdr.info & kInfoCheck) != 0 || request->hdr.status != kStatusGood) return DevRet::COMMUNICATE_FAIL;
    return DevRet::OK;
}

// The input is one length byte, the CDB, then in send mode the data: a 6-byte CDB with 512 data
// bytes makes 519 bytes. In receive mode the input is exactly 1 + CDB length bytes, and
// *outputLength is read as the capacity but not written back.
DevRet MassStorage_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input, size_t inputLength,
                              uint8_t* output, size_t* outputLength) {
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    auto* record = static_cast<_massStorageDevice*>(handle);
    // The lock is taken before any argument check, so even a rejected call waits for other senders
    // on the path.
    CommMutexGuard lock(record->lock);
    if (lock.result() != CommRet::OK) return DEVComm_CommUtilRetConvert(lock.result());
    if (context == nullptr) return DevRet::CALL_NOT_SUPPORTED;

    // Without the context's flag, MASSSTORAGE_DEFAULT_TIMEOUT_MS applies, not an endless wait.
    uint64_t timeout = context->timeoutFlag != 0 ? context->timeoutMs : MASSSTORAGE_DEFAULT_TIMEOUT_MS;
    // UINT_MAX would tell the kernel to wait for ever.
    timeout = std::min<uint64_t>(timeout, UINT_MAX - 1u);

    // Only single-direction modes are supported; write-then-read is refused.
    if (context->mode != DEV_MODE_SEND && context->mode != DEV_MODE_RECEIVE) return DevRet::CALL_NOT_SUPPORTED;
    if (input == nullptr || inputLength == 0) return DevRet::ARGUMENTBAD;
    // A length byte of 0 passes this check but is refused by BuildRequest. The byte allows up to
    // 255, which BuildRequest caps at MASSSTORAGE_CDB_MAX.
    const size_t cdbLength = input[0];
    if (inputLength < cdbLength + 1) return DevRet::ARGUMENTBAD;

    MassStorageRequest request;
    DevRet r = DevRet::OK;
    if (context->mode == DEV_MODE_SEND) {
        // The data follows the CDB; the request only reads it.
        uint8_t* data = const_cast<uint8_t*>(input) + 1 + cdbLength;
        // When the input holds only the CDB, the data length is 0 and no data is sent.
        r = MassStorage_Inner_BuildRequest(input + 1, cdbLength, data, inputLength - 1 - cdbLength, SG_DXFER_TO_DEV,
                                           static_cast<uint32_t>(timeout), &request);
    } else {
        if (output == nullptr || outputLength == nullptr || inputLength != cdbLength + 1) return DevRet::ARGUMENTBAD;
        r = MassStorage_Inner_BuildRequest(input + 1, cdbLength, output, *outputLength, SG_DXFER_FROM_DEV,
                                           static_cast<uint32_t>(timeout), &request);
    }
    if (r != DevRet::OK) return r;
    return MassStorage_Inner_SendCommand(record->fd, &request);
}
