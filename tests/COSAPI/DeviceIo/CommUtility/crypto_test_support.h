#pragma once
// Test support for the cipher, digest and public-key wrappers: hex literals,
// a runner for the openssl command line (fixed arguments, no shell, files in
// a private temporary folder) and the few DER shapes the cross-checks need,
// encoded and parsed here independently of the code under test.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace cryptotest {

using Bytes = std::vector<unsigned char>;

inline Bytes hex(const std::string& text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == ':') continue;
        const int v = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (v < 0 || v > 15) throw std::invalid_argument("bad hex: " + text);
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<unsigned char>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd hex: " + text);
    return out;
}

inline std::string toHex(const unsigned char* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}
inline std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A private temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vtcrypto.XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (m_path / name).string(); }

    void write(const std::string& name, const Bytes& data) const {
        std::ofstream f(file(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()),
                static_cast<std::streamsize>(data.size()));
    }
    Bytes read(const std::string& name) const {
        std::ifstream f(file(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_path;
};

// Runs `openssl args...` with standard output going to `stdoutFile` in dir
// (standard error too, so a failure can be shown). Returns the exit status.
inline int openssl(const TempDir& dir, const std::vector<std::string>& args,
                   const std::string& stdoutFile = "openssl.out") {
    std::vector<char*> argv;
    std::string program = "openssl";
    argv.push_back(program.data());
    std::vector<std::string> copy(args);
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir.file(stdoutFile);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The bytes of one field of `openssl pkey -text` / `openssl rsa -text`
// output: the hex lines indented below the line `label`.
inline Bytes textField(const std::string& dump, const std::string& label) {
    const size_t at = dump.find("\n" + label + "\n");
    if (at == std::string::npos) throw std::runtime_error("no field " + label);
    std::string collected;
    size_t pos = at + label.size() + 2;
    while (pos < dump.size() && dump[pos] == ' ') {
        const size_t end = dump.find('\n', pos);
        collected += dump.substr(pos, end - pos);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return hex(collected);
}

// Left-pads with zeros or drops leading zeros to exactly `size` bytes.
inline Bytes fixedWidth(Bytes b, size_t size) {
    while (b.size() > size && b.front() == 0) b.erase(b.begin());
    if (b.size() < size) b.insert(b.begin(), size - b.size(), 0);
    return b;
}

// --- DER ---------------------------------------------------------------

inline void derLength(Bytes& out, size_t n) {
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<unsigned char>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<unsigned char>(n >> 8));
        out.push_back(static_cast<unsigned char>(n));
    }
}

inline Bytes derTlv(unsigned char tag, const Bytes& value) {
    Bytes out{tag};
    derLength(out, value.size());
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// A non-negative INTEGER from big-endian bytes.
inline Bytes derInteger(Bytes v) {
    while (v.size() > 1 && v[0] == 0 && !(v[1] & 0x80)) v.erase(v.begin());
    if (v.empty()) v.push_back(0);
    if (v[0] & 0x80) v.insert(v.begin(), 0);
    return derTlv(0x02, v);
}

inline Bytes derSequence(const std::vector<Bytes>& members) {
    Bytes body;
    for (const auto& m : members) body.insert(body.end(), m.begin(), m.end());
    return derTlv(0x30, body);
}

// The members (tag and value) of a top-level SEQUENCE.
struct DerItem {
    unsigned char tag;
    Bytes value;
};
inline std::vector<DerItem> derMembers(const Bytes& der) {
    auto readLength = [&](size_t& pos) {
        size_t n = der.at(pos++);
        if (n & 0x80) {
            const size_t count = n & 0x7F;
            n = 0;
            for (size_t i = 0; i < count; ++i) n = n << 8 | der.at(pos++);
        }
        return n;
    };
    size_t pos = 0;
    if (der.at(pos++) != 0x30) throw std::runtime_error("not a SEQUENCE");
    const size_t end = readLength(pos) + pos;
    std::vector<DerItem> items;
    while (pos < end) {
        const unsigned char tag = der.at(pos++);
        const size_t n = readLength(pos);
        items.push_back({tag, Bytes(der.begin() + static_cast<long>(pos),
                                    der.begin() + static_cast<long>(pos + n))});
        pos += n;
    }
    return items;
}

// SubjectPublicKeyInfo of an uncompressed EC point on a named curve; the
// prefixes are the fixed DER of the algorithm identifiers.
inline Bytes ecPublicKeyDer(const std::string& curve, const Bytes& xy) {
    Bytes prefix;
    if (curve == "P-256") {
        prefix = hex("3059301306072a8648ce3d020106082a8648ce3d030107034200");
    } else if (curve == "secp256k1") {
        prefix = hex("3056301006072a8648ce3d020106052b8104000a034200");
    } else if (curve == "SM2") {
        prefix = hex("3059301306072a8648ce3d020106082a811ccf5501822d034200");
    } else {
        throw std::invalid_argument(curve);
    }
    prefix.push_back(0x04);
    prefix.insert(prefix.end(), xy.begin(), xy.end());
    return prefix;
}

// PKCS#8 of a raw Ed25519 private key (RFC 8410).
inline Bytes ed25519PrivateKeyDer(const Bytes& seed) {
    Bytes der = hex("302e020100300506032b657004220420");
    der.insert(der.end(), seed.begin(), seed.end());
    return der;
}

}  // namespace cryptotest
