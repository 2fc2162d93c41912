/*
 * Implements the device end of the VTRN framing. CRC-16 and SM4-CBC helpers sit beside builders
 * that wrap a payload in a module packet and the packet in a VTRN frame.
 * VtrnModuleDevice::onHostWrite either treats each write as a whole frame or, in cascade mode,
 * gathers chunk payloads in m_cascadeBuffer until a 0xC0 chunk completes the frame. onFrame checks
 * header, lengths and CRC, deciphers with the link key, records the command and calls the handler.
 * The reply goes out through encodeReply and, in cascade mode, chunk. Refused input is counted in
 * badFrames and gets no answer.
 */
#include "VtrnFrameDevice.h"

#include <openssl/evp.h>

#include <memory>

namespace vtrnemu {

namespace {

// Chunk kind meaning another chunk follows.
constexpr uint8_t kMore = 0xC1;
// Kind for a whole frame, and for the final chunk of a cascaded one.
constexpr uint8_t kLast = 0xC0;
// Largest payload one cascade chunk carries.
constexpr size_t kChunkPayload = 53;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Keeps only the low 16 bits, high byte first. For example, 300 becomes 0x01, 0x2C.
void appendBe16(Bytes& b, size_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Returns nullopt unless both key and IV are 16 bytes and every EVP step succeeds. A bad padding
// on decrypt makes EVP_CipherFinal_ex fail. The output gets 16 spare bytes because padding adds up
// to one block: 17 plain bytes become 32.
std::optional<Bytes> sm4(const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || key.size() != 16 || iv.size() != 16) return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), EVP_sm4_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    Bytes out(in.size() + 16);
    int n = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1) return std::nullopt;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1) return std::nullopt;
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// At least 7 bytes are required: the 4 magic bytes, the kind byte and the BE16 length.
bool hasHeader(const Bytes& b, uint8_t kind) {
    return b.size() >= 7 && b[0] == 'V' && b[1] == 'T' && b[2] == 'R' && b[3] == 'N' && b[4] == kind;
}

}  // namespace

// Reflected polynomial 0x8408, initial value 0, no final XOR, one byte at a time, low bit first.
uint16_t crc16(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return crc;
}

// A failed encryption yields empty bytes, not an error.
Bytes sm4CbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain) {
    return sm4(key, iv, plain, true).value_or(Bytes{});
}

std::optional<Bytes> sm4CbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher) {
    return sm4(key, iv, cipher, false);
}

Bytes frameHeader() { return {'V', 'T', 'R', 'N', kLast}; }

// Bit 0 of the flags byte marks a ciphered payload. The packet is the payload plus 10 bytes, and
// the CRC covers only the payload.
Bytes modulePacket(const Bytes& travelling, bool enciphered) {
    Bytes p = {0xEF, 0x01, 0xFF, 0xFF, 0x00, static_cast<uint8_t>(enciphered ? 1 : 0)};
    appendBe16(p, travelling.size());
    p.insert(p.end(), travelling.begin(), travelling.end());
    appendBe16(p, crc16(travelling));
    return p;
}

Bytes vtrnFrame(const Bytes& packet) {
    Bytes f = frameHeader();
    appendBe16(f, packet.size());
    f.insert(f.end(), packet.begin(), packet.end());
    return f;
}

// Drops the 7-byte frame header and splits the body into chunks of up to 53 bytes, each with its
// own header. A 120-byte body gives 53, 53, 14, and only the last chunk is 0xC0. The do-while
// still sends one empty 0xC0 chunk for an empty body.
std::vector<Bytes> VtrnModuleDevice::chunk(const Bytes& frame) {
    std::vector<Bytes> chunks;
    const Bytes body(frame.begin() + 7, frame.end());
    size_t at = 0;
    do {
        const size_t n = std::min(kChunkPayload, body.size() - at);
        const bool last = at + n == body.size();
        Bytes c = {'V', 'T', 'R', 'N', last ? kLast : kMore};
        appendBe16(c, n);
        c.insert(c.end(), body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(at + n));
        chunks.push_back(std::move(c));
        at += n;
    } while (at < body.size());
    return chunks;
}

// The status byte comes first. Replies are enciphered only while a key is set and replyInPlain is
// off, and the packet flag follows that choice.
Bytes VtrnModuleDevice::encodeReply(const ModuleReply& reply) const {
    Bytes plain = {reply.status};
    plain.insert(plain.end(), reply.data.begin(), reply.data.end());
    const bool encipher = !m_key.empty() && !replyInPlain;
    const Bytes travelling = encipher ? sm4CbcEncrypt(m_key, m_iv, plain) : plain;
    return vtrnFrame(modulePacket(travelling, encipher));
}

std::vector<Bytes> VtrnModuleDevice::onHostWrite(const Bytes& written) {
    // Outside cascade mode each write must be one complete frame.
    if (!cascade) return onFrame(written);
    // A bridge passes the chunk payloads on and answers once the last one
    // is in.
    if (!hasHeader(written, kMore) && !hasHeader(written, kLast)) {
        ++badFrames;
        m_cascadeBuffer.clear();
        return {};
    }
    // The length field must match the bytes after the header and be at most 53. Any bad chunk also
    // discards the partial frame, so the next chunk starts a new one.
    if (be16(written.data() + 5) != written.size() - 7 || written.size() - 7 > kChunkPayload) {
        ++badFrames;
        m_cascadeBuffer.clear();
        return {};
    }
    m_cascadeBuffer.insert(m_cascadeBuffer.end(), written.begin() + 7, written.end());
    if (written[4] == kMore) return {};
    // Rebuilds a single 0xC0 frame from the gathered payloads so that onFrame checks it like a
    // direct write.
    Bytes frame = frameHeader();
    appendBe16(frame, m_cascadeBuffer.size());
    frame.insert(frame.end(), m_cascadeBuffer.begin(), m_cascadeBuffer.end());
    m_cascadeBuffer.clear();
    return onFrame(frame);
}

std::vector<Bytes> VtrnModuleDevice::onFrame(const Bytes& frame) {
    // Header, frame length, module packet, CRC; then the payload.
    if (!hasHeader(frame, kLast) || be16(frame.data() + 5) != frame.size() - 7 || frame.size() < 7 + 10) {
        ++badFrames;
        return {};
    }
    const uint8_t* pkt = frame.data() + 7;
    // L sits at packet bytes 6 and 7. Requiring L + 10 to equal the packet length puts the CRC in
    // its last two bytes.
    const size_t l = be16(pkt + 6);
    if (pkt[0] != 0xEF || pkt[1] != 0x01 || pkt[2] != 0xFF || pkt[3] != 0xFF || pkt[4] != 0x00 ||
        l + 10 != frame.size() - 7) {
        ++badFrames;
        return {};
    }
    const Bytes travelling(pkt + 8, pkt + 8 + l);
    if (be16(pkt + 8 + l) != crc16(travelling)) {
        ++badFrames;
        return {};
    }
    ModuleCommand command;
    command.enciphered = (pkt[5] & 1) != 0;
    Bytes plain = travelling;
    // A ciphered command needs a link key, and its plaintext must decipher and be non-empty.
    if (command.enciphered) {
        if (m_key.empty()) {
            ++badFrames;
            return {};
        }
        std::optional<Bytes> clear = sm4CbcDecrypt(m_key, m_iv, travelling);
        if (!clear || clear->empty()) {
            ++badFrames;
            return {};
        }
        plain = std::move(*clear);
    }
    if (plain.empty()) {
        ++badFrames;
        return {};
    }
    // The first plain byte is the command code and the rest is its data.
    command.cmd = plain[0];
    command.data.assign(plain.begin() + 1, plain.end());
    // Recorded before the handler runs, so commands that get no reply are recorded too.
    received.push_back(command);

    const ModuleReply reply = m_handler(command);
    if (reply.none) return {};
    const Bytes out = encodeReply(reply);
    // In cascade mode the reply goes back as several chunk transfers, otherwise as one transfer.
    if (cascade) return chunk(out);
    return {out};
}

}  // namespace vtrnemu
