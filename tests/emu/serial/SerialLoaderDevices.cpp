/*
 * Emulates firmware loaders and lock modules on the device side of a line. Line models cut the
 * host's bytes into frames with the cut methods of SerialModels.h, drop damaged frames, and hand
 * each command, text line or lock package to a shared SerialLoader or LockModule. The mutex of
 * that object guards the state that tests read back. SerialLoader branches on its kind, and
 * takeWrite counts every image write so that a test can fail one write or cut the line after a
 * number of them. A LockModule passes module commands to its loader only after a guarded switch.
 */
#include "SerialLoaderDevices.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

#include "SerialModels.h"

namespace serialemu {

namespace {

constexpr uint8_t kRecordCommand = 0xEE;
constexpr uint8_t kRecordStart = 0xE0;
constexpr uint8_t kOpProgress = 0x01;
constexpr uint8_t kOpBlock = 0x02;
constexpr uint8_t kOpVersion = 0x04;
constexpr uint8_t kOpVersionFirst = 0xEE;
constexpr size_t kRecordHeader = 7;
constexpr uint16_t kSwOk = 0x9000;
constexpr uint16_t kSwFailed = 0x6581;  // a write the flash did not take
constexpr uint16_t kSwBadData = 0x6A80;
constexpr char kLineSpeedCommand[] = "0060115200";

// The loader's own decipherment of one block: triple DES, ECB, PKCS#7.
std::optional<Bytes> decipherBlock(const uint8_t* cipher, size_t n) {
    // The 24-byte key repeats the first 8 bytes of the 16-byte working key as its third part, the
    // K1 K2 K1 form of two-key triple DES.
    uint8_t key[24];
    std::copy(kLoaderWorkingKey.begin(), kLoaderWorkingKey.end(), key);
    std::copy(kLoaderWorkingKey.begin(), kLoaderWorkingKey.begin() + 8, key + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // EVP needs the output to hold the input plus one block; after the final call, a+b is the
    // length without the PKCS#7 padding, and a bad padding makes the result nullopt.
    Bytes plain(n + 8);
    int a = 0;
    int b = 0;
    const bool ok = ctx != nullptr && EVP_DecryptInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, key, nullptr) == 1 &&
                    EVP_DecryptUpdate(ctx, plain.data(), &a, cipher, static_cast<int>(n)) == 1 &&
                    EVP_DecryptFinal_ex(ctx, plain.data() + a, &b) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    plain.resize(static_cast<size_t>(a + b));
    return plain;
}

bool evenHex(const std::string& text) {
    if (text.size() % 2 != 0) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Each cutter derives from a line model with an empty Responder only to make its cut public; cut
// is the only method called on them here.
struct ModuleCutter : ModuleLineModel {
    ModuleCutter() : ModuleLineModel(Responder{}) {}
    using ModuleLineModel::cut;
};

struct TextCutter : TmcLineModel {
    TextCutter() : TmcLineModel(Responder{}) {}
    using TmcLineModel::cut;
};

struct LockCutter : LockLineModel {
    LockCutter() : LockLineModel(Responder{}) {}
    using LockLineModel::cut;
};

class LoaderLineModel : public SerialDeviceModel {
public:
    LoaderLineModel(std::shared_ptr<SerialLoader> loader, bool textLines)
        : m_loader(std::move(loader)), m_textLines(textLines) {}

    Answer onReceive(std::deque<uint8_t>& pending) override {
        Answer answer;
        while (!pending.empty()) {
            // With text lines on, a 'U' at the front starts a text line; any other byte starts a
            // module packet.
            if (m_textLines && pending.front() == 'U') {
                const std::optional<std::string> line = m_text.cut(pending);
                // The loop stops at the first frame that cannot be cut yet.
                if (!line) break;
                if (const std::optional<uint16_t> sw = m_loader->onTextLine(*line)) {
                    answer.push_back({TmcLineModel::reply({}, *sw)});
                }
                continue;
            }
            const std::optional<ModulePacket> p = m_module.cut(pending);
            if (!p) break;
            // A damaged packet is dropped without an answer.
            if (!p->crcOk || p->plain.empty()) continue;
            // The first plain byte is the command code, and the rest is its data.
            const Bytes data(p->plain.begin() + 1, p->plain.end());
            if (const std::optional<Bytes> reply = m_loader->onCommand(p->plain[0], data)) {
                answer.push_back({ModuleLineModel::packet(*reply)});
            }
        }
        return answer;
    }

private:
    std::shared_ptr<SerialLoader> m_loader;
    const bool m_textLines;
    ModuleCutter m_module;
    TextCutter m_text;
};

class LockModuleLineModel : public SerialDeviceModel {
public:
    explicit LockModuleLineModel(std::shared_ptr<LockModule> module) : m_module(std::move(module)) {}

    Answer onReceive(std::deque<uint8_t>& pending) override {
        Answer answer;
        while (const std::optional<LockPackage> p = m_cut.cut(pending)) {
            if (!p->checkOk) continue;
            if (const std::optional<Bytes> reply = m_module->onPackage(p->id, p->content)) {
                // The reply is already a whole package, built by ack or moduleReply, and is
                // written as it is.
                answer.push_back({*reply});
            }
        }
        return answer;
    }

private:
    std::shared_ptr<LockModule> m_module;
    LockCutter m_cut;
};

}  // namespace

// ---- the loader ----

SerialLoader::SerialLoader(LoaderKind kind) : m_kind(kind), m_versionReply{'L', 'D', 'R', '2', '.', '1', 0x90, 0x00} {}

void SerialLoader::setVersionByte(uint8_t v) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_versionByte = v;
}

void SerialLoader::setVersionReply(const Bytes& data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_versionReply = data;
}

void SerialLoader::setVersionBytes(const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_versionBytes = bytes;
}

void SerialLoader::setRecordsHeld(size_t n) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = n;
}

void SerialLoader::cutAfter(std::optional<size_t> writes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writesLeft = writes;
}

void SerialLoader::failWrite(size_t index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failAt = index;
}

// Counts one image write. When a cut is set, a count of zero makes the loader silent, and any
// other count drops by one. The write whose 0-based index equals m_failAt gets kLoaderFailed.
// Example: with cutAfter(2) and failWrite(1), write 0 is ok, write 1 fails and a third write gets
// nothing.
bool SerialLoader::takeWrite(uint8_t* status) {
    if (m_writesLeft) {
        if (*m_writesLeft == 0) return false;
        --*m_writesLeft;
    }
    *status = m_failAt && *m_failAt == m_writes ? kLoaderFailed : kLoaderOk;
    ++m_writes;
    return true;
}

std::optional<Bytes> SerialLoader::onCommand(uint8_t code, const Bytes& data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every command is counted before any branch, queries and refused ones too.
    ++m_commands;
    if (code == kRecordCommand) return loaderRecord(data);
    // The Records and Blocks loaders take module commands only as loader records.
    if (m_kind != LoaderKind::Resumable) return Bytes{kLoaderFailed};
    // The resumable loader writes every other command into its image.
    uint8_t status = kLoaderOk;
    if (!takeWrite(&status)) return std::nullopt;
    if (status == kLoaderOk) {
        Bytes record{code};
        record.insert(record.end(), data.begin(), data.end());
        // Only a write that succeeded is kept, and it raises the count that the progress query
        // reports.
        m_records.push_back(std::move(record));
        ++m_held;
    }
    return Bytes{status};
}

std::optional<Bytes> SerialLoader::loaderRecord(const Bytes& record) {
    // A query is exactly a header: E0, an operation byte, then five zero bytes.
    const bool query = record.size() == kRecordHeader && record[0] == kRecordStart &&
                       std::all_of(record.begin() + 2, record.end(), [](uint8_t b) { return b == 0; });
    if (m_kind == LoaderKind::Records) {
        // The Records loader answers its version query with the status and m_versionByte; every
        // other record goes to the length check below.
        if (query && record[1] == kOpVersionFirst) return Bytes{kLoaderOk, m_versionByte};
        // A ready record: its header's length (low byte first) counts the rest.
        if (record.size() < kRecordHeader ||
            static_cast<size_t>(record[5] | record[6] << 8) != record.size() - kRecordHeader) {
            // Example: a 10-byte record passes only when bytes 5 and 6 read 03 00.
            return Bytes{kLoaderFailed};
        }
        uint8_t status = kLoaderOk;
        if (!takeWrite(&status)) return std::nullopt;
        if (status == kLoaderOk) m_records.push_back(record);
        return Bytes{status};
    }
    if (record.size() < 2 || record[0] != kRecordStart) return Bytes{kLoaderFailed};
    if (query && record[1] == kOpVersion) {
        Bytes reply{kLoaderOk};
        if (m_kind == LoaderKind::Blocks) {
            reply.insert(reply.end(), m_versionReply.begin(), m_versionReply.end());
        } else {
            reply.insert(reply.end(), m_versionBytes.begin(), m_versionBytes.end());
        }
        return reply;
    }
    if (query && record[1] == kOpProgress && m_kind == LoaderKind::Resumable) {
        // The held count is sent high byte first in two bytes, so only its low 16 bits show: 300
        // gives 01 2C.
        return Bytes{kLoaderOk, static_cast<uint8_t>(m_held >> 8), static_cast<uint8_t>(m_held), 0, 0};
    }
    if (record[1] == kOpBlock && m_kind == LoaderKind::Blocks) return blockRecord(record);
    return Bytes{kLoaderFailed};
}

std::optional<Bytes> SerialLoader::blockRecord(const Bytes& record) {
    if (record.size() < kRecordHeader) return Bytes{kLoaderFailed};
    // The body length is in bytes 5 and 6, low byte first; the record must be exactly header plus
    // body, with byte 4 zero.
    const size_t n = static_cast<size_t>(record[5] | record[6] << 8);
    if (record.size() != kRecordHeader + n || record[4] != 0) return Bytes{kLoaderFailed};
    uint8_t status = kLoaderOk;
    // The write is counted and the record logged before part, kind and cipher are checked, so a
    // block refused for those still uses up a write and still shows in blockRecords.
    if (!takeWrite(&status)) return std::nullopt;
    m_blockRecords.push_back(record);
    if (status != kLoaderOk) return Bytes{status};
    const uint8_t part = record[2];
    const uint8_t kind = record[3];
    const uint8_t* body = record.data() + kRecordHeader;
    // Parts 0 to 2 carry enciphered data: part 0 starts a new image, parts 1 and 2 only continue
    // an open one, and each deciphered block is appended.
    if (part <= 2) {
        if (kind != 0x00 || (part != 0 && !m_receivingOpen)) return Bytes{kLoaderFailed};
        if (part == 0) m_receiving.clear();
        m_receivingOpen = true;
        const std::optional<Bytes> plain = decipherBlock(body, n);
        if (!plain) return Bytes{kLoaderFailed};
        m_receiving.insert(m_receiving.end(), plain->begin(), plain->end());
        return Bytes{kLoaderOk};
    }
    // Part 3 closes the image: its body is the SHA-256 digest of the deciphered data followed by
    // 01, so n is 33.
    if (part != 3 || kind != 0x01 || n != SHA256_DIGEST_LENGTH + 1 || body[SHA256_DIGEST_LENGTH] != 0x01) {
        return Bytes{kLoaderFailed};
    }
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(m_receiving.data(), m_receiving.size(), digest);
    // The image closes whether or not the digest matches, so a later part 1 or 2 is refused until
    // another part 0 arrives.
    m_receivingOpen = false;
    if (!std::equal(digest, digest + SHA256_DIGEST_LENGTH, body)) {
        // digestRefused stays set for the life of the loader; nothing here clears it.
        m_digestRefused = true;
        return Bytes{kLoaderFailed};
    }
    // A match installs a copy of the image, and the receive buffer keeps its data until the next
    // part 0.
    m_installed = m_receiving;
    return Bytes{kLoaderOk};
}

std::optional<uint16_t> SerialLoader::onTextLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_commands;
    // The line-speed line is not an image write and is always accepted.
    if (text == kLineSpeedCommand) {
        m_lineSpeed = 115200;
        return kSwOk;
    }
    // Malformed lines are refused before takeWrite, so they neither count toward a cut nor take up
    // a failure index.
    if (!evenHex(text)) return kSwBadData;
    uint8_t status = kLoaderOk;
    if (!takeWrite(&status)) return std::nullopt;
    if (status != kLoaderOk) return kSwFailed;
    m_textLines.push_back(text);
    return kSwOk;
}

std::vector<Bytes> SerialLoader::records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

std::vector<Bytes> SerialLoader::blockRecords() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blockRecords;
}

std::optional<Bytes> SerialLoader::installed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_installed;
}

bool SerialLoader::digestRefused() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_digestRefused;
}

std::vector<std::string> SerialLoader::textLines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_textLines;
}

std::optional<uint32_t> SerialLoader::lineSpeed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lineSpeed;
}

size_t SerialLoader::commandCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

std::shared_ptr<SerialDeviceModel> loaderLine(std::shared_ptr<SerialLoader> loader, bool textLines) {
    return std::make_shared<LoaderLineModel>(std::move(loader), textLines);
}

// ---- the lock module ----

namespace {

constexpr uint8_t kPackageModule = 0x00;
constexpr uint8_t kPackageCommand = 0x01;
constexpr uint8_t kPackageAck = 0x07;
constexpr uint8_t kConfirmOk = 0x00;
constexpr uint8_t kConfirmRefused = 0x01;
constexpr std::array<uint8_t, 4> kEveryModule = {0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

LockModule::LockModule(bool second, std::shared_ptr<SerialLoader> loader)
    : m_second(second), m_loader(std::move(loader)), m_versionText{'L', 'K', '2', '-', '1', '.', '0', '3'} {}

void LockModule::setVersionText(const Bytes& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_versionText = text;
}

bool LockModule::inLoader() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inLoader;
}

bool LockModule::erased() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_erased;
}

std::optional<uint8_t> LockModule::speedMultiple() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_speed;
}

std::vector<Bytes> LockModule::commands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

// Every acknowledgement is addressed to all modules as an ack package whose content is the
// confirmation code followed by the data.
Bytes LockModule::ack(uint8_t code, const Bytes& data) const {
    Bytes content{code};
    content.insert(content.end(), data.begin(), data.end());
    return LockLineModel::package(kEveryModule, kPackageAck, content);
}

std::optional<Bytes> LockModule::onPackage(uint8_t id, const Bytes& content) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (content.empty()) return std::nullopt;
    const uint8_t code = content[0];
    const Bytes data(content.begin() + 1, content.end());
    if (id == kPackageModule) {
        // Module commands reach only the loader.
        if (!m_inLoader || !m_loader) return std::nullopt;
        // The lock is released before calling the loader, which takes its own mutex, so this path
        // never holds both mutexes at once.
        lock.unlock();
        const std::optional<Bytes> reply = m_loader->onCommand(code, data);
        // A silent loader gives no answer; a reply is wrapped for the lock line.
        if (!reply) return std::nullopt;
        return LockLineModel::moduleReply(*reply);
    }
    if (id != kPackageCommand) return std::nullopt;
    m_commands.push_back(content);
    switch (code) {
        case 0xFE: {
            // The two generations compare against different 4-byte words; std::equal over both
            // ranges also requires the data to be exactly that long.
            const auto& guard = m_second ? kLockToLoaderGuard : kLockBrandTag;
            if (!std::equal(data.begin(), data.end(), guard.begin(), guard.end())) return ack(kConfirmRefused);
            m_inLoader = true;
            return ack(kConfirmOk);
        }
        case 0xFB:
            if (!m_second) break;
            return ack(kConfirmOk, m_versionText);
        case 0x1A:
            if (m_second || data != Bytes{0x01}) break;
            m_erased = true;
            return ack(kConfirmOk);
        case 0x0E:
            // Line speed is first generation only: the data must be 04 followed by a multiple from
            // 1 to 12, which speedMultiple then reports.
            if (m_second || data.size() != 2 || data[0] != 0x04 || data[1] == 0 || data[1] > 12) break;
            m_speed = data[1];
            return ack(kConfirmOk);
        default:
            break;
    }
    return ack(kConfirmRefused);
}

std::shared_ptr<SerialDeviceModel> lockLine(std::shared_ptr<LockModule> module) {
    return std::make_shared<LockModuleLineModel>(std::move(module));
}

}  // namespace serialemu
