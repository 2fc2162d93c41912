/*
 * Replaces a file atomically: TempFile makes a unique file from the target's path plus a
 * six-character pattern, writeAll and fsync put the bytes on disk, and rename moves it over the
 * target. The folder is then synced so the rename itself persists. The TempFile destructor closes
 * any open descriptor and unlinks the temporary file unless committed() was called.
 */
#include "vtbio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Closes the descriptor and removes the temporary file unless it was renamed
// into place.
class TempFile {
public:
    explicit TempFile(std::string pattern) : m_path(std::move(pattern)) {
        // mkostemp rewrites the XXXXXX in m_path in place, so m_path names the created file
        // afterwards.
        m_fd = mkostemp(&m_path[0], O_CLOEXEC);
        m_created = m_fd >= 0;
    }
    ~TempFile() {
        if (m_fd >= 0) close(m_fd);
        if (m_created && !m_committed) unlink(m_path.c_str());
    }
    bool ok() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    bool closeFile() {
        int fd = m_fd;
        // The descriptor is cleared before closing so the destructor never closes it a second
        // time, even when close fails.
        m_fd = -1;
        return close(fd) == 0;
    }
    void committed() { m_committed = true; }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

private:
    std::string m_path;
    int m_fd = -1;
    bool m_created = false;
    bool m_committed = false;
};

bool writeAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A write that makes no progress (a full file system) ends the attempt
        // rather than repeating it.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void syncFolder(const std::string& path) {
    // "/a/b" gives "/a/"; a bare "b" finds npos, and npos + 1 wraps to 0, giving "", hence ".".
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    if (folder.empty()) folder = ".";
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

COSRet vtbio_replace_file(const std::string& path, const void* data, size_t size, mode_t mode) {
    TempFile temp(path + ".XXXXXX");
    if (!temp.ok()) return COSRet::FILE_NOT_FOUND;
    if (fchmod(temp.fd(), mode) != 0) return COSRet::FILE_NOT_FOUND;
    if (!writeAll(temp.fd(), static_cast<const unsigned char*>(data), size) || fsync(temp.fd()) != 0 ||
        !temp.closeFile())
        return COSRet::DATA_WRITE_ERROR;
    if (rename(temp.path().c_str(), path.c_str()) != 0) return COSRet::FILE_NOT_FOUND;
    // The temporary file is marked committed only once rename succeeds, so every earlier return
    // leaves it to be unlinked.
    temp.committed();
    syncFolder(path);
    return COSRet::OK;
}
