#pragma once
// Test support for the host file stores: a private folder tree, file bytes
// and modes, a scoped umask, a scoped file-size limit (a full disk as the
// writer sees it), a runner for code that must run without root's rights,
// and SM4-CBC through OpenSSL's own EVP interface (apart from the code under
// test) for crafting files.
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto_test_support.h"

namespace hostfiles {

using cryptotest::Bytes;
using cryptotest::hex;
using cryptotest::toHex;

constexpr uid_t NOBODY = 65534;

// A private folder; path() ends with "/". Removed with everything in it,
// write permissions given back first.
class HostDir {
public:
    HostDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vthostfiles.XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
    }
    ~HostDir() {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(m_root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
        }
        chmod(m_root.c_str(), 0700);
        std::filesystem::remove_all(m_root, ec);
    }
    HostDir(const HostDir&) = delete;
    HostDir& operator=(const HostDir&) = delete;

    std::string path() const { return m_root.string() + "/"; }
    std::string path(const std::string& rel) const { return (m_root / rel).string(); }

private:
    std::filesystem::path m_root;
};

inline Bytes readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Permission bits, or -1 when nothing is there.
inline int modeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

inline std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    return names;
}

// Bytes 0, 1, 2, ... of a given length, offset by `seed`.
inline Bytes pattern(size_t n, unsigned seed = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7 + seed);
    return b;
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
    ~ScopedUmask() { umask(m_old); }

private:
    mode_t m_old;
};

// Files may grow to `bytes` only: a longer write fails as on a full disk
// (EFBIG; the signal that would end the process is ignored meanwhile).
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler;
};

// Runs fn where the folder's permissions count: as root (who passes them
// by), in a child process that became `nobody`, after handing `tree` over to
// it; otherwise in this process. Returns fn's result, or -1000 when the
// child failed otherwise.
inline int runWithoutRoot(const std::string& tree, const std::function<int()>& fn) {
    if (geteuid() != 0) return fn();
    std::error_code ec;
    lchown(tree.c_str(), NOBODY, NOBODY);
    for (auto it = std::filesystem::recursive_directory_iterator(tree, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        lchown(it->path().c_str(), NOBODY, NOBODY);
    }
    const pid_t pid = fork();
    if (pid < 0) return -1000;
    if (pid == 0) {
        if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(200);
        _exit(fn() & 0xFF);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1000;
    return WEXITSTATUS(status);
}

// SM4-CBC with PKCS#7 padding through OpenSSL's EVP interface.
inline Bytes sm4cbc(const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 16);
    int n1 = 0, n2 = 0;
    const bool ok = EVP_CipherInit_ex(ctx, EVP_sm4_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) == 1 &&
                    EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw std::runtime_error("sm4 failed");
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

// The built-in keys, as the files on machines were written with them.
inline const Bytes kFileKey = hex("9b4ad7e21c6fa93b5d0e7c4a2b9f1d6e");
inline const Bytes kFileIV = hex("5c8e1a7d3b6f0e294d7a1c5e8b3f6a02");
inline const Bytes kRecordKey = hex("2e7b9c41d58a06f3e1b94c7d0a6f3825");
inline const Bytes kRecordIV = hex("a3d06e8b1f4c927e5b0d8a3c6e1f7b94");

// `openssl enc -sm4-cbc` over a file, deciphering with `decrypt`; the result
// bytes, or throws when the command fails.
inline Bytes opensslSm4(const Bytes& key, const Bytes& iv, const Bytes& in, bool decrypt) {
    cryptotest::TempDir dir;
    dir.write("in", in);
    std::vector<std::string> args = {"enc", "-sm4-cbc", "-K", toHex(key), "-iv", toHex(iv),
                                     "-in", dir.file("in"), "-out", dir.file("out")};
    if (decrypt) args.push_back("-d");
    if (cryptotest::openssl(dir, args) != 0) throw std::runtime_error(cryptotest::text(dir.read("openssl.out")));
    return dir.read("out");
}

}  // namespace hostfiles
