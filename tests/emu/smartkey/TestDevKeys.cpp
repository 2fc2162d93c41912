/*
 * Two device models for the test device type share one card: SpiKeyModel and CustomerKeyModel.
 * SpiKeyModel takes one VTRN frame per send, runs its APDU on the card and appends the reply frame
 * to a byte queue that reads drain piece by piece. CustomerKeyModel parses a SAFE request, logs
 * it, and queues whole EFAS reply frames; each receive pops one, waiting on a condition variable.
 * Both draw injected faults from a FaultPlan and spoil the reply to match. Each model guards its
 * queue and counters with its own mutex, and every send clears unread output before the new reply
 * is built.
 */
#include "TestDevKeys.h"

#include <algorithm>

#include "FrontEndBytes.h"

namespace skemu {

// --- SPI key --------------------------------------------------------------------

SpiKeyModel::SpiKeyModel(std::shared_ptr<SmartKeyCard> card) : m_card(std::move(card)) {}

// BadCrc and WrongReportId are refused with false, because exchange has no way to apply them here;
// every other kind is added to the plan with its count.
bool SpiKeyModel::inject(Fault fault, unsigned count) {
    if (fault == Fault::BadCrc || fault == Fault::WrongReportId) return false;
    m_faults.add(fault, count);
    return true;
}

void SpiKeyModel::setIdleByte(uint8_t b) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idle = b;
}

size_t SpiKeyModel::badFrames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_badFrames;
}

size_t SpiKeyModel::reads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reads;
}

size_t SpiKeyModel::pendingBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_out.size();
}

DevRet SpiKeyModel::exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) {
    // A read counts itself and takes up to replyCapacity pending bytes, so a 243-byte frame read
    // 64 bytes at a time comes out as 64, 64, 64 and 51.
    if (exchange.mode == DEV_MODE_RECEIVE) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_reads;
        // With nothing pending, the whole capacity is filled with the idle byte and the read still
        // returns OK, so the host sees filler rather than an error.
        if (m_out.empty()) {
            reply.assign(exchange.replyCapacity, m_idle);
            return DevRet::OK;
        }
        const size_t n = std::min(exchange.replyCapacity, m_out.size());
        reply.assign(m_out.begin(), m_out.begin() + static_cast<long>(n));
        m_out.erase(m_out.begin(), m_out.begin() + static_cast<long>(n));
        return DevRet::OK;
    }
    // Only send and receive are modelled.
    if (exchange.mode != DEV_MODE_SEND) return DevRet::CALL_NOT_SUPPORTED;
    {
        // A new command: what the key had not sent of an earlier reply is gone.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_out.clear();
        // A malformed write is counted and answered with nothing; since the queue was just
        // cleared, later reads get only idle bytes.
        if (!isVtrnFrame(exchange.request)) {
            ++m_badFrames;
            return DevRet::OK;
        }
    }
    // The APDU is everything after the 7-byte header: four magic bytes, 0xC0 and a two-byte
    // length.
    const Bytes apdu(exchange.request.begin() + 7, exchange.request.end());
    // One fault is drawn for each well-formed command. A Busy fault replaces the card's answer, so
    // the card never sees that command.
    const std::optional<Fault> fault = m_faults.next();
    const Bytes answer = fault == Fault::Busy ? busyReply() : m_card->process(apdu);
    Bytes frame = {'V', 'T', 'R', 'N', 0xC0};
    // The length field is rebuilt from the answer's size, big-endian.
    putBe16(frame, static_cast<uint32_t>(answer.size()));
    append(frame, answer);
    // DropReply queues nothing, and reads keep getting idle bytes.
    if (fault == Fault::DropReply) return DevRet::OK;
    // The header and half the answer are kept while the length still announces all of it; a
    // 236-byte answer leaves 7 + 118 = 125 bytes.
    if (fault == Fault::ShortReply) frame.resize(7 + answer.size() / 2);
    // These five bytes go before the real frame, so a host hunting for the header has to skip a
    // false start.
    if (fault == Fault::Garbage) frame.insert(frame.begin(), {0x13, 'V', 'T', 'R', 0x00});
    // The card ran outside the lock. A read made meanwhile finds the queue empty and gets idle
    // bytes until this append.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_out.insert(m_out.end(), frame.begin(), frame.end());
    return DevRet::OK;
}

// --- customer key -------------------------------------------------------------

namespace {

// Twelve header bytes: magic, then session, type or status, data length and checksum, two bytes
// each.
constexpr size_t kHeader = 12;

// The complement of the byte sum of the frame without bytes 10 and 11, low
// 16 bits.
uint16_t checksum(const Bytes& frame, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        // Bytes 10 and 11 hold the checksum itself, so leaving them out gives the same sum whether
        // they are zero or filled in.
        if (i != 10 && i != 11) sum += frame[i];
    }
    // The complement is cut to 16 bits; the carries above bit 15 are dropped.
    return static_cast<uint16_t>(~sum);
}

Bytes replyFrame(uint16_t session, uint16_t status, const Bytes& data) {
    Bytes f = {'E', 'F', 'A', 'S'};
    putBe16(f, session);
    putBe16(f, status);
    putBe16(f, static_cast<uint32_t>(data.size()));
    // A zero placeholder for the checksum. The checksum skips these bytes, so the value written
    // next matches what a reader computes.
    putBe16(f, 0);
    append(f, data);
    const uint16_t c = checksum(f, f.size());
    // The checksum is stored high byte first, as be16 reads it in exchange.
    f[10] = static_cast<uint8_t>(c >> 8);
    f[11] = static_cast<uint8_t>(c);
    return f;
}

constexpr uint16_t kStatusBusy = 4;
constexpr uint16_t kStatusCommFail = 3;
constexpr uint16_t kStatusType = 5;

}  // namespace

CustomerKeyModel::CustomerKeyModel(std::shared_ptr<SmartKeyCard> card) : m_card(std::move(card)) {}

// Every fault kind is accepted; exchange applies them only to requests that reach the card.
bool CustomerKeyModel::inject(Fault fault, unsigned count) {
    m_faults.add(fault, count);
    return true;
}

void CustomerKeyModel::answerNextWithStatus(uint16_t status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // This is a one-shot override, consumed by the next request that passes the header and length
    // checks.
    m_nextStatus = status;
}

void CustomerKeyModel::setReadTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readTimeout = timeout;
}

std::vector<CustomerKeyModel::Request> CustomerKeyModel::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void CustomerKeyModel::setRequestHandler(RequestHandler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = std::move(handler);
}

DevRet CustomerKeyModel::exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Each read waits for a queued frame and moves the whole frame into reply, whatever
    // replyCapacity the exchange asks for.
    if (exchange.mode == DEV_MODE_RECEIVE) {
        const _deviceContext* ctx = exchange.context;
        // The context's time-out is used only when its timeoutFlag is set; otherwise the model's
        // read time-out applies, 500 ms unless setReadTimeout changed it.
        const auto wait = ctx != nullptr && ctx->timeoutFlag != 0 ? std::chrono::milliseconds(ctx->timeoutMs)
                                                                   : m_readTimeout;
        // The predicate covers spurious wake-ups. False means the time ran out with the queue
        // still empty.
        if (!m_changed.wait_for(lock, wait, [this] { return !m_replies.empty(); })) return DevRet::TIMEOUT;
        reply = std::move(m_replies.front());
        m_replies.pop_front();
        return DevRet::OK;
    }
    if (exchange.mode != DEV_MODE_SEND) return DevRet::CALL_NOT_SUPPORTED;

    // A new request: replies the host did not read are gone.
    m_replies.clear();
    const Bytes& in = exchange.request;
    // A write that is too short or lacks the SAFE magic is neither logged nor answered, so the
    // next read times out.
    if (in.size() < kHeader || in[0] != 'S' || in[1] != 'A' || in[2] != 'F' || in[3] != 'E') return DevRet::OK;
    Request request;
    request.session = be16(in.data() + 4);
    request.type[0] = in[6];
    request.type[1] = in[7];
    request.size = in.size();
    // The declared data length picks out the APDU, and any padding after it is ignored. For an
    // 8,192-byte write declaring 7 bytes, the data is bytes 12 to 18 and the checksum covers the
    // first 19 bytes.
    const size_t n = be16(in.data() + 8);
    // A length that runs past the write drops the request unlogged.
    if (kHeader + n > in.size()) return DevRet::OK;
    request.data.assign(in.begin() + kHeader, in.begin() + static_cast<long>(kHeader + n));
    request.checksumOk = checksum(in, kHeader + n) == be16(in.data() + 10);
    // Requests are logged even when the checksum fails, so a test can see what the host actually
    // sent.
    m_requests.push_back(request);

    // Precedence works like this: the handler (only with no forced status and a good checksum),
    // then a forced status, then status 3 for a bad checksum, then status 5 for a type other than
    // 70 04, and last the card. The handler runs with m_mutex held, so it must not call requests()
    // or any other locking member of this model.
    const std::optional<uint16_t> status = m_nextStatus;
    m_nextStatus.reset();
    std::optional<Bytes> handled;
    if (!status && request.checksumOk && m_handler) handled = m_handler(request);
    if (handled) {
        m_replies.push_back(replyFrame(request.session, 0, *handled));
    } else if (status) {
        m_replies.push_back(replyFrame(request.session, *status, {}));
    } else if (!request.checksumOk) {
        m_replies.push_back(replyFrame(request.session, kStatusCommFail, {}));
    } else if (request.type[0] != 0x70 || request.type[1] != 0x04) {
        m_replies.push_back(replyFrame(request.session, kStatusType, {}));
    } else {
        while (m_faults.nextIs(Fault::Busy)) m_replies.push_back(replyFrame(request.session, kStatusBusy, {}));
        const std::optional<Fault> fault = m_faults.next();
        // The lock is released around the card so its processing does not hold up setters or other
        // callers.
        lock.unlock();
        const Bytes answer = m_card->process(request.data);
        lock.lock();
        // A late answer to an earlier command (under that command's session
        // id; a failure status word, so that taking it shows) comes first.
        if (fault == Fault::WrongReportId) m_replies.push_back(replyFrame(request.session ^ 0x5A5A, 0, {0x6A, 0x82}));
        Bytes frame = replyFrame(request.session, 0, answer);
        if (fault == Fault::DropReply) frame.clear();
        // Flipping the low checksum byte is enough to make the reply's checksum fail.
        if (fault == Fault::BadCrc) frame[11] ^= 0xFF;
        // The header and half the data are kept, while the length field still counts all of it.
        if (fault == Fault::ShortReply) frame.resize(kHeader + answer.size() / 2);
        // The text frame is queued before the real reply, so it is what the host reads first.
        if (fault == Fault::Garbage) m_replies.push_back(textBytes("JUNK JUNK JUNK JUNK"));
        // DropReply cleared the frame, so nothing is queued and the read times out.
        if (!frame.empty()) m_replies.push_back(std::move(frame));
    }
    // This wakes any waiting reader, and it also fires for status-only replies.
    m_changed.notify_all();
    return DevRet::OK;
}

}  // namespace skemu
