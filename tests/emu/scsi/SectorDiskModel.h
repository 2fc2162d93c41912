#pragma once
// The controller of the sector disks (fingerprint, safe, Vudi and tax disks),
// from the disk's side: a WRITE BUFFER (3B 02 05) carries one 512-byte
// command sector, a READ BUFFER (3C 01 05) fetches the reply sector. Under a
// link key both travel enciphered whole with AES-256 in ECB mode.
//
// Command sector (big-endian numbers):
//   0  2  the count of the bytes that follow, up to and including the CRC
//   framed (module and APDU commands): 2  55 AA 00 cmd 00 00 N(2), 10  N data
//   byte stream:                       2  N data
//   then the CRC-16 (polynomial 0x1021 reflected, initial 0) of the bytes
//   from offset 2 (framed) or of the data (stream), zeros, and F6 28 55 AA at
//   offset 508.
// Reply sector: 00 00 00, the command echo, 00, the status, S(2), S data, the
// CRC-16 of bytes 0 to 7 + S, zeros to 512 bytes. 00 D0 00 01 opens the idle
// reply, which the disk gives while it has nothing to say.
//
// What the disk does with a command is its firmware's: a function the test
// (or, later, a fingerprint disk) installs. Every member may be called from
// any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "ScsiTarget.h"

namespace scsiemu {

inline constexpr size_t kSectorSize = 512;
inline constexpr size_t kSectorTrailerAt = 508;
inline constexpr std::array<uint8_t, 4> kSectorTrailer = {0xF6, 0x28, 0x55, 0xAA};
inline constexpr std::array<uint8_t, 4> kIdleMark = {0x00, 0xD0, 0x00, 0x01};
inline constexpr uint8_t kOpWriteBuffer = 0x3B;
inline constexpr uint8_t kOpReadBuffer = 0x3C;
inline constexpr uint8_t kWriteBufferMode = 0x02;
inline constexpr uint8_t kReadBufferMode = 0x01;
inline constexpr uint8_t kCommandBufferId = 0x05;

using DiskKey = std::array<uint8_t, 32>;

// The CRC-16 of the sectors, bit by bit.
uint16_t sectorCrc(const uint8_t* data, size_t n);
// AES-256-ECB without padding over whole blocks; nullopt for a length that
// is no whole number of blocks.
std::optional<Bytes> aes256Ecb(const DiskKey& key, const Bytes& in, bool encrypt);

// One command as the disk read it.
struct SectorRequest {
    enum class Form {
        Framed,  // 55 AA header, command byte and data
        Stream,  // a byte stream
        Raw,     // anything else: bytes without the sector frame
    };
    Bytes wire;   // as written
    Bytes plain;  // deciphered under the disk's key (as written without one)
    Form form = Form::Raw;
    uint8_t cmd = 0;  // framed: the command byte
    Bytes data;       // framed, stream: the N data bytes; raw: the plain bytes
};

// The firmware's answer.
struct SectorReply {
    uint8_t echo = 0;
    uint8_t status = 0;
    Bytes data;
    // The reply's CRC is damaged.
    bool badCrc = false;
    // The bytes as they are, instead of a reply sector (still enciphered
    // under the disk's key).
    std::optional<Bytes> raw;
    // The reads answered idle before this reply is ready.
    int idleReadsFirst = 0;
    // No reply at all: the disk stays idle.
    bool none = false;
};

class SectorDiskModel : public ScsiTarget {
public:
    using Firmware = std::function<SectorReply(const SectorRequest&)>;

    // Without firmware the disk echoes: status 0, the command's data back.
    explicit SectorDiskModel(Firmware firmware = {});

    void setFirmware(Firmware firmware);
    // The link key; none: sectors travel in clear.
    void setKey(const std::optional<DiskKey>& key);
    // A keyed disk that also takes sectors in clear (a safe disk's card
    // commands): a sector that deciphers into no frame but is one in clear
    // is taken so, and its reply goes out in clear.
    void setAcceptPlain(bool accept);
    // Every read is answered idle until this is turned off.
    void setIdleForever(bool idle);
    // A READ BUFFER that finds no reply waiting asks this hook (a disk whose
    // firmware answers polls as its work goes on); nullopt: idle.
    void setReadHook(std::function<std::optional<SectorReply>()> hook);
    // Commands other than the two buffer commands (a disk's block reads and
    // writes): answered by this hook, else refused as an unknown opcode.
    void setOtherCommands(std::function<ScsiResult(const ScsiCommand&)> hook);

    // What the disk has seen.
    std::vector<SectorRequest> requests() const;
    size_t reads() const;       // READ BUFFERs taken
    size_t idleReplies() const; // of them answered idle
    std::vector<size_t> readLengths() const;  // the room each READ BUFFER gave
    void clearRecords();

    ScsiResult command(const ScsiCommand& cmd) override;

    // The reply sector of a firmware answer, in clear.
    static Bytes replySector(const SectorReply& reply);
    static Bytes idleSector();

private:
    static SectorRequest parse(const Bytes& wire, const Bytes& plain);
    Bytes encipher(const Bytes& plain) const;

    mutable std::mutex m_mutex;
    Firmware m_firmware;
    std::optional<DiskKey> m_key;
    bool m_idleForever = false;
    bool m_acceptPlain = false;
    std::function<ScsiResult(const ScsiCommand&)> m_other;
    std::function<std::optional<SectorReply>()> m_readHook;
    std::optional<Bytes> m_pending;  // the next reply, enciphered as it goes out
    int m_idleBefore = 0;
    std::vector<SectorRequest> m_requests;
    size_t m_reads = 0;
    size_t m_idleReplies = 0;
    std::vector<size_t> m_readLengths;
};

}  // namespace scsiemu
