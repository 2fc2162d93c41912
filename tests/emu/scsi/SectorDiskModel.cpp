/*
 * Emulates the sector disk's controller behind WRITE BUFFER and READ BUFFER. A write deciphers the
 * sector under the optional key, parses it into a framed, stream or raw request, records it and
 * runs the firmware. The firmware's answer becomes a reply sector held in one pending slot. A
 * later read hands that slot out, or an idle sector while the idle countdown runs or nothing
 * waits. All state sits behind m_mutex, which is released around every user callback so that
 * firmware, hooks and tests can call the setters meanwhile.
 */
#include "SectorDiskModel.h"

#include <openssl/evp.h>

#include <memory>

namespace scsiemu {

namespace {

// Offsets derive from these: a framed sector's data starts at 10 and its CRC at 10 + N, a stream's
// data starts at 2, and a reply's data starts at 8.
constexpr size_t kFramedHeader = 10;   // leading count, 55 AA 00 cmd 00 00 N
constexpr size_t kStreamHeader = 2;    // leading count
constexpr size_t kReplyHeader = 8;     // 00 00 00 echo 00 status S
constexpr size_t kAesBlock = 16;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void putBe16(uint8_t* p, size_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Only an exact 512-byte sector with the trailer at 508 passes, which also keeps every later index
// in parse inside the buffer.
bool trailerOk(const Bytes& s) {
    return s.size() == kSectorSize && std::equal(kSectorTrailer.begin(), kSectorTrailer.end(), s.begin() + kSectorTrailerAt);
}

}  // namespace

// Shifts right, taking each byte in at the low end, from an initial 0 and with no final inversion;
// an empty range gives 0.
uint16_t sectorCrc(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408u) : crc >> 1;
    }
    return crc;
}

// Padding is turned off, so the input must be whole blocks; the length is checked before OpenSSL
// is touched.
std::optional<Bytes> aes256Ecb(const DiskKey& key, const Bytes& in, bool encrypt) {
    if (in.size() % kAesBlock != 0) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // One spare block is room for the final call; with padding off that call writes nothing, so
    // the resize brings the result back to the input's length.
    Bytes out(in.size() + kAesBlock);
    int n = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

SectorDiskModel::SectorDiskModel(Firmware firmware) : m_firmware(std::move(firmware)) {}

void SectorDiskModel::setFirmware(Firmware firmware) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_firmware = std::move(firmware);
}

void SectorDiskModel::setKey(const std::optional<DiskKey>& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_key = key;
}

void SectorDiskModel::setAcceptPlain(bool accept) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_acceptPlain = accept;
}

void SectorDiskModel::setIdleForever(bool idle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idleForever = idle;
}

void SectorDiskModel::setOtherCommands(std::function<ScsiResult(const ScsiCommand&)> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_other = std::move(hook);
}

void SectorDiskModel::setReadHook(std::function<std::optional<SectorReply>()> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readHook = std::move(hook);
}

std::vector<SectorRequest> SectorDiskModel::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

size_t SectorDiskModel::reads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reads;
}

size_t SectorDiskModel::idleReplies() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idleReplies;
}

std::vector<size_t> SectorDiskModel::readLengths() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readLengths;
}

void SectorDiskModel::clearRecords() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
    m_reads = 0;
    m_idleReplies = 0;
    m_readLengths.clear();
}

// The request starts as Raw with data equal to the plain bytes and stays so unless a check below
// holds. Example, framed with N = 4: the leading count must be 14, the 16 bytes of header, data
// and CRC must end by 508, and the CRC of the 12 bytes from offset 2 must equal the big-endian
// word at 14.
SectorRequest SectorDiskModel::parse(const Bytes& wire, const Bytes& plain) {
    SectorRequest r;
    r.wire = wire;
    r.plain = plain;
    r.data = plain;
    if (!trailerOk(plain)) return r;
    const uint8_t* p = plain.data();
    const size_t lead = be16(p);
    // Framed: 55 AA 00 cmd 00 00 N, the data, the CRC of all from offset 2.
    if (p[2] == 0x55 && p[3] == 0xAA && p[4] == 0x00 && p[6] == 0x00 && p[7] == 0x00) {
        const size_t n = be16(p + 8);
        if (lead == n + kFramedHeader && kFramedHeader + n + 2 <= kSectorTrailerAt &&
            sectorCrc(p + 2, kFramedHeader - 2 + n) == be16(p + kFramedHeader + n)) {
            r.form = SectorRequest::Form::Framed;
            r.cmd = p[5];
            r.data.assign(p + kFramedHeader, p + kFramedHeader + n);
            return r;
        }
    }
    // A stream: the data and the CRC of the data.
    if (lead >= 3 && kStreamHeader + lead <= kSectorTrailerAt) {
        const size_t n = lead - 2;
        if (sectorCrc(p + kStreamHeader, n) == be16(p + kStreamHeader + n)) {
            r.form = SectorRequest::Form::Stream;
            r.data.assign(p + kStreamHeader, p + kStreamHeader + n);
        }
    }
    return r;
}

// Never shorter than a sector; 600 data bytes need 610, which the rounding below lifts to 624.
Bytes SectorDiskModel::replySector(const SectorReply& reply) {
    Bytes s(std::max(kSectorSize, kReplyHeader + reply.data.size() + 2), 0);
    s[3] = reply.echo;
    s[5] = reply.status;
    putBe16(s.data() + 6, reply.data.size());
    std::copy(reply.data.begin(), reply.data.end(), s.begin() + kReplyHeader);
    uint16_t crc = sectorCrc(s.data(), kReplyHeader + reply.data.size());
    // XOR with a fixed non-zero mask makes the stored CRC differ from the computed one.
    if (reply.badCrc) crc ^= 0x5A5A;
    putBe16(s.data() + kReplyHeader + reply.data.size(), crc);
    // A reply longer than a sector still fills whole cipher blocks.
    s.resize((s.size() + kAesBlock - 1) / kAesBlock * kAesBlock, 0);
    return s;
}

Bytes SectorDiskModel::idleSector() {
    Bytes s(kSectorSize, 0);
    std::copy(kIdleMark.begin(), kIdleMark.end(), s.begin());
    return s;
}

// Without a key, or if the cipher fails, the bytes go out unchanged.
Bytes SectorDiskModel::encipher(const Bytes& plain) const {
    if (!m_key) return plain;
    return aes256Ecb(*m_key, plain, true).value_or(plain);
}

ScsiResult SectorDiskModel::command(const ScsiCommand& cmd) {
    const Bytes& c = cmd.cdb;
    // Opcode, mode and buffer id must all match, and the direction is checked below; anything else
    // falls through to the other-commands hook.
    const bool write = c[0] == kOpWriteBuffer && c.size() >= 3 && c[1] == kWriteBufferMode && c[2] == kCommandBufferId;
    const bool read = c[0] == kOpReadBuffer && c.size() >= 3 && c[1] == kReadBufferMode && c[2] == kCommandBufferId;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (write && cmd.direction == Direction::ToDevice) {
        Bytes plain = cmd.dataOut;
        if (m_key) {
            // A keyed disk cannot read what is no whole number of blocks.
            auto deciphered = aes256Ecb(*m_key, cmd.dataOut, false);
            if (!deciphered) return ScsiResult::check(kSenseIllegalRequest, kAscInvalidField);
            plain = *deciphered;
        }
        SectorRequest request = parse(cmd.dataOut, plain);
        bool inClear = false;
        // Only a keyed disk that accepts clear sectors retries the bytes as written, and only when
        // the deciphered bytes form no frame or stream. A hit sends the reply out unenciphered.
        if (m_key && m_acceptPlain && request.form == SectorRequest::Form::Raw) {
            SectorRequest clear = parse(cmd.dataOut, cmd.dataOut);
            if (clear.form != SectorRequest::Form::Raw) {
                request = clear;
                inClear = true;
            }
        }
        m_requests.push_back(request);
        // The firmware is copied and the lock dropped for the call, so a firmware that calls the
        // setters or readers does not deadlock on m_mutex.
        Firmware firmware = m_firmware;
        lock.unlock();
        SectorReply reply;
        if (firmware) {
            reply = firmware(request);
        } else {
            reply.echo = request.cmd;
            reply.data = request.data;
        }
        lock.lock();
        // There is a single pending slot: a none answer empties it, and a new reply replaces one
        // no read has fetched yet. Raw bytes and replies to clear sectors are stored unenciphered.
        if (reply.none) {
            m_pending.reset();
        } else {
            const Bytes sector = reply.raw ? *reply.raw : replySector(reply);
            m_pending = reply.raw || inClear ? sector : encipher(sector);
        }
        // Each write resets the countdown to the new reply's value, dropping whatever was left of
        // an earlier one.
        m_idleBefore = reply.idleReadsFirst;
        return ScsiResult::good();
    }
    if (read && cmd.direction == Direction::FromDevice) {
        ++m_reads;
        m_readLengths.push_back(cmd.dataInCapacity);
        // The hook is asked only when the read would otherwise give nothing: not idle forever, no
        // countdown running and nothing pending.
        if (!m_idleForever && m_idleBefore == 0 && !m_pending && m_readHook) {
            auto hook = m_readHook;
            lock.unlock();
            const std::optional<SectorReply> answer = hook();
            lock.lock();
            // A hook's reply is enciphered whenever a key is set, even if the last write came in
            // clear.
            if (answer && !answer->none) m_pending = answer->raw ? *answer->raw : encipher(replySector(*answer));
        }
        // While the countdown runs, the pending reply is held back; idleReadsFirst 2 makes two
        // reads idle and the third fetch the reply.
        if (m_idleForever || m_idleBefore > 0 || !m_pending) {
            if (m_idleBefore > 0) --m_idleBefore;
            ++m_idleReplies;
            return ScsiResult::good(encipher(idleSector()));
        }
        Bytes out = std::move(*m_pending);
        m_pending.reset();
        return ScsiResult::good(out);
    }
    // Copied and called without the lock, like the firmware; with no hook the command is refused
    // as an invalid opcode.
    auto other = m_other;
    lock.unlock();
    if (other) return other(cmd);
    return ScsiResult::check(kSenseIllegalRequest, kAscInvalidOpcode);
}

}  // namespace scsiemu
