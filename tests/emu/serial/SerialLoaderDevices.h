#pragma once
// The device side of the serial modules' loaders and of the fingerprint lock
// modules, for tests of their device classes. Written from the device's
// side: the frames are cut by the line models of SerialModels.h, the
// firmware blocks deciphered and the digests computed with OpenSSL here,
// never with the host's codecs or helpers.
//
// A SerialLoader is the loader's state: it takes loader records (module
// command 0xEE: E0 and an operation byte) and, as the resumable loader,
// other module commands as the records of its image, and text lines. It
// serves on a line through a model:
//
//     auto loader = std::make_shared<serialemu::SerialLoader>(serialemu::LoaderKind::Blocks);
//     serialemu::SerialDevice device(pty.master(), serialemu::loaderLine(loader));
//
// A LockModule is a lock module in its application (lock packages) that
// switches to its loader (module commands in the lock line's packets).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SerialDevice.h"

namespace serialemu {

// The working key of the block loaders' firmware cipher as the loaders hold
// it: a two-key triple-DES key (the host derives it from its settings).
inline constexpr std::array<uint8_t, 16> kLoaderWorkingKey = {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07, 0x18,
                                                              0x29, 0x3a, 0x4b, 0x5c, 0x6d, 0x7e, 0x8f, 0x90};
// The guard word of the second lock module's switch to its loader ("VTL1")
// and the first one's brand tag.
inline constexpr std::array<uint8_t, 4> kLockToLoaderGuard = {0x56, 0x54, 0x4C, 0x31};
inline constexpr std::array<uint8_t, 4> kLockBrandTag = {'V', 'T', 'R', 'N'};

enum class LoaderKind : uint8_t {
    Records,    // takes ready records whole (E0 EE version)
    Blocks,     // takes enciphered blocks and a digest (E0 04 version text)
    Resumable,  // takes module commands as image records, counts them (E0 01), and text lines
};

// Status bytes of the loader's replies.
inline constexpr uint8_t kLoaderOk = 0x00;
inline constexpr uint8_t kLoaderFailed = 0xE9;  // a write the flash did not take

class SerialLoader {
public:
    explicit SerialLoader(LoaderKind kind);

    // One module command: the status byte and the data of the reply, or
    // nothing when the loader stays silent.
    std::optional<Bytes> onCommand(uint8_t code, const Bytes& data);
    // One text line (between 'U' and the line feed): the status word, or
    // nothing when the loader stays silent.
    std::optional<uint16_t> onTextLine(const std::string& text);

    // Settings of the loader.
    void setVersionByte(uint8_t v);
    // The data of the version reply (E0 04) of the block loader, as sent.
    void setVersionReply(const Bytes& data);
    void setVersionBytes(const Bytes& bytes);
    void setRecordsHeld(size_t n);
    // After this many more image writes (records, blocks or lines) the
    // loader falls silent, as a loader whose line was cut; nullopt: never.
    void cutAfter(std::optional<size_t> writes);
    // The next image write at this index is answered with kLoaderFailed.
    void failWrite(size_t index);

    // What the loader received.
    std::vector<Bytes> records() const;     // Records: the records; Resumable: code and data
    std::vector<Bytes> blockRecords() const;  // Blocks: every E0 02 record as it came
    std::optional<Bytes> installed() const; // Blocks: the image a good digest installed
    bool digestRefused() const;
    std::vector<std::string> textLines() const;
    std::optional<uint32_t> lineSpeed() const;
    size_t commandCount() const;  // every command and line, queries too

private:
    std::optional<Bytes> loaderRecord(const Bytes& record);
    std::optional<Bytes> blockRecord(const Bytes& record);
    // Counts an image write; false when the line is cut.
    bool takeWrite(uint8_t* status);

    const LoaderKind m_kind;
    mutable std::mutex m_mutex;
    uint8_t m_versionByte = 0x02;
    Bytes m_versionReply;
    Bytes m_versionBytes{0x01, 0x02, 0x03, 0x04};
    size_t m_held = 0;
    std::optional<size_t> m_writesLeft;
    std::optional<size_t> m_failAt;
    size_t m_writes = 0;
    size_t m_commands = 0;
    std::vector<Bytes> m_records;
    std::vector<Bytes> m_blockRecords;
    Bytes m_receiving;
    bool m_receivingOpen = false;
    std::optional<Bytes> m_installed;
    bool m_digestRefused = false;
    std::vector<std::string> m_textLines;
    std::optional<uint32_t> m_lineSpeed;
};

// The loader on a line of module packets (COS types 32 and 227); with
// textLines, also on text lines (COS type 34), told apart by their first
// byte.
std::shared_ptr<SerialDeviceModel> loaderLine(std::shared_ptr<SerialLoader> loader, bool textLines = false);

// A lock module (COS types 159 and 212) in its application: lock command
// packages answered by acknowledgements; after its switch, its loader (COS
// type 213) on module commands in the lock line's packets.
class LockModule {
public:
    // second: the second generation (version text, guard word), else the
    // first (brand tag, erase, line speed).
    explicit LockModule(bool second, std::shared_ptr<SerialLoader> loader = nullptr);

    std::optional<Bytes> onPackage(uint8_t id, const Bytes& content);

    void setVersionText(const Bytes& text);
    bool inLoader() const;
    bool erased() const;
    std::optional<uint8_t> speedMultiple() const;
    // The lock commands taken: code and data.
    std::vector<Bytes> commands() const;

private:
    Bytes ack(uint8_t code, const Bytes& data = {}) const;

    const bool m_second;
    std::shared_ptr<SerialLoader> m_loader;
    mutable std::mutex m_mutex;
    Bytes m_versionText;
    bool m_inLoader = false;
    bool m_erased = false;
    std::optional<uint8_t> m_speed;
    std::vector<Bytes> m_commands;
};

std::shared_ptr<SerialDeviceModel> lockLine(std::shared_ptr<LockModule> module);

}  // namespace serialemu
