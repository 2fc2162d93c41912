#pragma once
// A scratch file of the fuzz process, for decoders that read a file: on a
// memory file system where there is one (the stores sync every write), named
// by the process so that parallel runs keep apart, removed at exit.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vtfuzz {

class ScratchFile {
public:
    explicit ScratchFile(const char* stem) {
        const char* tmp = std::getenv("TMPDIR");
        if (tmp == nullptr && access("/dev/shm", W_OK) == 0) tmp = "/dev/shm";
        m_path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + stem +
                 std::to_string(getpid());
    }
    ~ScratchFile() { std::remove(m_path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const char* path() const { return m_path.c_str(); }

    // Replaces the file's content; false when it cannot be written.
    bool write(const uint8_t* data, size_t size) const {
        FILE* f = std::fopen(m_path.c_str(), "wb");
        if (f == nullptr) return false;
        const bool whole = std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && whole;
    }

private:
    std::string m_path;
};

}  // namespace vtfuzz

namespace vtfuzz {

// The host stores' root moved to a scratch folder of the process (the
// stores read LOCALSTORAGE_ROOT_ENV), removed at exit. Made on first use, so
// that only a target that asks for it moves the root.
class ScratchRoot {
public:
    static const ScratchRoot& get() {
        static const ScratchRoot root;
        return root;
    }
    ~ScratchRoot() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }

private:
    ScratchRoot() : m_path(ScratchFile("vt-fuzz-root-").path()) {
        std::filesystem::create_directories(m_path);
        setenv("VTBIO_HOST_FILES_ROOT", m_path.c_str(), 1);
    }
    std::string m_path;
};

}  // namespace vtfuzz
