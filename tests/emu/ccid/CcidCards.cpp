/*
 * Both cards log every APDU and answer under their own mutex. T0Card keeps a pending buffer that
 * GET DATA fills and GET RESPONSE drains. Any other instruction or a power-off empties that
 * buffer, so the fetches must follow GET DATA directly. ScriptedCard ignores what an APDU says and
 * returns its list entries in order.
 */
#include "CcidCards.h"

#include <algorithm>

namespace ccidemu {
namespace {

// Status words.
const Bytes kOk = {0x90, 0x00};
const Bytes kWrongP1P2 = {0x6B, 0x00};
const Bytes kConditions = {0x69, 0x85};  // GET RESPONSE with nothing pending
const Bytes kNoInstruction = {0x6D, 0x00};
const Bytes kNoClass = {0x6E, 0x00};
const Bytes kWrongLength = {0x67, 0x00};
const Bytes kNoPreciseDiagnosis = {0x6F, 0x00};

constexpr uint8_t INS_READ_BINARY = 0xB0;
constexpr uint8_t INS_GET_DATA = 0xCA;
constexpr uint8_t INS_GET_RESPONSE = 0xC0;

// Le of a short APDU: 0 means 256.
size_t expected(uint8_t le) { return le == 0 ? 256 : le; }

Bytes join(Bytes data, const Bytes& sw) {
    data.insert(data.end(), sw.begin(), sw.end());
    return data;
}

}  // namespace

Bytes defaultAtr() { return {0x3B, 0x86, 0x00, 'V', 'T', 'C', 'A', 'R', 'D'}; }

T0Card::T0Card(Bytes atr) : m_atr(std::move(atr)) {}

void T0Card::setFile(Bytes contents) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file = std::move(contents);
}

void T0Card::setObject(Bytes data, size_t chunk) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_object = std::move(data);
    // The 61 xx byte holds at most 256, sent as 00, so 0 becomes 1 and 300 becomes 256.
    m_chunk = std::max<size_t>(1, std::min<size_t>(chunk, 256));
}

Bytes T0Card::atr() const { return m_atr; }

void T0Card::powerOff() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.clear();
}

std::vector<Bytes> T0Card::log() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

Bytes T0Card::announce() {
    if (m_pending.empty()) return kOk;
    // With 600 bytes pending and a chunk of 256 this announces 61 00, meaning 256; with 40 left it
    // announces 61 28.
    const size_t n = std::min(m_pending.size(), m_chunk);
    return {0x61, static_cast<uint8_t>(n & 0xFF)};
}

Bytes T0Card::process(const Bytes& apdu) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.push_back(apdu);
    if (apdu.size() < 4) return kWrongLength;
    if (apdu[0] != 0x00) return kNoClass;
    const uint8_t ins = apdu[1];
    if (ins != INS_GET_RESPONSE) m_pending.clear();  // another command drops what was not fetched

    if (ins == INS_READ_BINARY) {
        if (apdu.size() != 5) return kWrongLength;
        // P1 and P2 form a 16-bit offset; an offset equal to the file size passes and leaves 0
        // bytes available.
        const size_t offset = static_cast<size_t>(apdu[2]) << 8 | apdu[3];
        if (offset > m_file.size()) return kWrongP1P2;
        const size_t available = std::min<size_t>(m_file.size() - offset, 256);
        // T=0: a Le other than the length the card has is answered with the
        // right one, and the host asks again.
        if (expected(apdu[4]) != available) return {0x6C, static_cast<uint8_t>(available & 0xFF)};
        // Reached only when Le matches exactly: for a 300-byte file at offset 0 only Le 00 (256)
        // passes, and Le 10 gets 6C 00.
        const Bytes data(m_file.begin() + static_cast<std::ptrdiff_t>(offset),
                         m_file.begin() + static_cast<std::ptrdiff_t>(offset + available));
        return join(data, kOk);
    }
    if (ins == INS_GET_DATA) {
        if (apdu.size() != 4 && apdu.size() != 5) return kWrongLength;
        // GET DATA ignores P1, P2 and Le and restarts the pending data from the object's first
        // byte.
        m_pending = m_object;
        return announce();
    }
    if (ins == INS_GET_RESPONSE) {
        if (apdu.size() != 5) return kWrongLength;
        if (m_pending.empty()) return kConditions;
        const size_t offered = std::min(m_pending.size(), m_chunk);
        const size_t want = expected(apdu[4]);
        // A Le smaller than the offered piece is served as asked and the rest re-announced; only a
        // larger one gets 6C.
        if (want > offered) return {0x6C, static_cast<uint8_t>(offered & 0xFF)};
        const Bytes data(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(want));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(want));
        // The reply ends in 61 xx while data remains and 90 00 once the last byte is fetched.
        return join(data, announce());
    }
    return kNoInstruction;
}

ScriptedCard::ScriptedCard(std::vector<Bytes> replies, bool repeatLast, Bytes atr)
    : m_atr(std::move(atr)), m_replies(std::move(replies)), m_repeatLast(repeatLast) {}

Bytes ScriptedCard::atr() const { return m_atr; }

Bytes ScriptedCard::process(const Bytes& apdu) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.push_back(apdu);
    // Each APDU uses up one scripted reply, whatever it contains.
    if (m_next < m_replies.size()) return m_replies[m_next++];
    if (m_repeatLast && !m_replies.empty()) return m_replies.back();
    return kNoPreciseDiagnosis;
}

std::vector<Bytes> ScriptedCard::log() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

}  // namespace ccidemu
