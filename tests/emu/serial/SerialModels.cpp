/*
 * Implements the device-side frame cutters and reply builders for the serial models. The
 * module-line cutter scans for the packet start, checks the CRC and deciphers flagged payloads
 * with the model's key. The lock-line cutter picks a checksum or a CRC by package identifier. The
 * TMC cutter splits 'U'-to-line-feed text, and the raw cutter takes fixed-length chunks. Every
 * cutter removes bytes only from the front of the pending deque and returns nullopt while a frame
 * is incomplete, so FramedModel::onReceive can call it again when more bytes arrive.
 */
#include "SerialModels.h"

namespace serialemu {

namespace {

// The four bytes every module packet must begin with; cut compares them one byte at a time against
// the front of pending.
constexpr uint8_t kModuleStart[] = {0xEF, 0x01, 0xFF, 0xFF};

// Appends only the low 16 bits of v, high byte first; for example 0x12345 is written as 23 45.
void putBe16(Bytes& out, size_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Reads a big-endian 16-bit value from positions at and at+1, so the caller must make sure both
// exist.
uint16_t be16(const std::deque<uint8_t>& q, size_t at) { return static_cast<uint16_t>(q[at] << 8 | q[at + 1]); }

// Moves the first n bytes out of q; n must not exceed q.size().
Bytes take(std::deque<uint8_t>& q, size_t n) {
    Bytes out(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
    q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

}  // namespace

// Adds the bytes in 32 bits and keeps the low 16; for example FF FF 02 sums to 0x200 and yields
// 0x0200.
uint16_t deviceSum16(const uint8_t* data, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += data[i];
    return static_cast<uint16_t>(sum);
}

Bytes sm4Encipher(const LinkKey& k, const Bytes& plain) {
    Bytes out;
    // A failed encryption gives an empty buffer rather than a partial one.
    return fpemu::crypto::sm4CbcEncrypt(k.key, k.iv, plain, out) ? out : Bytes{};
}

std::optional<Bytes> sm4Decipher(const LinkKey& k, const Bytes& cipher) {
    Bytes out;
    // A failed decryption becomes nullopt, which cut turns into an empty plain.
    if (!fpemu::crypto::sm4CbcDecrypt(k.key, k.iv, cipher, out)) return std::nullopt;
    return out;
}

// Module packets.

Bytes ModuleLineModel::packet(const Bytes& payload, const LinkKey* key) {
    // Passes whether a key was used alongside the bytes, which are enciphered only in that case.
    return fpemu::wire::packet(key != nullptr ? sm4Encipher(*key, payload) : payload, key != nullptr);
}

std::optional<ModulePacket> ModuleLineModel::cut(std::deque<uint8_t>& pending) {
    // Skip to the start of a packet.
    for (;;) {
        // Counts how many leading bytes of pending agree with the start marker.
        size_t matched = 0;
        while (matched < sizeof kModuleStart && matched < pending.size() && pending[matched] == kModuleStart[matched]) {
            ++matched;
        }
        if (matched == sizeof kModuleStart) break;
        // Pending ran out while still matching, so it is a prefix of the marker (or empty). For
        // example, a lone EF 01 is kept and the call waits for more bytes.
        if (matched == pending.size()) return std::nullopt;  // a start may still be arriving
        // On a mismatch one byte moves to m_skipped and the scan restarts; skipped bytes pile up
        // across calls until a packet is cut.
        m_skipped.push_back(pending.front());
        pending.pop_front();
    }
    // The header is 8 bytes: the marker, a fifth byte, the flags at index 5 and the length at 6
    // and 7.
    if (pending.size() < 8) return std::nullopt;
    const size_t l = be16(pending, 6);
    // A whole packet is the header, l payload bytes and a 2-byte CRC; for example l = 3 needs 13
    // bytes.
    if (pending.size() < 8 + l + 2) return std::nullopt;

    ModulePacket p;
    p.wire = take(pending, 8 + l + 2);
    // Hands over every byte skipped since the last packet, including bytes from earlier calls, and
    // then empties the store.
    p.skipped = std::move(m_skipped);
    m_skipped.clear();
    p.flags = p.wire[5];
    p.payload.assign(p.wire.begin() + 8, p.wire.begin() + 8 + static_cast<std::ptrdiff_t>(l));
    // The CRC covers only the payload and is compared high byte first; a bad CRC still returns the
    // packet.
    p.crcOk = deviceCrc16(p.payload) == (p.wire[8 + l] << 8 | p.wire[9 + l]);
    // Bit 0 of the flags marks an enciphered payload. Without a model key, or when deciphering
    // fails, plain stays empty.
    if ((p.flags & 1) == 0) {
        p.plain = p.payload;
    } else if (m_key) {
        p.plain = sm4Decipher(*m_key, p.payload).value_or(Bytes{});
    }
    return p;
}

// Lock packages.

Bytes LockLineModel::package(const std::array<uint8_t, 4>& address, uint8_t id, const Bytes& content) {
    // The length field counts the content plus the 2 checksum bytes. For example, id 01 with
    // content {05} gives length 00 03 and checksum 01+00+03+05 = 00 09.
    Bytes out{0xEF, 0x01};
    out.insert(out.end(), address.begin(), address.end());
    out.push_back(id);
    putBe16(out, content.size() + 2);
    out.insert(out.end(), content.begin(), content.end());
    // Index 6 is the identifier, so the sum covers the identifier, the length and the content.
    putBe16(out, deviceSum16(out.data() + 6, out.size() - 6));
    return out;
}

Bytes LockLineModel::moduleReply(const Bytes& content) {
    // Read as a lock package, this has address FF FF 00 00 and identifier 0x00, so cut checks it
    // with the CRC. The CRC covers only the content, though the length still counts its 2 bytes.
    Bytes out{0xEF, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    putBe16(out, content.size() + 2);
    out.insert(out.end(), content.begin(), content.end());
    putBe16(out, deviceCrc16(content));
    return out;
}

std::optional<LockPackage> LockLineModel::cut(std::deque<uint8_t>& pending) {
    while (!pending.empty() && pending.front() != 0xEF) pending.pop_front();
    // An EF not followed by 01 is dropped and the scan restarts. A lone EF at the end is kept
    // until its next byte arrives.
    if (pending.size() >= 2 && pending[1] != 0x01) {
        pending.pop_front();
        return cut(pending);
    }
    // The header is 9 bytes: EF 01, four address bytes, the identifier and the 16-bit length.
    if (pending.size() < 9) return std::nullopt;
    const size_t l = be16(pending, 7);
    // l counts the content plus the 2-byte trailer, so the package spans 9 + l bytes.
    if (pending.size() < 9 + l) return std::nullopt;

    LockPackage p;
    p.wire = take(pending, 9 + l);
    std::copy(p.wire.begin() + 2, p.wire.begin() + 6, p.address.begin());
    p.id = p.wire[6];
    // With l of 0 or 1, content stays empty and checkOk stays false.
    if (l < 2) return p;  // no room for a checksum: never right
    p.content.assign(p.wire.begin() + 9, p.wire.end() - 2);
    const uint16_t trailer = static_cast<uint16_t>(p.wire[7 + l] << 8 | p.wire[8 + l]);
    // Identifier 0x00 takes the CRC-16 of the content. Any other identifier takes the sum of the
    // l+1 bytes from index 6 through 6+l: identifier, length and content, everything between the
    // address and the trailer.
    p.checkOk = p.id == 0x00 ? deviceCrc16(p.content) == trailer : deviceSum16(p.wire.data() + 6, l + 1) == trailer;
    return p;
}

// TMC lines.

Bytes TmcLineModel::reply(const Bytes& data, uint16_t sw, bool lowerCase) {
    // lowerCase changes only the letters a to f.
    const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    Bytes out{'U'};
    // The status word follows the data high byte first; for example data {0A} with sw 0x9000 gives
    // "U0A9000\n".
    Bytes all = data;
    all.push_back(static_cast<uint8_t>(sw >> 8));
    all.push_back(static_cast<uint8_t>(sw));
    for (uint8_t b : all) {
        out.push_back(static_cast<uint8_t>(digits[b >> 4]));
        out.push_back(static_cast<uint8_t>(digits[b & 15]));
    }
    out.push_back('\n');
    return out;
}

std::optional<std::string> TmcLineModel::cut(std::deque<uint8_t>& pending) {
    while (!pending.empty() && pending.front() != 'U') pending.pop_front();
    // The search starts at 1 because index 0 holds the 'U'.
    for (size_t i = 1; i < pending.size(); ++i) {
        if (pending[i] != '\n') continue;
        const Bytes line = take(pending, i + 1);
        // Drops the leading 'U' and the line feed; any other byte, such as a carriage return or a
        // second 'U', stays in the text, and "U\n" yields an empty string.
        return std::string(line.begin() + 1, line.end() - 1);
    }
    return std::nullopt;
}

// Raw streams.

std::optional<Bytes> RawLineModel::cut(std::deque<uint8_t>& pending) {
    // Waits until m_length bytes are pending; any surplus stays for the next frame.
    if (pending.size() < m_length) return std::nullopt;
    return take(pending, m_length);
}

}  // namespace serialemu
