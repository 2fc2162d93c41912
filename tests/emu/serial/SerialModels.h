#pragma once
// Device models of the serial-line protocols, written from the device side:
// the fingerprint module's packets, the lock module's packages, the TMC text
// lines and raw streams. Each model cuts the host's bytes into frames,
// records them, and answers each with what its responder returns.
//
// The frame checks here (checksums, and the emulated module's own CRC-16 and
// SM4) are the device's, kept apart from the host code they test.
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FpEmuCrypto.h"
#include "FpEmuWire.h"
#include "SerialDevice.h"

namespace serialemu {

// The frame CRC of the module lines, sent high byte first.
inline uint16_t deviceCrc16(const Bytes& data) { return fpemu::wire::crc16(data.data(), data.size()); }
// The lock packages' checksum: the sum of the bytes, carries dropped.
uint16_t deviceSum16(const uint8_t* data, size_t n);

// SM4-CBC with PKCS#7 padding, as the module applies it to its payloads.
struct LinkKey {
    fpemu::crypto::Sm4Block key{};
    fpemu::crypto::Sm4Block iv{};
};
Bytes sm4Encipher(const LinkKey& k, const Bytes& plain);
std::optional<Bytes> sm4Decipher(const LinkKey& k, const Bytes& cipher);

// A model that cuts frames out of the host's bytes and answers each.
template <typename Frame>
class FramedModel : public SerialDeviceModel {
public:
    using Responder = std::function<Answer(const Frame&, size_t index)>;

    explicit FramedModel(Responder responder) : m_responder(std::move(responder)) {}

    Answer onReceive(std::deque<uint8_t>& pending) override {
        Answer answer;
        while (std::optional<Frame> frame = cut(pending)) {
            size_t index;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                index = m_frames.size();
            }
            Answer part = m_responder ? m_responder(*frame, index) : Answer{};
            answer.insert(answer.end(), part.begin(), part.end());
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.push_back(std::move(*frame));
            m_changed.notify_all();
        }
        return answer;
    }

    std::vector<Frame> frames() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    size_t frameCount() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames.size();
    }
    bool waitForFrames(size_t n, Millis patience = kPatience) const {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, patience, [&] { return m_frames.size() >= n; });
    }

protected:
    // Takes one whole frame from the front of pending, if there is one.
    virtual std::optional<Frame> cut(std::deque<uint8_t>& pending) = 0;

private:
    Responder m_responder;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Frame> m_frames;
};

// The serial fingerprint module: module packets EF 01 FF FF 00, flags,
// 16-bit length, payload, CRC-16. Bytes before the start of a packet (the
// wake-up bytes FF FF, noise) are skipped and noted.
struct ModulePacket {
    Bytes skipped;  // what stood before the packet
    uint8_t flags = 0;
    Bytes payload;  // as it travelled
    Bytes plain;    // deciphered when the flags say so and the key fits
    bool crcOk = false;
    Bytes wire;  // the packet as received
};

class ModuleLineModel : public FramedModel<ModulePacket> {
public:
    explicit ModuleLineModel(Responder responder, std::optional<LinkKey> key = std::nullopt)
        : FramedModel(std::move(responder)), m_key(key) {}

    // A reply packet of the module; enciphered under `key` when given.
    static Bytes packet(const Bytes& payload, const LinkKey* key = nullptr);

protected:
    std::optional<ModulePacket> cut(std::deque<uint8_t>& pending) override;

private:
    std::optional<LinkKey> m_key;
    Bytes m_skipped;
};

// The lock module: packages EF 01, four address bytes, identifier, 16-bit
// length, content and checksum; identifier 0x00 carries a module command
// protected by the CRC-16 instead. Bytes that cannot start a package are
// skipped.
struct LockPackage {
    std::array<uint8_t, 4> address{};
    uint8_t id = 0;
    Bytes content;
    bool checkOk = false;  // checksum, or CRC for identifier 0x00
    Bytes wire;
};

class LockLineModel : public FramedModel<LockPackage> {
public:
    using FramedModel::FramedModel;

    // A package with its checksum.
    static Bytes package(const std::array<uint8_t, 4>& address, uint8_t id, const Bytes& content);
    // A module reply on the lock line: identifier 0x00 and a CRC-16.
    static Bytes moduleReply(const Bytes& content);

protected:
    std::optional<LockPackage> cut(std::deque<uint8_t>& pending) override;
};

// The TMC loader: one command per line, 'U' to line feed. The frame is the
// text between them.
class TmcLineModel : public FramedModel<std::string> {
public:
    using FramedModel::FramedModel;
    // A reply line: 'U', the hex digits of data and status word, line feed.
    static Bytes reply(const Bytes& data, uint16_t sw, bool lowerCase = false);

protected:
    std::optional<std::string> cut(std::deque<uint8_t>& pending) override;
};

// A raw line whose commands have a length fixed in advance.
class RawLineModel : public FramedModel<Bytes> {
public:
    RawLineModel(size_t commandLength, Responder responder)
        : FramedModel(std::move(responder)), m_length(commandLength) {}

protected:
    std::optional<Bytes> cut(std::deque<uint8_t>& pending) override;

private:
    size_t m_length;
};

}  // namespace serialemu
