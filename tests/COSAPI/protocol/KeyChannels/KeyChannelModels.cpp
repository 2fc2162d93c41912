/*
 * Implements the device-side models the key-channel tests reach through DeviceIo. ChannelModel
 * holds the failures a test arms for the next read or write and the mutex each model method takes,
 * and each exchange consumes an armed failure before doing any work. SpiKeyModel checks each
 * written frame, hands its body to the handler and queues the framed answer as bytes for reads of
 * any size; QuentaKeyModel checks padded blocks and checksums and queues whole reply frames, one
 * per read. OpenChannel lists a model under a path and connects to it.
 */
#include "KeyChannelModels.h"

#include <algorithm>
#include <cstring>

namespace keychannel {

namespace {

constexpr uint8_t kSpiHeader[] = {'V', 'T', 'R', 'N', 0xC0};
constexpr size_t kQuentaBlock = 8192;
constexpr size_t kQuentaHead = 12;

// Reads two bytes from offset at as big-endian; the caller must keep at + 1 in range.
uint16_t be16At(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// Writes the low 16 bits of v big-endian, so a length above 0xFFFF is cut to its low bits.
void appendBe16(Bytes& b, size_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

}  // namespace

// What the models share.

void ChannelModel::failNextRead(DevRet code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readFailure = code;
}

void ChannelModel::failNextWrite(DevRet code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeFailure = code;
}

std::optional<DevRet> ChannelModel::takeFailure(uint32_t mode) {
    // Any mode but DEV_MODE_SEND takes the read failure, which is reset so it fires for one
    // transfer only.
    std::optional<DevRet>& armed = mode == DEV_MODE_SEND ? m_writeFailure : m_readFailure;
    std::optional<DevRet> code = armed;
    armed.reset();
    return code;
}

DevRet OpenChannel::open(const std::string& path, std::shared_ptr<testdev::DeviceModel> model) {
    // If the old connection fails to close, its error is returned and the new model is not listed.
    const DevRet closed = close();
    if (closed != DevRet::OK) return closed;
    m_devices.addDevice(path, std::move(model));
    const DevEnumElement element = m_devices.element(path);
    return DeviceIo_Connect_Ex(&element, nullptr, &m_handle);
}

DevRet OpenChannel::close() {
    if (m_handle == nullptr) return DevRet::OK;
    const DevRet r = DeviceIo_DisConnect_Ex(m_handle, nullptr);
    // On a failed disconnect the handle is kept, so a later close, the destructor's included,
    // tries again.
    if (r == DevRet::OK) m_handle = nullptr;
    return r;
}

// The SPI bridge.

Bytes spiFrame(const Bytes& body) {
    Bytes frame(std::begin(kSpiHeader), std::end(kSpiHeader));
    appendBe16(frame, body.size());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

DevRet SpiKeyModel::exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only send and receive are served; any other mode fails without consuming an armed failure.
    if (exchange.mode != DEV_MODE_SEND && exchange.mode != DEV_MODE_RECEIVE) return DevRet::COMMAND_INVALID;
    if (const std::optional<DevRet> failure = takeFailure(exchange.mode)) return *failure;
    if (exchange.mode == DEV_MODE_SEND) {
        const Bytes& w = exchange.request;
        const size_t head = sizeof kSpiHeader + 2;
        // A write must hold the header and 2 length bytes, and the length must equal exactly the
        // bytes that follow. A bad frame is counted in m_badFrames while the write still reports
        // OK, so the host sees no error.
        if (w.size() < head || std::memcmp(w.data(), kSpiHeader, sizeof kSpiHeader) != 0 ||
            be16At(w, sizeof kSpiHeader) != w.size() - head) {
            ++m_badFrames;
            return DevRet::OK;
        }
        const Bytes body(w.begin() + head, w.end());
        m_commands.push_back(body);
        // The handler runs with m_mutex held, so it must not call back into this model.
        const Bytes answer = spiFrame(m_handler(body));
        // Noise goes in front of every answer, so a host has to skip it to find the header.
        m_queue.insert(m_queue.end(), m_noise.begin(), m_noise.end());
        m_queue.insert(m_queue.end(), answer.begin(), answer.end());
        // Unlocking before the notify lets a waiter in waitForCommand take the lock at once.
        lock.unlock();
        m_commandArrived.notify_all();
        return DevRet::OK;
    }
    const size_t asked = exchange.replyCapacity;
    // With nothing queued a read gets one idle byte, unless none is set or the host asked for
    // zero; otherwise it gets up to asked bytes and the rest stays queued.
    if (m_queue.empty()) {
        if (m_idle && asked != 0) reply.push_back(*m_idle);
    } else {
        const size_t n = std::min(asked, m_queue.size());
        reply.assign(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(n));
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(n));
    }
    m_reads.push_back(Read{asked, reply.size(), std::chrono::steady_clock::now()});
    return DevRet::OK;
}

void SpiKeyModel::setNoiseBeforeReply(Bytes noise) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_noise = std::move(noise);
}

void SpiKeyModel::setIdleByte(std::optional<uint8_t> idle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idle = idle;
}

void SpiKeyModel::queueRaw(const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.insert(m_queue.end(), bytes.begin(), bytes.end());
}

std::vector<SpiKeyModel::Read> SpiKeyModel::reads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reads;
}

std::vector<Bytes> SpiKeyModel::commands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

size_t SpiKeyModel::badFrames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_badFrames;
}

bool SpiKeyModel::waitForCommand(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate holds once any command has been recorded, and none of these methods clears
    // m_commands, so after the first command this returns true at once.
    return m_commandArrived.wait_for(lock, limit, [this] { return !m_commands.empty(); });
}

// The customer key.

uint16_t quentaChecksum(const Bytes& frame) {
    uint32_t sum = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        // Offsets 10 and 11 are the checksum field, left out so the sum is the same whether the
        // field is filled or not.
        if (i != 10 && i != 11) sum += frame[i];
    }
    return static_cast<uint16_t>(~sum);
}

Bytes quentaReply(uint16_t session, uint16_t status, const Bytes& data) {
    Bytes frame{'E', 'F', 'A', 'S'};
    appendBe16(frame, session);
    appendBe16(frame, status);
    appendBe16(frame, data.size());
    // A zero placeholder for the checksum, filled in below; its value does not enter the sum.
    appendBe16(frame, 0);
    frame.insert(frame.end(), data.begin(), data.end());
    const uint16_t sum = quentaChecksum(frame);
    frame[10] = static_cast<uint8_t>(sum >> 8);
    frame[11] = static_cast<uint8_t>(sum);
    return frame;
}

DevRet QuentaKeyModel::exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (exchange.mode != DEV_MODE_SEND && exchange.mode != DEV_MODE_RECEIVE) return DevRet::COMMAND_INVALID;
    // Reads are logged before an armed failure is taken, so failed reads appear in reads() too.
    if (exchange.mode == DEV_MODE_RECEIVE) m_reads.push_back(exchange.replyCapacity);
    if (const std::optional<DevRet> failure = takeFailure(exchange.mode)) return *failure;
    if (exchange.mode == DEV_MODE_SEND) {
        const Bytes& w = exchange.request;
        // A size that is a non-zero multiple of 8192 also keeps the head fields read below in
        // range.
        if (w.empty() || w.size() % kQuentaBlock != 0 || std::memcmp(w.data(), "SAFE", 4) != 0) {
            ++m_badFrames;
            return DevRet::OK;
        }
        QuentaRequest request;
        request.session = be16At(w, 4);
        request.type[0] = w[6];
        request.type[1] = w[7];
        const size_t n = be16At(w, 8);
        request.frameSize = w.size();
        // The declared n must fit in the frame; as with every bad frame, the write still returns
        // OK.
        if (kQuentaHead + n > w.size()) {
            ++m_badFrames;
            return DevRet::OK;
        }
        const Bytes used(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(kQuentaHead + n));
        const bool zeroPadded = std::all_of(w.begin() + static_cast<std::ptrdiff_t>(kQuentaHead + n), w.end(),
                                            [](uint8_t b) { return b == 0; });
        // A frame that would fit a block less is padded too far.
        if (w.size() - (kQuentaHead + n) >= kQuentaBlock || !zeroPadded ||
            be16At(w, 10) != quentaChecksum(used)) {
            ++m_badFrames;
            return DevRet::OK;
        }
        request.data.assign(used.begin() + kQuentaHead, used.end());
        m_requests.push_back(request);
        // A new request makes the key forget what it had to say about the last.
        m_queue.clear();
        // Scripted replies are built from this request and used once, so they serve the next
        // request only.
        while (!m_before.empty()) {
            m_queue.push_back(m_before.front()(request));
            m_before.pop_front();
        }
        m_queue.push_back(m_handler(request));
        return DevRet::OK;
    }
    // A read returns one whole queued reply whatever replyCapacity says, and TIMEOUT when none is
    // queued.
    if (m_queue.empty()) return DevRet::TIMEOUT;
    reply = m_queue.front();
    m_queue.pop_front();
    return DevRet::OK;
}

void QuentaKeyModel::queueBefore(std::function<Bytes(const QuentaRequest&)> reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_before.push_back(std::move(reply));
}

std::vector<QuentaRequest> QuentaKeyModel::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<size_t> QuentaKeyModel::reads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reads;
}

size_t QuentaKeyModel::badFrames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_badFrames;
}

}  // namespace keychannel
