#pragma once
// The device side of the USB WBF framing, for tests of the host's codec and
// transport: "VTRN" 0xC0 frames carrying module packets (EF 01 FF FF 00,
// flags, length, payload, CRC-16 high byte first), SM4-CBC enciphered while
// a link key is set, optionally cut into "VTRN" 0xC1 / 0xC0 chunks of a UART
// bridge. Written from what a module puts on the wire, apart from the host
// code under test.
//
// The device takes whole host writes and answers with the transfers the
// host will read; what a command means is left to a handler.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vtrnemu {

using Bytes = std::vector<uint8_t>;

// CRC-16/KERMIT arithmetic, computed bit by bit.
uint16_t crc16(const uint8_t* data, size_t n);
inline uint16_t crc16(const Bytes& b) { return crc16(b.data(), b.size()); }

// SM4-CBC with PKCS#7 padding over OpenSSL's EVP interface. decrypt returns
// nothing when the padding is wrong.
Bytes sm4CbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain);
std::optional<Bytes> sm4CbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher);

// "VTRN" 0xC0.
Bytes frameHeader();
// EF 01 FF FF 00, flags, BE16(L), the payload as given, CRC.
Bytes modulePacket(const Bytes& travelling, bool enciphered);
// The header, BE16(packet length), the packet.
Bytes vtrnFrame(const Bytes& packet);

// One module command as the device received it.
struct ModuleCommand {
    uint8_t cmd = 0;
    Bytes data;
    bool enciphered = false;
};

// What the device answers: a status byte and data, or no reply at all.
struct ModuleReply {
    uint8_t status = 0;
    Bytes data;
    bool none = false;
    static ModuleReply nothing() {
        ModuleReply r;
        r.none = true;
        return r;
    }
};

// A device behind the USB WBF endpoints: it takes whole host writes and
// answers with the transfers the host will read. The module below is one; the
// test device models and the USB bus model carry any of them.
class FrameDevice {
public:
    virtual ~FrameDevice() = default;
    // Takes one host write and returns the transfers the host will read, in
    // order (none while the device waits for more, or refuses the write).
    virtual std::vector<Bytes> onHostWrite(const Bytes& written) = 0;
    // How long the device holds back the transfers the last onHostWrite
    // returned before the host can read them (zero: at once).
    virtual std::chrono::milliseconds takeReplyDelay() { return std::chrono::milliseconds{0}; }
};

class VtrnModuleDevice : public FrameDevice {
public:
    using Handler = std::function<ModuleReply(const ModuleCommand&)>;

    explicit VtrnModuleDevice(Handler handler) : m_handler(std::move(handler)) {}

    // While a link key is set the device deciphers enciphered commands and
    // enciphers every reply (unless replyInPlain is set, to play a forger).
    void setLinkKey(Bytes key, Bytes iv) {
        m_key = std::move(key);
        m_iv = std::move(iv);
    }
    void clearLinkKey() {
        m_key.clear();
        m_iv.clear();
    }
    bool replyInPlain = false;

    // Frames come as 0xC1 / 0xC0 chunks of at most 53 bytes, and replies go
    // back the same way.
    bool cascade = false;

    // Takes one host write and returns the transfers the host will read
    // (none while a cascaded frame is incomplete, or for a frame the device
    // refuses). A frame the device cannot read is counted in badFrames.
    std::vector<Bytes> onHostWrite(const Bytes& written) override;

    // Frames the device refused (header, length, CRC, cipher).
    size_t badFrames = 0;
    // The module commands received, in order.
    std::vector<ModuleCommand> received;

    // Encodes a reply as this device would send it (before chunking).
    Bytes encodeReply(const ModuleReply& reply) const;
    // Cuts a frame into the chunks of a UART bridge.
    static std::vector<Bytes> chunk(const Bytes& frame);

private:
    std::vector<Bytes> onFrame(const Bytes& frame);

    Handler m_handler;
    Bytes m_key;
    Bytes m_iv;
    Bytes m_cascadeBuffer;
};

}  // namespace vtrnemu
