/*
 * Emulates a card that answers APDUs from state held in memory. exchange parses and logs each
 * request, then gives precedence to a whole reply queued by answerNext, then to a one-shot refusal
 * keyed by INS and P1 from refuse, and only then dispatches through run to the PIN, bulk and
 * certificate handlers. Bulk runs, certificate writes and certificate reads keep their progress in
 * members across exchanges, so the host must send their parts in order. One mutex serialises
 * exchanges and every test accessor.
 */
#include "CCoreTFCard.h"

#include <algorithm>

namespace ccoreemu {

namespace {

constexpr uint16_t kOk = 0x9000;
constexpr uint16_t kWrongLength = 0x6700;
constexpr uint16_t kStateInvalid = 0x6985;
constexpr uint16_t kLocked = 0x6983;
constexpr uint16_t kBadData = 0x6A80;
constexpr uint16_t kNotFound = 0x6A82;
constexpr uint16_t kBadP1P2 = 0x6A86;
constexpr uint16_t kUnknownIns = 0x6D00;
constexpr uint16_t kUnknownCla = 0x6E00;

// Appends SW1 SW2 after the data; sw(0x9000, {0x01}) gives 01 90 00.
Bytes sw(uint16_t w, Bytes data = {}) {
    data.push_back(static_cast<uint8_t>(w >> 8));
    data.push_back(static_cast<uint8_t>(w));
    return data;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The APDU as the card reads it; nullopt for bytes that are none.
std::optional<Apdu> parse(const Bytes& b) {
    if (b.size() < 4) return std::nullopt;
    Apdu a{b[0], b[1], b[2], b[3], {}};
    if (b.size() == 4) return a;
    // Only two forms parse: four header bytes alone, or a 00 byte, a big-endian two-byte Lc and
    // exactly Lc data bytes, with no Le. Example: 80 20 00 00 00 00 06 and six PIN bytes make 13
    // bytes.
    if (b.size() < 7 || b[4] != 0x00) return std::nullopt;
    const size_t lc = size_t(b[5]) << 8 | b[6];
    if (b.size() != 7 + lc) return std::nullopt;
    a.data.assign(b.begin() + 7, b.end());
    return a;
}

}  // namespace

// Slot 1 holds 129 bytes starting 01 and slot 2 holds 65 bytes starting 02; slot 3 holds nothing,
// so INS 0x46 reports 0 for it and 0x4A answers 6A82.
CCoreTFCard::CCoreTFCard() {
    publicKeys_[1] = Bytes(129, 0x11);
    publicKeys_[1][0] = 0x01;
    publicKeys_[2] = Bytes(65, 0x22);
    publicKeys_[2][0] = 0x02;
}

DevRet CCoreTFCard::exchange(const testdev::Exchange& exchange, Bytes& reply) {
    std::lock_guard<std::mutex> lock(m_);
    const std::optional<Apdu> a = parse(exchange.request);
    // An unparseable request is neither logged nor allowed to consume a queued reply or refusal,
    // and the transport still reports OK.
    if (!a) {
        reply = sw(kWrongLength);
        return DevRet::OK;
    }
    apdus_.push_back(*a);
    if (nextReply_) {
        reply = std::move(*nextReply_);
        nextReply_.reset();
        return DevRet::OK;
    }
    // A pending refusal is left in place when a queued reply answers the APDU instead.
    auto refusal = refusals_.find({a->ins, a->p1});
    if (refusal != refusals_.end()) {
        reply = sw(refusal->second);
        refusals_.erase(refusal);
        return DevRet::OK;
    }
    reply = run(*a);
    return DevRet::OK;
}

Bytes CCoreTFCard::run(const Apdu& a) {
    if (a.cla != 0x80) return sw(kUnknownCla);
    switch (a.ins) {
    case 0x20: case 0x8A: case 0x8C: case 0x8E:
        return pinCommand(a);
    case 0x42:
        // P1 2 gives thirteen B2 bytes and then 90 00.
        if (a.p1 < 1 || a.p1 > 3) return sw(kBadP1P2);
        return sw(kOk, Bytes(13, static_cast<uint8_t>(0xB0 + a.p1)));
    case 0x46:
        return sw(kOk, {a.p1, static_cast<uint8_t>(publicKeys_.count(a.p1) ? 1 : 0)});
    case 0x48:
        if (a.data.size() != 1) return sw(kWrongLength);
        return sw(kOk);
    case 0x4A: {
        auto it = publicKeys_.find(a.p1);
        return it == publicKeys_.end() ? sw(kNotFound) : sw(kOk, it->second);
    }
    case 0x4C:
        // Needs more than 14 data bytes, with byte 13 equal to 0x10.
        return a.data.size() > 14 && a.data[13] == 0x10 ? sw(kOk) : sw(kBadData);
    case 0x4E:
        return a.data.size() == 31 ? sw(kOk) : sw(kWrongLength);
    case 0x50: case 0x52:
        return bulkCommand(a);
    case 0x54:
        return a.p1 <= 3 && a.data.empty() ? sw(kOk) : sw(kBadP1P2);
    case 0x56: {
        Bytes id = {'C', 'C', 'O', 'R', 'E', '-', 'T', 'F', '#', 2, 0, 9, 7, '!'};
        return sw(kOk, id);
    }
    case 0x82: case 0x84: case 0x86:
        return certCommand(a);
    case 0x88:
        // The low 24 bits of freeSpace_, big-endian; the default 0x010000 gives 01 00 00.
        return sw(kOk, {static_cast<uint8_t>(freeSpace_ >> 16), static_cast<uint8_t>(freeSpace_ >> 8),
                        static_cast<uint8_t>(freeSpace_)});
    case 0x92:
        return sw(kOk, {0xEF, 0x40, 0x18, 0x00, 0x12, 0x34, 0x56, 0x78});
    default:
        return sw(kUnknownIns);
    }
}

Bytes CCoreTFCard::pinCommand(const Apdu& a) {
    switch (a.ins) {
    case 0x20:
        // Empty data asks for the remaining tries. A wrong PIN costs one try, and the answer
        // carries the rest, so 3 tries left gives 63C2. At zero tries the card answers 6983
        // without comparing, and a correct PIN restores 3.
        if (a.data.empty()) return sw(kOk, {retries_});
        if (retries_ == 0) return sw(kLocked);
        if (a.data != pin_) {
            --retries_;
            return sw(static_cast<uint16_t>(0x63C0 | retries_));
        }
        retries_ = 3;
        verified_ = true;
        return sw(kOk);
    case 0x8A: {
        const Bytes& d = a.data;
        // P1 00 sets a PIN from 0A, length, PIN. P1 01 takes old length, old PIN, 0A, new length,
        // new PIN, for example 06 "123456" 0A 04 "abcd".
        if (a.p1 == 0x00) {
            if (d.size() < 2 || d[0] != 0x0A || d.size() != 2u + d[1]) return sw(kBadData);
            pin_.assign(d.begin() + 2, d.end());
            initState_ = 1;
            retries_ = 3;
            return sw(kOk);
        }
        if (a.p1 != 0x01 || d.empty() || d.size() < 1u + d[0] + 2) return sw(kBadData);
        const Bytes old(d.begin() + 1, d.begin() + 1 + d[0]);
        const size_t at = 1u + d[0];
        if (d[at] != 0x0A || d.size() != at + 2 + d[at + 1]) return sw(kBadData);
        if (old != pin_) {
            // The count stops at zero, and a change is not refused when no tries remain.
            if (retries_ > 0) --retries_;
            return sw(static_cast<uint16_t>(0x63C0 | retries_));
        }
        pin_.assign(d.begin() + static_cast<long>(at + 2), d.end());
        return sw(kOk);
    }
    case 0x8C:
        return sw(kOk, {initState_});
    default:
        // Only INS 0x8E reaches here; it clears the verified state.
        verified_ = false;
        return sw(kOk);
    }
}

Bytes CCoreTFCard::bulkCommand(const Apdu& a) {
    // The 15-byte header gives the run's total in bytes 13 and 14. Parts follow with P1 01 and a
    // last part with P1 02 that exactly reaches the total; a total of 300 takes 255 bytes with 01
    // and then 45 with 02.
    if (a.p1 == 0x00) {
        if (a.data.size() != 15) return sw(kWrongLength);
        bulkAnnounced_ = size_t(a.data[13]) << 8 | a.data[14];
        bulkSeen_ = 0;
        return sw(kOk);
    }
    if (bulkAnnounced_ == 0 || (a.p1 != 0x01 && a.p1 != 0x02)) return sw(kStateInvalid);
    bulkSeen_ += a.data.size();
    const bool last = bulkSeen_ >= bulkAnnounced_;
    // A wrong P1 for the position, or overshooting the total, ends the run, so a new header is
    // needed.
    if (last != (a.p1 == 0x02) || bulkSeen_ > bulkAnnounced_) {
        bulkAnnounced_ = 0;
        return sw(kStateInvalid);
    }
    if (last) bulkAnnounced_ = 0;
    Bytes out = a.data;
    for (uint8_t& b : out) b ^= CIPHER_MASK;
    return sw(kOk, out);
}

Bytes CCoreTFCard::certCommand(const Apdu& a) {
    if (a.ins == 0x86) {
        // Delete: P1 00 with no data clears every certificate; P1 01 takes a four-byte id.
        if (a.p1 == 0x00 && a.data.empty()) {
            certs_.clear();
            return sw(kOk);
        }
        if (a.p1 != 0x01 || a.data.size() != 4) return sw(kBadData);
        return certs_.erase(be32(a.data.data())) != 0 ? sw(kOk) : sw(kNotFound);
    }
    if (a.ins == 0x82) {
        if (a.p1 == 0x00) {
            // The write header holds a two-byte length and a four-byte id, and P2 must repeat the
            // id's last byte. Parts build up until the length is reached with P1 02, which stores
            // the certificate.
            if (a.data.size() != 6 || a.p2 != a.data[5]) return sw(kBadData);
            certAnnounced_ = size_t(a.data[0]) << 8 | a.data[1];
            certId_ = be32(a.data.data() + 2);
            certIncoming_.clear();
            return sw(kOk);
        }
        if (certAnnounced_ == 0) return sw(kStateInvalid);
        certIncoming_.insert(certIncoming_.end(), a.data.begin(), a.data.end());
        const bool last = certIncoming_.size() >= certAnnounced_;
        if (last != (a.p1 == 0x02) || certIncoming_.size() > certAnnounced_) return sw(kStateInvalid);
        if (last) {
            certs_[certId_] = certIncoming_;
            certAnnounced_ = 0;
        }
        return sw(kOk);
    }
    // Read.
    if (a.p1 == 0x00) {
        // Read: P1 00 selects an id, rewinds the offset and returns the length. Later APDUs ask
        // for a two-byte count and get up to what remains; a 300-byte certificate read 256 at a
        // time gives 256, 44, then no data.
        if (a.data.size() != 4) return sw(kWrongLength);
        certId_ = be32(a.data.data());
        auto it = certs_.find(certId_);
        if (it == certs_.end()) return sw(kNotFound);
        certReadAt_ = 0;
        return sw(kOk, {static_cast<uint8_t>(it->second.size() >> 8), static_cast<uint8_t>(it->second.size())});
    }
    auto it = certs_.find(certId_);
    if (it == certs_.end() || a.data.size() != 2) return sw(kStateInvalid);
    const size_t want = size_t(a.data[0]) << 8 | a.data[1];
    const size_t n = std::min(want, it->second.size() - certReadAt_);
    Bytes out(it->second.begin() + static_cast<long>(certReadAt_),
              it->second.begin() + static_cast<long>(certReadAt_ + n));
    certReadAt_ += n;
    return sw(kOk, out);
}

std::vector<Apdu> CCoreTFCard::apdus() const {
    std::lock_guard<std::mutex> lock(m_);
    return apdus_;
}

void CCoreTFCard::clearApdus() {
    std::lock_guard<std::mutex> lock(m_);
    apdus_.clear();
}

void CCoreTFCard::setPin(const Bytes& pin) {
    std::lock_guard<std::mutex> lock(m_);
    pin_ = pin;
}

Bytes CCoreTFCard::pin() const {
    std::lock_guard<std::mutex> lock(m_);
    return pin_;
}

uint8_t CCoreTFCard::retries() const {
    std::lock_guard<std::mutex> lock(m_);
    return retries_;
}

void CCoreTFCard::setPublicKeyReply(uint32_t slot, Bytes reply) {
    std::lock_guard<std::mutex> lock(m_);
    // Replaces the data INS 0x4A returns for this slot and makes INS 0x46 report the slot as
    // filled.
    publicKeys_[slot] = std::move(reply);
}

void CCoreTFCard::setCertificate(uint32_t id, Bytes cert) {
    std::lock_guard<std::mutex> lock(m_);
    certs_[id] = std::move(cert);
}

std::optional<Bytes> CCoreTFCard::certificate(uint32_t id) const {
    std::lock_guard<std::mutex> lock(m_);
    auto it = certs_.find(id);
    if (it == certs_.end()) return std::nullopt;
    return it->second;
}

void CCoreTFCard::refuse(uint8_t ins, uint8_t p1, uint16_t w) {
    std::lock_guard<std::mutex> lock(m_);
    // A second refusal for the same INS and P1 replaces the first; only one is kept per pair.
    refusals_[{ins, p1}] = w;
}

void CCoreTFCard::answerNext(Bytes reply) {
    std::lock_guard<std::mutex> lock(m_);
    // Only one reply can be queued; a second call replaces the first.
    nextReply_ = std::move(reply);
}

void CCoreTFCard::setFreeSpace(uint32_t bytes) {
    std::lock_guard<std::mutex> lock(m_);
    freeSpace_ = bytes;
}

}  // namespace ccoreemu
