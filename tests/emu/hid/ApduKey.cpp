/*
 * Reads HID report frames as command APDUs and answers them for tests. parseApdu sorts a frame by
 * the length left after its four header bytes: no body, a short Le, an extended body or Le, or a
 * short Lc body with an optional Le. It rejects any frame whose lengths do not add up.
 * ApduKey::answer records each readable command and replies from the instruction's one-shot queue,
 * else from its standing responder, else with status 6D 00. Unreadable frames get 67 00 and are
 * only counted.
 */
#include "ApduKey.h"

namespace hidemu {

std::optional<ApduCommand> parseApdu(const Bytes& f, bool readerForm, bool littleEndian) {
    auto len16 = [littleEndian](const uint8_t* p) {
        return littleEndian ? (size_t{p[0]} | size_t{p[1]} << 8) : (size_t{p[0]} << 8 | p[1]);
    };
    ApduCommand c;
    c.raw = f;
    if (readerForm) {
        // The reader layout needs the 0x80 first byte and exactly f[4] bytes after the five-byte
        // header; its command byte f[1] stands in as the instruction.
        if (f.size() < 5 || f[0] != 0x80 || f.size() != 5u + f[4]) return std::nullopt;
        c.cla = f[0];
        c.ins = f[1];
        c.p1 = f[2];
        c.p2 = f[3];
        c.data.assign(f.begin() + 5, f.end());
        return c;
    }
    if (f.size() < 4) return std::nullopt;
    c.cla = f[0];
    c.ins = f[1];
    c.p1 = f[2];
    c.p2 = f[3];
    const size_t n = f.size() - 4;
    const uint8_t* b = f.data() + 4;
    if (n == 0) return c;
    if (n == 1) {  // short Le
        // A zero Le byte means 256.
        c.le = b[0] == 0 ? 256 : b[0];
        return c;
    }
    // A zero first byte followed by at least two more bytes gives an extended length. For example,
    // 00 01 00 is Le 256 big-endian, or 1 with littleEndian.
    if (b[0] == 0 && n >= 3) {  // extended
        c.extended = true;
        const size_t len = len16(b + 1);
        if (n == 3) {
            // With only the length present it is Le, and 00 00 means 65536.
            c.le = len == 0 ? 65536 : len;
            return c;
        }
        if (n == 3 + len) {
            c.data.assign(b + 3, b + 3 + len);
            return c;
        }
        // len bytes of data, then a two-byte Le in the same byte order.
        if (n == 5 + len) {
            c.data.assign(b + 3, b + 3 + len);
            const size_t le = len16(b + 3 + len);
            c.le = le == 0 ? 65536 : le;
            return c;
        }
        return std::nullopt;
    }
    const size_t lc = b[0];
    // A zero Lc can reach this point only when n is 2, because a zero first byte with three or
    // more bytes was read as extended; such a frame is rejected.
    if (lc == 0) return std::nullopt;
    if (n == 1 + lc) {
        c.data.assign(b + 1, b + 1 + lc);
        return c;
    }
    if (n == 2 + lc) {
        c.data.assign(b + 1, b + 1 + lc);
        // A short Le after the data, where 00 again means 256.
        c.le = b[1 + lc] == 0 ? 256 : b[1 + lc];
        return c;
    }
    return std::nullopt;
}

void ApduKey::on(uint8_t ins, Responder responder) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_standing[ins] = std::move(responder);
}

void ApduKey::queue(uint8_t ins, ApduReply reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queued[ins].push_back(std::move(reply));
}

Answer ApduKey::answer(const Request& request) {
    Answer a;
    a.id = request.id;
    std::optional<ApduCommand> cmd = parseApdu(request.frame, m_readerForm, m_littleEndian);
    ApduReply reply;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // An unreadable frame is counted but never added to the command log.
        if (!cmd) {
            ++m_unreadable;
            reply.sw = 0x6700;
        } else {
            m_commands.push_back(*cmd);
            auto q = m_queued.find(cmd->ins);
            if (q != m_queued.end() && !q->second.empty()) {
                // A queued reply is used once and is taken before the standing responder.
                reply = q->second.front();
                q->second.pop_front();
            } else {
                auto s = m_standing.find(cmd->ins);
                if (s != m_standing.end()) {
                    // The responder is copied and the lock dropped before the call, so the
                    // responder can call on, queue or commands without blocking on the
                    // non-recursive mutex.
                    Responder r = s->second;
                    lock.unlock();
                    reply = r(*cmd);
                } else {
                    reply.sw = 0x6D00;
                }
            }
        }
    }
    // A silent reply yields an answer with no frame, and its sw is not sent.
    if (reply.silent) {
        a.silent = true;
        return a;
    }
    a.frame = reply.data;
    // Status word high byte first: 0x6D00 becomes 6D 00 after the data.
    a.frame.push_back(static_cast<uint8_t>(reply.sw >> 8));
    a.frame.push_back(static_cast<uint8_t>(reply.sw));
    return a;
}

std::vector<ApduCommand> ApduKey::commands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

size_t ApduKey::unreadable() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unreadable;
}

// Clears the log and the count but keeps standing responders and queued replies.
void ApduKey::forget() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.clear();
    m_unreadable = 0;
}

}  // namespace hidemu
