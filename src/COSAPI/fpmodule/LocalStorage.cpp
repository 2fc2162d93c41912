#include "LocalStorage.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "COSCommon.h"
#include "LocalStorageSecrets.h"
#include "alg_enc.h"

// ---- HostFileBytes ----

HostFileBytes::HostFileBytes(size_t size)
    : m_data(size ? new (std::nothrow) uint8_t[size]() : nullptr), m_size(m_data ? size : 0), m_failed(size && !m_data) {}

HostFileBytes::~HostFileBytes() { wipe(); }

HostFileBytes::HostFileBytes(HostFileBytes&& other) noexcept
    : length(other.length), m_data(std::move(other.m_data)), m_size(other.m_size), m_failed(other.m_failed) {
    other.m_size = 0;
    other.length = 0;
}

HostFileBytes& HostFileBytes::operator=(HostFileBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        m_data = std::move(other.m_data);
        m_size = other.m_size;
        m_failed = other.m_failed;
        length = other.length;
        other.m_size = 0;
        other.length = 0;
    }
    return *this;
}

void HostFileBytes::wipe() {
    if (m_data) OPENSSL_cleanse(m_data.get(), m_size);
}

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

bool fitsPath(const char* path) { return std::strlen(path) + 1 <= LocalStorage::PATH_CAPACITY; }

// The size of an open file, which is then read from its start.
COSRet sizeOf(FILE* f, size_t& size) {
    if (std::fseek(f, 0, SEEK_END) != 0) return COSRet::DATA_LEN_ERROR;
    const long end = std::ftell(f);
    if (end < 0 || std::fseek(f, 0, SEEK_SET) != 0) return COSRet::DATA_LEN_ERROR;
    size = static_cast<size_t>(end);
    return COSRet::OK;
}

// A read that brings nothing before the whole size is in (the file shrank,
// or the device failed) ends the attempt instead of repeating it.
COSRet readAll(FILE* f, unsigned char* buf, size_t size) {
    for (size_t done = 0; done < size;) {
        const size_t n = std::fread(buf + done, 1, size - done, f);
        if (n == 0) return COSRet::DATA_LEN_ERROR;
        done += n;
    }
    return COSRet::OK;
}

COSRet writeAll(FILE* f, const unsigned char* data, size_t size) {
    for (size_t done = 0; done < size;) {
        const size_t n = std::fwrite(data + done, 1, size - done, f);
        if (n == 0) return COSRet::DATA_WRITE_ERROR;
        done += n;
    }
    return COSRet::OK;
}

bool writeAllFd(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A write that makes no progress (a full file system) ends the
        // attempt rather than repeating it.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Where a file's folder is, "" for a bare name.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void syncFolder(const std::string& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Replaces path as a whole: the bytes go to a hidden temporary file in the
// same folder, which is flushed to the disk and renamed over path. The
// rename replaces a link at path itself, never what it points to.
COSRet replaceFile(const char* path, const unsigned char* data, size_t len) {
    const std::string target(path);
    const std::string folder = folderOf(target);
    std::string temp = folder + "." + target.substr(folder.size()) + ".XXXXXX";
    const int raw = mkostemp(&temp[0], O_CLOEXEC);
    if (raw < 0) return COSRet::FILE_NOT_FOUND;
    Fd fd(raw);
    bool written = fchmod(fd.get(), LocalStorage::FILE_MODE) == 0;
    COSRet r = written ? COSRet::OK : COSRet::FILE_NOT_FOUND;
    if (written && (!writeAllFd(fd.get(), data, len) || fsync(fd.get()) != 0 || close(fd.release()) != 0)) {
        r = COSRet::DATA_WRITE_ERROR;
    }
    if (r == COSRet::OK && rename(temp.c_str(), path) != 0) r = COSRet::FILE_NOT_FOUND;
    if (r != COSRet::OK) {
        fd.reset();
        unlink(temp.c_str());
        return r;
    }
    syncFolder(folder);
    return COSRet::OK;
}

// Creates one folder unless an entry of that name exists. The mode is set
// again after creation: a strict umask may have taken the owner's bits.
bool makeFolder(const char* path) {
    if (access(path, F_OK) == 0) return true;
    if (mkdir(path, LocalStorage::FOLDER_MODE) != 0) {
        struct stat st {};
        // Made by someone else meanwhile: it is there, and not ours to change.
        return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    }
    return chmod(path, LocalStorage::FOLDER_MODE) == 0;
}

enum class EntryKind { File, Folder, Other };

EntryKind kindOf(int dirFd, const dirent* entry) {
    switch (entry->d_type) {
        case DT_REG: return EntryKind::File;
        case DT_DIR: return EntryKind::Folder;
        case DT_UNKNOWN: break;
        default: return EntryKind::Other;
    }
    // Some file systems leave the kind to a separate look, which must not
    // follow a link either.
    struct stat st {};
    if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Other;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    return EntryKind::Other;
}

struct FolderEntry {
    std::string name;
    EntryKind kind;
};

// The entries of an open folder (the descriptor stays open), "." and ".."
// left out.
bool listFolder(int dirFd, std::vector<FolderEntry>& entries) {
    const int copy = dup(dirFd);
    if (copy < 0) return false;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        close(copy);
        return false;
    }
    rewinddir(dir);
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        entries.push_back({entry->d_name, kindOf(dirFd, entry)});
    }
    closedir(dir);
    return true;
}

// Empties the open folder: files are removed, sub-folders emptied and
// removed, anything else stays. Each step works relative to the folder's
// descriptor, so a folder swapped for a link meanwhile is never followed.
// pathLength is the length of the folder's path, bounding the tree as path
// buffers would.
bool emptyFolder(int dirFd, size_t pathLength) {
    std::vector<FolderEntry> entries;
    if (!listFolder(dirFd, entries)) return false;
    for (const FolderEntry& entry : entries) {
        if (pathLength + entry.name.size() + 2 > LocalStorage::PATH_CAPACITY) return false;
        if (entry.kind == EntryKind::File) {
            if (unlinkat(dirFd, entry.name.c_str(), 0) != 0) return false;
        } else if (entry.kind == EntryKind::Folder) {
            Fd sub(openat(dirFd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.get() < 0 || !emptyFolder(sub.get(), pathLength + entry.name.size() + 1)) return false;
            sub.reset();
            if (unlinkat(dirFd, entry.name.c_str(), AT_REMOVEDIR) != 0) return false;
        }
    }
    return true;
}

}  // namespace

// ---- LocalStorage ----

LocalStorage::LocalStorage(const std::string& folder) {
    char resolved[PATH_CAPACITY] = {};
    getRealPath(hostFolder(folder.c_str()).c_str(), resolved, sizeof(resolved));
    m_dirPath = resolved;
}

LocalStorage::~LocalStorage() = default;

std::string LocalStorage::hostFolder(const char* path) {
    if (!path) return std::string();
    static constexpr char kEtc[] = "/etc/";
    const char* root = secure_getenv(LOCALSTORAGE_ROOT_ENV);
    if (!root || !*root || std::strncmp(path, kEtc, sizeof(kEtc) - 1) != 0) return path;
    std::string moved(root);
    while (moved.size() > 1 && moved.back() == '/') moved.pop_back();
    return moved + (path + sizeof(kEtc) - 2);
}

COSRet LocalStorage::checkNamePart(const char* name) {
    if (!name || !*name || std::strchr(name, '/') || std::strstr(name, "..")) return COSRet::ARGUMENTBAD;
    return COSRet::OK;
}

COSRet LocalStorage::getAbsolutePath(char* out, size_t cap) {
    if (!out) return COSRet::ARGUMENTBAD;
    char link[PATH_CAPACITY];
    const ssize_t n = readlink("/proc/self/exe", link, sizeof(link));
    if (n < 1) return COSRet::UNKOWN;
    // A target that fills the whole buffer may have been cut short.
    if (static_cast<size_t>(n) >= sizeof(link)) return COSRet::BUFFER_TOO_SMALL;
    size_t keep = 0;
    for (ssize_t i = 0; i < n; ++i) {
        if (link[i] == '/') keep = static_cast<size_t>(i) + 1;
    }
    if (keep == 0) {
        if (cap > 0) out[0] = '\0';
        return COSRet::OK;
    }
    if (keep + 1 > cap) return COSRet::BUFFER_TOO_SMALL;
    std::memcpy(out, link, keep);
    out[keep] = '\0';
    return COSRet::OK;
}

COSRet LocalStorage::getRealPath(const char* path, char* out, size_t cap) {
    if (!path || !out) return COSRet::ARGUMENTBAD;
    const size_t n = std::strlen(path);
    if (path[0] == '/') {
        if (n + 1 > cap) return COSRet::BUFFER_TOO_SMALL;
        std::memcpy(out, path, n + 1);
        return COSRet::OK;
    }
    const COSRet r = getAbsolutePath(out, cap);
    if (r != COSRet::OK) return r;
    const size_t base = std::strlen(out);
    if (base + n + 1 > cap) return COSRet::BUFFER_TOO_SMALL;
    std::memcpy(out + base, path, n + 1);
    return COSRet::OK;
}

COSRet LocalStorage::mkdirs(const char* path) {
    if (!path) return COSRet::ARGUMENTBAD;
    const size_t n = std::strlen(path);
    if (n == 0) return COSRet::OK;
    if (!fitsPath(path)) return COSRet::BUFFER_TOO_SMALL;
    char buf[PATH_CAPACITY];
    std::memcpy(buf, path, n + 1);
    for (size_t i = 1; i < n; ++i) {
        const char c = buf[i];
        if (c != '/' && c != '\\') continue;
        buf[i] = '\0';
        const bool made = makeFolder(buf);
        buf[i] = c;
        if (!made) return COSRet::FILE_NOT_FOUND;
    }
    return makeFolder(buf) ? COSRet::OK : COSRet::FILE_NOT_FOUND;
}

COSRet LocalStorage::rmdirs(const char* path) {
    if (!path) return COSRet::ARGUMENTBAD;
    if (!fitsPath(path)) return COSRet::BUFFER_TOO_SMALL;
    // The folder itself is opened without following a link, so its trailing
    // slashes go first.
    std::string folder(path);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    Fd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return COSRet::FILE_NOT_FOUND;
    if (!emptyFolder(fd.get(), folder.size())) return COSRet::UNKOWN;
    fd.reset();
    return rmdir(folder.c_str()) == 0 ? COSRet::OK : COSRet::UNKOWN;
}

COSRet LocalStorage::fileExists(const char* path) {
    if (!path) return COSRet::ARGUMENTBAD;
    struct stat st {};
    return lstat(path, &st) == 0 ? COSRet::OK : COSRet::FILE_NOT_FOUND;
}

COSRet LocalStorage::removeFile(const char* path) {
    if (!path) return COSRet::ARGUMENTBAD;
    if (fileExists(path) != COSRet::OK) return COSRet::OK;
    return std::remove(path) == 0 ? COSRet::OK : COSRet::UNKOWN;
}

COSRet LocalStorage::readFileData(FILE* f, unsigned char* buf, size_t* len) {
    if (!f || !len) return COSRet::ARGUMENTBAD;
    size_t size = 0;
    COSRet r = sizeOf(f, size);
    if (r != COSRet::OK) return r;
    if (!buf) {
        *len = size;
        return COSRet::OK;
    }
    if (*len < size) {
        *len = size;
        return COSRet::BUFFER_TOO_SMALL;
    }
    if ((r = readAll(f, buf, size)) != COSRet::OK) return r;
    *len = size;
    return COSRet::OK;
}

COSRet LocalStorage::readFile(const char* path, unsigned char* buf, size_t* len) {
    if (!path || !len) return COSRet::ARGUMENTBAD;
    FilePtr f(std::fopen(path, "rbe"));
    if (!f) return COSRet::FILE_NOT_FOUND;
    // A folder opens for reading too, but has no content to give.
    struct stat st {};
    if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return COSRet::FILE_NOT_FOUND;
    return readFileData(f.get(), buf, len);
}

COSRet LocalStorage::readWhole(const char* path, HostFileBytes& out) {
    size_t size = 0;
    COSRet r = readFile(path, nullptr, &size);
    if (r != COSRet::OK) return r;
    HostFileBytes bytes(size);
    if (!bytes.ok()) return COSRet::HOST_MEMORY;
    bytes.length = size;
    // The file may have grown since its size was taken: asked again, it
    // answers BUFFER_TOO_SMALL rather than a cut copy.
    if ((r = readFile(path, bytes.data(), &bytes.length)) != COSRet::OK) return r;
    out = std::move(bytes);
    return COSRet::OK;
}

COSRet LocalStorage::listFiles(const char* folder, std::vector<std::string>& names) {
    if (!folder) return COSRet::ARGUMENTBAD;
    Fd fd(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<FolderEntry> entries;
    if (fd.get() < 0 || !listFolder(fd.get(), entries)) return COSRet::FILE_NOT_FOUND;
    for (FolderEntry& entry : entries) {
        if (entry.kind == EntryKind::File) names.push_back(std::move(entry.name));
    }
    return COSRet::OK;
}

COSRet LocalStorage::pathOut(const std::string& path, char* out, size_t* cap) {
    if (!cap) return COSRet::ARGUMENTBAD;
    const size_t needed = path.size() + 1;
    if (out && *cap < needed) {
        *cap = needed;
        return COSRet::BUFFER_TOO_SMALL;
    }
    if (out) std::memcpy(out, path.c_str(), needed);
    *cap = needed;
    return COSRet::OK;
}

COSRet LocalStorage::writeFileData(FILE* f, const unsigned char* data, size_t len) {
    if (!f || (!data && len)) return COSRet::ARGUMENTBAD;
    return writeAll(f, data, len);
}

COSRet LocalStorage::writeFile(const char* path, const unsigned char* data, size_t len) {
    if (!path || !*path || (!data && len)) return COSRet::ARGUMENTBAD;
    if (!fitsPath(path)) return COSRet::BUFFER_TOO_SMALL;
    return replaceFile(path, data, len);
}

COSRet LocalStorage::cipherBytes(const uint8_t* key, const uint8_t* iv, const uint8_t* in, size_t n, bool encrypt,
                                 HostFileBytes& out) {
    if (!key || !iv || !in || n == 0) return COSRet::ARGUMENTBAD;
    // Padding adds one to sixteen bytes; deciphering gives at most as many
    // as it takes.
    const size_t room = encrypt ? n + 16 : n;
    if (room < n) return COSRet::HOST_MEMORY;
    HostFileBytes result(room);
    if (!result.ok()) return COSRet::HOST_MEMORY;
    size_t produced = result.size();
    const COSRet r = COSCommon_CommUtilRetConvert(
        CommUtil_sm4_cbc(key, iv, in, n, result.data(), &produced, 1, encrypt ? 1 : 0));
    if (r != COSRet::OK) return r;
    result.length = produced;
    out = std::move(result);
    return COSRet::OK;
}

COSRet LocalStorage::readEncFile(FILE* f, unsigned char* buf, size_t* len) {
    if (!f || !len) return COSRet::ARGUMENTBAD;
    size_t size = 0;
    COSRet r = sizeOf(f, size);
    if (r != COSRet::OK) return r;
    HostFileBytes cipher(size);
    if (!cipher.ok()) return COSRet::HOST_MEMORY;
    if ((r = readAll(f, cipher.data(), size)) != COSRet::OK) return r;
    const LocalStorageSecrets& s = LocalStorageSecrets_Current();
    HostFileBytes plain;
    if ((r = cipherBytes(s.fileKey.data(), s.fileIV.data(), cipher.data(), size, false, plain)) != COSRet::OK)
        return r;
    if (!buf) {
        *len = plain.length;
        return COSRet::OK;
    }
    if (*len < plain.length) return COSRet::BUFFER_TOO_SMALL;
    std::memcpy(buf, plain.data(), plain.length);
    *len = plain.length;
    return COSRet::OK;
}

COSRet LocalStorage::writeEncFile(FILE* f, const unsigned char* data, size_t len) {
    if (!f || !data || len == 0) return COSRet::ARGUMENTBAD;
    const LocalStorageSecrets& s = LocalStorageSecrets_Current();
    HostFileBytes cipher;
    const COSRet r = cipherBytes(s.fileKey.data(), s.fileIV.data(), data, len, true, cipher);
    if (r != COSRet::OK) return r;
    return writeAll(f, cipher.data(), cipher.length);
}

// Both directions share one road. The input is read completely before the
// output is replaced, so in and out may name one file; a failed cipher step
// writes nothing.
COSRet LocalStorage::transformFile(const char* in, const char* out, bool encrypt) {
    if (!in || !out) return COSRet::ARGUMENTBAD;
    HostFileBytes input;
    COSRet r = readWhole(in, input);
    if (r == COSRet::FILE_NOT_FOUND || r == COSRet::HOST_MEMORY) return COSRet::ARGUMENTBAD;
    if (r != COSRet::OK) return r;
    const LocalStorageSecrets& s = LocalStorageSecrets_Current();
    HostFileBytes output;
    r = cipherBytes(s.fileKey.data(), s.fileIV.data(), input.data(), input.length, encrypt, output);
    if (r == COSRet::HOST_MEMORY) return COSRet::ARGUMENTBAD;
    if (r != COSRet::OK) return r;
    r = writeFile(out, output.data(), output.length);
    return r == COSRet::FILE_NOT_FOUND ? COSRet::ARGUMENTBAD : r;
}

COSRet LocalStorage::encryptFile(const char* in, const char* out) { return transformFile(in, out, true); }

COSRet LocalStorage::decryptFile(const char* in, const char* out) { return transformFile(in, out, false); }
