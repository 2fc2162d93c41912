/*
 * Emulates a fingerprint disk on the SCSI sector model. The constructor picks a link key by family
 * and registers three callbacks: firmware for framed and streamed sector requests, poll for
 * read-hook replies of running enrol and verify operations, and raw for other command blocks.
 * DiskLoaderModel separately emulates the flash loader behind opcode 0xFC. All disk state sits in
 * State and is guarded by m_mutex, which every test-side accessor and callback takes; tax runs
 * inside firmware under that lock. Enrol and verify start in firmware and finish on later polls,
 * which first hand out the scripted statuses one by one.
 */
#include "FingerprintDisk.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "DiskLinkKeys.h"
#include "DiskSettings.h"

namespace scsiemu {

namespace {

// A framed reply echoes its command with the top bit set; for example, command 0x02 echoes as
// 0x82.
constexpr uint8_t kEchoBit = 0x80;
constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kStatusFail = 0x01;
constexpr uint8_t kStatusStorageFull = 0x08;
constexpr uint8_t kStatusWrongPin = 0x0D;
constexpr uint8_t kStatusBadCommand = 0x0E;
constexpr uint8_t kStatusRefused = 0x0F;
// Enrolment searches these slot numbers for a free one, which covers every uint8_t value.
constexpr size_t kSlots = 256;
// The texts a Vudi disk expects in the host's identification block.
constexpr char kVudiMarker[] = "VELTRANE VUDI HOST";
constexpr char kVudiName[] = "vt209";

// Little-endian 32-bit read: bytes 10 00 00 00 give 16.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// True only for a full sector whose bytes at kSectorTrailerAt match kSectorTrailer.
bool hasTrailer(const Bytes& b) {
    return b.size() == kSectorSize && std::equal(kSectorTrailer.begin(), kSectorTrailer.end(), b.begin() + kSectorTrailerAt);
}

// The check condition that every rejected raw block reports.
ScsiResult refused() { return ScsiResult::check(kSenseIllegalRequest, kAscInvalidField); }

Bytes randomBytes(size_t n) {
    Bytes b(n);
    RAND_bytes(b.data(), static_cast<int>(n));
    return b;
}

// Copies the 32-byte key array into a DiskKey.
DiskKey keyFrom(const std::array<uint8_t, 32>& k) {
    DiskKey d;
    std::copy(k.begin(), k.end(), d.begin());
    return d;
}

}  // namespace

struct FingerprintDisk::State {
    enum class Op { None, Enroll, Verify };
    // The finger on the sensor, set by pressFinger. Enrolment stores it in a slot, and
    // verification looks for slots holding it.
    int finger = 0;
    std::vector<uint8_t> enrollScript;
    std::vector<uint8_t> verifyScript;
    Op op = Op::None;
    // Statuses still to hand out on polls of the running operation, copied from the matching
    // script when the operation starts.
    std::deque<uint8_t> pending;
    // The slot named by the enrol command, or -1 to let poll take the lowest free slot.
    int enrollSlot = -1;
    bool fillsTwo = false;
    // Maps slot number to finger; one finger may occupy several slots.
    std::map<uint8_t, int> slots;
    // Slots matched by a verify, read by command 0x51. Deleting a single slot also drops its mark.
    std::map<uint8_t, bool> fingerVerified;

    struct Pin {
        Bytes value;
        // Remaining attempts; a wrong PIN lowers it, a right one restores maxTries, and at 0 every
        // attempt is refused.
        int tries = 5;
        int maxTries = 5;
        bool verified = false;
    };
    std::map<uint8_t, Pin> pins;
    // When set, PIN commands carry a leading type byte; otherwise type 1 is used.
    bool typed = false;

    // Selectors 1 to 3 start locked. unlockMap lists, for each unlock code of block 0x09, the
    // selectors it releases.
    std::map<uint8_t, bool> lockedSel = {{1, true}, {2, true}, {3, true}};
    std::map<uint8_t, std::vector<uint8_t>> unlockMap;
    Bytes table = Bytes(kSectorSize, 0);
    // Sectors written by raw block 0x05, keyed by sector number; absent sectors read back as
    // zeros.
    std::map<uint32_t, Bytes> iso;
    std::map<uint32_t, Bytes> blocks;
    Bytes names = Bytes(kNameArea, 0);

    // Served by raw read 0x03, while writtenSerial holds what raw block 0x04 wrote; the two are
    // separate.
    Bytes serialBlock;
    std::string writtenSerial;
    Bytes versionBlock;
    Bytes versionText;
    Bytes infoBlock;

    // The last random sector handed out by raw read 0x06. Vudi derives its session key from it;
    // the other families check the authentication answer against its bytes 32 to 63.
    Bytes lastRandom;
    bool connected = false;
    bool authenticated = false;
    int authKey = -1;
    bool inLoader = false;
    bool moduleInLoader = false;
    std::vector<Bytes> moduleRecords;
    // Maps module record index to the status that record fails with.
    std::map<size_t, uint8_t> recordFaults;
    size_t formats = 0;

    // A one-shot status word that replaces the next APDU answer.
    std::optional<uint16_t> apduFault;
    std::vector<Bytes> apdus;
    Bytes taxChallenge;
    Bytes taxKeys;
    uint8_t workMode = 0;
    // Flags set by APDU instructions 0xAE/0xAF, 0xA8 and 0xAC, read back by 0xB0 and cleared by
    // 0xB6.
    std::array<uint8_t, 3> authState{};

    // Each raw block seen, with its deciphered data for blocks sent to the device.
    std::vector<RawCommand> raw;
    // The keys and guard block the disk was made with.
    DiskSettings made = DiskSettings_Current();
};

// Alcor gets no link key, so its raw blocks pass unenciphered in both directions.
FingerprintDisk::FingerprintDisk(DiskFamily family)
    : m_family(family), m_model(std::make_shared<SectorDiskModel>()), m_state(new State) {
    const DiskLinkKeys& keys = DiskLinkKeys_Current();
    switch (family) {
        case DiskFamily::Alcor:
            break;
        case DiskFamily::FingerprintVT:
            m_linkKey = keyFrom(keys.vudiVT);
            break;
        case DiskFamily::Vudi:
            m_linkKey = keyFrom(keys.vudi);
            break;
        case DiskFamily::Safe:
            m_linkKey = keyFrom(keys.safeDisk);
            break;
    }
    State& s = *m_state;
    // Vudi unlock code 0x01 releases selector 1 only; the other families release selectors 1 and
    // 2.
    s.unlockMap = family == DiskFamily::Vudi ? std::map<uint8_t, std::vector<uint8_t>>{{0x01, {1}}}
                                             : std::map<uint8_t, std::vector<uint8_t>>{{0x01, {1, 2}}};
    s.serialBlock = Bytes(kSectorSize, 0);
    const char serial[] = "VT209-DISK-0001";
    // The serial block is a length byte followed by the text, here 15 for the 15 characters.
    s.serialBlock[0] = sizeof serial - 1;
    std::copy(serial, serial + sizeof serial - 1, s.serialBlock.begin() + 1);
    s.versionBlock = Bytes(kSectorSize, 0);
    s.versionBlock[0] = 0x07;
    s.versionBlock[1] = 0x02;
    const char product[] = "Veltrane Fingerprint Disk";
    // The product name goes into every other byte from offset 4, using only its first 24
    // characters.
    for (size_t i = 0; i < 24; ++i) s.versionBlock[4 + 2 * i] = static_cast<uint8_t>(product[i]);
    const char text[] = "VTDISK-v2.07 build 11";
    s.versionText.assign(text, text + sizeof text - 1);
    s.infoBlock = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

    // The sector model gets the same link key that raw uses; only the Safe family is told to
    // accept plain requests.
    m_model->setKey(m_linkKey);
    m_model->setAcceptPlain(family == DiskFamily::Safe);
    // The callbacks capture this, which is why the destructor clears them before the disk and its
    // State go away.
    m_model->setFirmware([this](const SectorRequest& req) { return firmware(req); });
    m_model->setReadHook([this] { return poll(); });
    m_model->setOtherCommands([this](const ScsiCommand& c) { return raw(c); });
}

FingerprintDisk::~FingerprintDisk() {
    m_model->setFirmware({});
    m_model->setReadHook({});
    m_model->setOtherCommands({});
}

// ---- the test's side ----

void FingerprintDisk::pressFinger(int finger) {
    // Each test-side accessor takes m_mutex, so a call never sees a callback half done.
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->finger = finger;
}
void FingerprintDisk::setEnrollScript(std::vector<uint8_t> s) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->enrollScript = std::move(s);
}
void FingerprintDisk::setVerifyScript(std::vector<uint8_t> s) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->verifyScript = std::move(s);
}
void FingerprintDisk::setSlot(uint8_t slot, int finger) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->slots[slot] = finger;
}
void FingerprintDisk::setEnrollFillsTwo(bool two) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->fillsTwo = two;
}
std::map<uint8_t, int> FingerprintDisk::slots() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_state->slots;
}
bool FingerprintDisk::operationRunning() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_state->op != State::Op::None;
}
void FingerprintDisk::setTypedPins(bool typed) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->typed = typed;
}
void FingerprintDisk::setPin(uint8_t type, const Bytes& pin, int tries) {
    std::lock_guard<std::mutex> l(m_mutex);
    // Both the current and the maximum tries take the given count, and the PIN starts unverified.
    m_state->pins[type] = State::Pin{pin, tries, tries, false};
}
std::optional<Bytes> FingerprintDisk::pin(uint8_t type) const {
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_state->pins.find(type);
    if (it == m_state->pins.end()) return std::nullopt;
    return it->second.value;
}
int FingerprintDisk::triesLeft(uint8_t type) const {
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_state->pins.find(type);
    // Returns -1 when no PIN of that type is set.
    return it == m_state->pins.end() ? -1 : it->second.tries;
}
void FingerprintDisk::setLocked(uint8_t selector, bool locked) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->lockedSel[selector] = locked;
}
bool FingerprintDisk::locked(uint8_t selector) const {
    std::lock_guard<std::mutex> l(m_mutex);
    // Looking up an unknown selector adds it as unlocked (false).
    return m_state->lockedSel[selector];
}
void FingerprintDisk::setUnlockMap(std::map<uint8_t, std::vector<uint8_t>> map) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->unlockMap = std::move(map);
}
void FingerprintDisk::setPartitionSector(const Bytes& sector) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->table = sector;
    // Shorter input is zero-padded and longer input cut to one sector.
    m_state->table.resize(kSectorSize, 0);
}
Bytes FingerprintDisk::partitionSector() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_state->table;
}
Bytes FingerprintDisk::isoSector(uint32_t sector) const {
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_state->iso.find(sector);
    return it == m_state->iso.end() ? Bytes(kSectorSize, 0) : it->second;
}
Bytes FingerprintDisk::block(uint32_t lba) const {
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_state->blocks.find(lba);
    return it == m_state->blocks.end() ? Bytes(kSectorSize, 0) : it->second;
}
void FingerprintDisk::setBlock(uint32_t lba, const Bytes& data) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->blocks[lba] = data;
    m_state->blocks[lba].resize(kSectorSize, 0);
}
void FingerprintDisk::setSerial(const Bytes& b) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->serialBlock = b;
}
std::string FingerprintDisk::serial() const {
    std::lock_guard<std::mutex> l(m_mutex);
    // Returns what raw block 0x04 wrote, not the block set by setSerial.
    return m_state->writtenSerial;
}
void FingerprintDisk::setVersionBlock(const Bytes& b) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->versionBlock = b;
}
void FingerprintDisk::setVersionText(const Bytes& t) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->versionText = t;
}
void FingerprintDisk::setInfoBlock(const Bytes& d) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->infoBlock = d;
}
bool FingerprintDisk::hostConnected() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_state->connected;
}
bool FingerprintDisk::authenticated() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_state->authenticated;
}
int FingerprintDisk::authenticatedKey() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_state->authKey;
}
bool FingerprintDisk::inLoader() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_state->inLoader;
}
bool FingerprintDisk::moduleInLoader() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_state->moduleInLoader;
}
std::vector<Bytes> FingerprintDisk::moduleRecords() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_state->moduleRecords;
}
void FingerprintDisk::failModuleRecord(size_t index, uint8_t status) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->recordFaults[index] = status;
}
size_t FingerprintDisk::formats() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_state->formats;
}
void FingerprintDisk::failNextApdu(uint16_t sw) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->apduFault = sw;
}
std::vector<Bytes> FingerprintDisk::apdus() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_state->apdus;
}
uint8_t FingerprintDisk::workMode() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_state->workMode;
}
std::vector<RawCommand> FingerprintDisk::rawCommands() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_state->raw;
}
void FingerprintDisk::clearRawCommands() {
    std::lock_guard<std::mutex> l(m_mutex);
    m_state->raw.clear();
}

// ---- the disk's firmware ----

SectorReply FingerprintDisk::firmware(const SectorRequest& req) {
    std::lock_guard<std::mutex> l(m_mutex);
    State& s = *m_state;
    SectorReply reply;
    // Stream requests are module firmware records. Each is stored in arrival order, echoed with
    // its second byte (0 if shorter), and answered with OK unless failModuleRecord set a status
    // for its index.
    if (req.form == SectorRequest::Form::Stream) {
        // A record of the fingerprint module's firmware, passed on whole.
        const size_t index = s.moduleRecords.size();
        s.moduleRecords.push_back(req.data);
        reply.echo = req.data.size() > 1 ? req.data[1] : 0;
        auto fault = s.recordFaults.find(index);
        reply.status = fault == s.recordFaults.end() ? kStatusOk : fault->second;
        return reply;
    }
    // Any form other than Stream and Framed is rejected with echo 0.
    if (req.form != SectorRequest::Form::Framed) {
        reply.echo = 0;
        reply.status = kStatusBadCommand;
        return reply;
    }
    const Bytes& d = req.data;
    reply.echo = static_cast<uint8_t>(req.cmd | kEchoBit);
    reply.status = kStatusOk;
    auto pinOf = [&](uint8_t type) -> State::Pin* {
        auto it = s.pins.find(type);
        return it == s.pins.end() ? nullptr : &it->second;
    };
    // Checks a PIN against the stored one; the status of the attempt.
    auto tryPin = [&](State::Pin* p, const Bytes& given) -> uint8_t {
        // With zero tries left the PIN is refused without comparing, so even the right PIN no
        // longer works. A match restores the full count.
        if (p == nullptr) return kStatusRefused;
        if (p->tries == 0) return kStatusRefused;
        if (given != p->value) {
            --p->tries;
            p->verified = false;
            return kStatusWrongPin;
        }
        p->tries = p->maxTries;
        p->verified = true;
        return kStatusOk;
    };
    switch (req.cmd) {
        case 0x00:
            // Command 0x00 carries an APDU; tax builds the whole reply, including its own echo.
            return tax(d);
        case 0x01: {  // enrolment: an optional slot byte
            s.op = State::Op::Enroll;
            s.pending.assign(s.enrollScript.begin(), s.enrollScript.end());
            // A one-byte body names the slot; a body of any other length lets poll pick the lowest
            // free slot.
            s.enrollSlot = d.size() == 1 ? d[0] : -1;
            // No reply now; the outcome arrives later through poll.
            reply.none = true;
            return reply;
        }
        case 0x02:
            s.op = State::Op::Verify;
            s.pending.assign(s.verifyScript.begin(), s.verifyScript.end());
            reply.none = true;
            return reply;
        case 0x03:
            // An empty body deletes every slot. A single existing slot number deletes that slot
            // and its verified mark. Anything else fails.
            if (d.empty()) {
                s.slots.clear();
            } else if (d.size() == 1 && s.slots.erase(d[0]) == 1) {
                s.fingerVerified.erase(d[0]);
            } else {
                reply.status = kStatusFail;
            }
            return reply;
        case 0x04:
            // Cancels any running operation and drops its pending scripted statuses.
            s.op = State::Op::None;
            s.pending.clear();
            reply.none = true;
            return reply;
        case 0x05:
            // Slot numbers come out in ascending order, as the map keeps them.
            for (const auto& slot : s.slots) reply.data.push_back(slot.first);
            return reply;
        case 0x07:
            return reply;
        case 0x51: {
            if (d.size() != 1) {
                reply.status = kStatusBadCommand;
                return reply;
            }
            // The high nibble is the slot or PIN type, and the low nibble the kind: 0 asks whether
            // that slot was verified, 1 whether that PIN was. For example, 0x21 asks about PIN
            // type 2. Any other kind answers wrong PIN.
            const uint8_t number = d[0] >> 4;
            bool ok = false;
            if ((d[0] & 0x0F) == 0) {
                ok = s.fingerVerified[number];
            } else if ((d[0] & 0x0F) == 1) {
                State::Pin* p = pinOf(number);
                ok = p != nullptr && p->verified;
            }
            reply.status = ok ? kStatusOk : kStatusWrongPin;
            return reply;
        }
        case 0x52: {
            // The reply is an existence flag (0 present, 1 absent) and the tries left.
            const uint8_t type = s.typed && d.size() == 1 ? d[0] : 1;
            State::Pin* p = pinOf(type);
            reply.data = {static_cast<uint8_t>(p != nullptr ? 0 : 1), static_cast<uint8_t>(p != nullptr ? p->tries : 0)};
            return reply;
        }
        case 0x53:
        case 0x54: {
            Bytes body = d;
            uint8_t type = 1;
            if (s.typed && !body.empty()) {
                type = body[0];
                body.erase(body.begin());
            }
            State::Pin* p = pinOf(type);
            if (req.cmd == 0x53) {
                reply.status = tryPin(p, body);
                return reply;
            }
            // A change-PIN body is the old PIN, an FF separator, then the new PIN. The first FF
            // splits them, so 31 32 FF 33 34 checks 31 32 and stores 33 34.
            auto sep = std::find(body.begin(), body.end(), 0xFF);
            if (sep == body.end()) {
                reply.status = kStatusBadCommand;
                return reply;
            }
            reply.status = tryPin(p, Bytes(body.begin(), sep));
            // tryPin returns OK only for an existing PIN, so p is non-null here.
            if (reply.status == kStatusOk) p->value.assign(sep + 1, body.end());
            return reply;
        }
        case 0x55:
            ++s.formats;
            return reply;
        case 0x56:
        case 0x57: {
            if (d.size() < 4) {
                reply.status = kStatusBadCommand;
                return reply;
            }
            const size_t offset = static_cast<size_t>(d[0] << 8 | d[1]);
            const size_t len = static_cast<size_t>(d[2] << 8 | d[3]);
            // Name access covers exactly one kNameSlot-sized slot inside kNameArea, and a write
            // must carry exactly that many bytes after the four header bytes. Offset and length
            // are big-endian; for example, 00 20 is 32.
            if (len != kNameSlot || offset + len > kNameArea || (req.cmd == 0x57 && d.size() != 4 + len)) {
                reply.status = kStatusBadCommand;
                return reply;
            }
            if (req.cmd == 0x56) {
                reply.data.assign(s.names.begin() + static_cast<long>(offset), s.names.begin() + static_cast<long>(offset + len));
            } else {
                std::copy(d.begin() + 4, d.end(), s.names.begin() + static_cast<long>(offset));
            }
            return reply;
        }
        case 0x58: {
            if (d.empty()) {
                reply.status = kStatusBadCommand;
                return reply;
            }
            // Sets or replaces the PIN of type d[0] with the remaining bytes, with five tries and
            // unverified.
            s.pins[d[0]] = State::Pin{Bytes(d.begin() + 1, d.end()), 5, 5, false};
            return reply;
        }
        case 0x7A: {
            const auto& guard = s.made.moduleLoaderGuard;
            // The body must equal the module loader guard from DiskSettings byte for byte. A
            // mismatch also clears moduleInLoader.
            const bool ok = d.size() == guard.size() && std::equal(guard.begin(), guard.end(), d.begin());
            s.moduleInLoader = ok;
            reply.status = ok ? kStatusOk : kStatusBadCommand;
            return reply;
        }
        case 0x7E:
            reply.data = s.infoBlock;
            return reply;
        case 0x7F:
            reply.data = s.versionText;
            return reply;
        default:
            reply.status = kStatusBadCommand;
            return reply;
    }
}

std::optional<SectorReply> FingerprintDisk::poll() {
    std::lock_guard<std::mutex> l(m_mutex);
    State& s = *m_state;
    // With no running operation, the model gets no reply to hand out.
    if (s.op == State::Op::None) return std::nullopt;
    SectorReply reply;
    // The echo matches the starting command: 0x81 for enrol, 0x82 for verify.
    reply.echo = static_cast<uint8_t>((s.op == State::Op::Enroll ? 0x01 : 0x02) | kEchoBit);
    // Each scripted status costs one poll and keeps the operation running; the final outcome comes
    // only after the script runs out.
    if (!s.pending.empty()) {
        reply.status = s.pending.front();
        s.pending.pop_front();
        return reply;
    }
    if (s.op == State::Op::Enroll) {
        int slot = s.enrollSlot;
        // Without a requested slot, the lowest unused number is chosen; with slots 0 and 1 taken
        // it is 2. If none is free, slot stays -1.
        for (size_t i = 0; slot < 0 && i < kSlots; ++i) {
            if (s.slots.count(static_cast<uint8_t>(i)) == 0) slot = static_cast<int>(i);
        }
        const bool known = std::any_of(s.slots.begin(), s.slots.end(),
                                       [&](const std::pair<const uint8_t, int>& e) { return e.second == s.finger; });
        // A requested slot bypasses the already-known check, so the same finger can be enrolled
        // again into a named slot.
        if (known && s.enrollSlot < 0) {
            // A finger enrolled before completes without a new slot.
        } else if (slot < 0) {
            reply.status = kStatusStorageFull;
        } else {
            s.slots[static_cast<uint8_t>(slot)] = s.finger;
            // With fillsTwo, the finger also goes into the lowest slot still free; if none is
            // left, only one slot is filled.
            if (s.fillsTwo) {
                for (size_t i = 0; i < kSlots; ++i) {
                    if (s.slots.count(static_cast<uint8_t>(i)) == 0) {
                        s.slots[static_cast<uint8_t>(i)] = s.finger;
                        break;
                    }
                }
            }
        }
    } else {
        // Verify reports every slot holding the pressed finger and marks each as verified. No
        // match fails with empty data.
        for (const auto& slot : s.slots) {
            if (slot.second == s.finger) {
                reply.data.push_back(slot.first);
                s.fingerVerified[slot.first] = true;
            }
        }
        if (reply.data.empty()) reply.status = kStatusFail;
    }
    // Either way the operation ends here, and later polls return nothing.
    s.op = State::Op::None;
    return reply;
}

// Called from firmware with m_mutex already held.
SectorReply FingerprintDisk::tax(const Bytes& a) {
    State& s = *m_state;
    s.apdus.push_back(a);
    SectorReply reply;
    // The echo is command 0x00 with the echo bit set.
    reply.echo = 0x80;
    // Every answer ends with the two status-word bytes, high byte first. A pending apduFault
    // replaces both data and status once; for example, a fault of 0x6982 yields just 69 82.
    auto answer = [&](Bytes data, uint16_t sw) {
        if (s.apduFault) {
            data.clear();
            sw = *s.apduFault;
            s.apduFault.reset();
        }
        data.push_back(static_cast<uint8_t>(sw >> 8));
        data.push_back(static_cast<uint8_t>(sw));
        reply.data = data;
        return reply;
    };
    // Only class byte 0x80 with at least the four header bytes is handled.
    if (a.size() < 4 || a[0] != 0x80) return answer({}, 0x6E00);
    // Short APDU: header, then Le alone, or Lc and data (and Le).
    Bytes data;
    size_t le = 0;
    bool hasLe = false;
    // With five bytes, the fifth is Le, where 0 means 256.
    if (a.size() == 5) {
        hasLe = true;
        le = a[4] == 0 ? 256 : a[4];
    } else if (a.size() > 5) {
        const size_t lc = a[4];
        // For example, 80 A0 00 00 40 followed by 64 bytes is Lc 0x40 with no Le; one more byte
        // would be Le, and any other length gives 6700.
        if (a.size() < 5 + lc) return answer({}, 0x6700);
        data.assign(a.begin() + 5, a.begin() + 5 + static_cast<long>(lc));
        if (a.size() == 6 + lc) {
            hasLe = true;
            le = a[5 + lc] == 0 ? 256 : a[5 + lc];
        } else if (a.size() != 5 + lc) {
            return answer({}, 0x6700);
        }
    }
    (void)hasLe;
    switch (a[1]) {
        case 0x84:
            // The challenge length is Le. With header-only or Lc-only APDUs, Le stays 0 and the
            // challenge is empty.
            s.taxChallenge = randomBytes(le);
            return answer(s.taxChallenge, 0x9000);
        case 0xA0:
            // Stores exactly 64 bytes of keys, which the digest instructions below use.
            if (data.size() != 64) return answer({}, 0x6700);
            s.taxKeys = data;
            return answer({}, 0x9000);
        case 0xA2: {
            Bytes pub(65, 0);
            pub[0] = 0x04;
            // A fixed point: 04 followed by byte i*7 truncated, so index 40 gives 0x18.
            for (size_t i = 1; i < pub.size(); ++i) pub[i] = static_cast<uint8_t>(i * 7);
            return answer(pub, 0x9000);
        }
        case 0xA4: {
            if (a[2] > 3) return answer({}, 0x6A86);
            // P1 up to 3 selects a 32-byte key filled with 0xC0+P1; P1 2 gives 32 bytes of 0xC2.
            Bytes k(32, static_cast<uint8_t>(0xC0 + a[2]));
            return answer(k, 0x9000);
        }
        case 0xA6:
        case 0xA8:
        case 0xAC: {
            // An answer bound to the keys and the input: SHA-256 over both.
            Bytes in = s.taxKeys;
            in.insert(in.end(), data.begin(), data.end());
            // Appending the instruction byte makes the three instructions give different digests
            // for the same data.
            in.push_back(a[1]);
            Bytes digest(32);
            unsigned n = 0;
            EVP_Digest(in.data(), in.size(), digest.data(), &n, EVP_sha256(), nullptr);
            if (a[1] == 0xA8) s.authState[1] = 1;
            if (a[1] == 0xAC) s.authState[2] = 1;
            return answer(digest, 0x9000);
        }
        case 0xAE:
        case 0xAF:
            // authState[0] becomes 1 for 0xAE and 3 for 0xAF.
            s.authState[0] = a[1] == 0xAE ? 1 : 3;
            return answer({}, 0x9000);
        case 0xB0:
            return answer(Bytes(s.authState.begin(), s.authState.end()), 0x9000);
        case 0xB6:
            s.authState = {};
            return answer({}, 0x9000);
        case 0xB8:
            if (data.size() != 1) return answer({}, 0x6700);
            s.workMode = data[0];
            return answer({}, 0x9000);
        case 0xBA:
            return answer({s.workMode}, 0x9000);
        default:
            return answer({}, 0x6D00);
    }
}

// ---- raw command blocks ----

ScsiResult FingerprintDisk::raw(const ScsiCommand& cmd) {
    // Blocks shorter than three bytes are rejected before the lock is taken.
    const Bytes& c = cmd.cdb;
    if (c.size() < 3) return ScsiResult::check(kSenseIllegalRequest, kAscInvalidOpcode);
    std::lock_guard<std::mutex> l(m_mutex);
    State& s = *m_state;
    const bool vudi = m_family == DiskFamily::Vudi;
    // Without a key, the data passes through as is. A failed decipher yields no value, and the
    // block is refused.
    auto decipher = [&](const Bytes& in, const std::optional<DiskKey>& key) -> std::optional<Bytes> {
        if (!key) return in;
        return aes256Ecb(*key, in, false);
    };
    // Replies are enciphered with the link key only; if enciphering fails, the plain bytes go out.
    auto encipher = [&](const Bytes& in) -> Bytes {
        if (!m_linkKey) return in;
        return aes256Ecb(*m_linkKey, in, true).value_or(in);
    };
    // Pads or cuts to one sector.
    auto sector = [](Bytes b) {
        b.resize(kSectorSize, 0);
        return b;
    };

    RawCommand record;
    record.cdb = c;
    // Blocks sent to the device are deciphered, recorded with their plain data, and then
    // dispatched on c[1].
    if (cmd.direction == Direction::ToDevice) {
        // Which blocks come under a key: control blocks under the link key
        // (the Vudi identification block under the session key), data in
        // clear.
        const bool linked = (c[0] == 0x3B && (c[1] == 0x01 || c[1] == 0x03 || c[1] == 0x08 || c[1] == 0x09)) ||
                            (c[0] == 0x3B && c[1] == 0x07 && !vudi);
        std::optional<DiskKey> key = linked ? m_linkKey : std::nullopt;
        // For the Vudi identification block, the session key is bytes 2 to 33 of the last random
        // sector in reverse, so key byte 0 is random byte 33. A random must have been read first.
        if (vudi && c[0] == 0x3B && c[1] == 0x07) {
            if (s.lastRandom.size() < 34) return refused();
            DiskKey session;
            std::reverse_copy(s.lastRandom.begin() + 2, s.lastRandom.begin() + 34, session.begin());
            key = session;
        }
        auto plain = decipher(cmd.dataOut, key);
        if (!plain) return refused();
        // Only blocks that decipher are recorded.
        record.plain = *plain;
        s.raw.push_back(record);
        const Bytes& p = *plain;
        // The dispatch looks only at c[1], so these cases match whatever c[0] holds.
        switch (c[1]) {
            case 0x01:
                // Entering the loader needs a full sector starting with the seven bytes BOOTROM.
                if (p.size() != kSectorSize || std::memcmp(p.data(), "BOOTROM", 7) != 0) return refused();
                s.inLoader = true;
                return ScsiResult::good();
            case 0x03:
                if (p.size() != kSectorSize) return refused();
                // AA 55 connects and 55 AA disconnects. A Vudi disk connects only after its
                // identification block has been accepted.
                if (p[0] == 0xAA && p[1] == 0x55) {
                    if (vudi && !s.authenticated) return refused();
                    s.connected = true;
                } else if (p[0] == 0x55 && p[1] == 0xAA) {
                    s.connected = false;
                } else {
                    return refused();
                }
                return ScsiResult::good();
            case 0x04:
                if (!hasTrailer(p)) return refused();
                // The serial text takes the length from byte 0, capped at 507 bytes.
                s.writtenSerial.assign(p.begin() + 1, p.begin() + 1 + std::min<size_t>(p[0], 507));
                return ScsiResult::good();
            case 0x05: {
                // The first sector is at c[3..6] and the count at c[7..10], both little-endian.
                // The data must be exactly count sectors, so a count of 2 needs 2*kSectorSize
                // bytes.
                const uint32_t first = le32(&c[3]);
                const uint32_t count = le32(&c[7]);
                if (p.size() != count * kSectorSize) return refused();
                // A c[2] of 0x05 writes the block area; any other value writes the iso area.
                auto& area = c[2] == 0x05 ? s.blocks : s.iso;
                for (uint32_t i = 0; i < count; ++i) {
                    area[first + i].assign(p.begin() + i * kSectorSize, p.begin() + (i + 1) * kSectorSize);
                }
                return ScsiResult::good();
            }
            case 0x07: {
                if (vudi) {
                    // The identification block: marker, name length, name.
                    const bool ok = p.size() == kSectorSize &&
                                    std::memcmp(p.data(), kVudiMarker, sizeof kVudiMarker - 1) == 0 &&
                                    p[sizeof kVudiMarker - 1] == 0 && p[32] == sizeof kVudiName &&
                                    std::memcmp(p.data() + 33, kVudiName, sizeof kVudiName) == 0;
                    // The Vudi block needs the marker text, a zero byte after it, byte 32 equal to
                    // the name's size including its terminator, and the name with its terminator
                    // from byte 33.
                    if (!ok) return refused();
                    s.authenticated = true;
                    return ScsiResult::good();
                }
                // R, then AES-256(key, challenge ^ R).
                const uint8_t index = c[3];
                // c[3] picks one of two authentication keys. Bytes 0 to 31 hold R and bytes 32 to
                // 63 the cipher text. Deciphering it and XOR-ing with R must give bytes 32 to 63
                // of the last random sector.
                if (index > 1 || p.size() != kSectorSize || s.lastRandom.size() < 64) return refused();
                const DiskKey key = keyFrom(s.made.authKeys[index]);
                auto x = aes256Ecb(key, Bytes(p.begin() + 32, p.begin() + 64), false);
                if (!x) return refused();
                for (size_t i = 0; i < 32; ++i) {
                    if (((*x)[i] ^ p[i]) != s.lastRandom[32 + i]) return refused();
                }
                s.authenticated = true;
                s.authKey = index;
                s.lastRandom.clear();  // one answer per challenge
                return ScsiResult::good();
            }
            case 0x08:
                if (!hasTrailer(p)) return refused();
                s.table = p;
                return ScsiResult::good();
            case 0x09: {
                // The lock block starts with FE, and its second byte is the code. Code 02 locks
                // every selector; other codes are looked up in unlockMap. Non-Vudi disks also need
                // the trailer.
                if (p.size() != kSectorSize || p[0] != 0xFE) return refused();
                if (!vudi && !hasTrailer(p)) return refused();
                if (p[1] == 0x02) {
                    for (auto& sel : s.lockedSel) sel.second = true;
                    return ScsiResult::good();
                }
                auto it = s.unlockMap.find(p[1]);
                if (it == s.unlockMap.end()) return refused();
                for (uint8_t sel : it->second) s.lockedSel[sel] = false;
                return ScsiResult::good();
            }
            default:
                break;
        }
        if (c[0] == 0xFC) return ScsiResult::good();  // the test firmware's restart
        return ScsiResult::check(kSenseIllegalRequest, kAscInvalidOpcode);
    }
    // Blocks read from the device are recorded without plain data.
    s.raw.push_back(record);
    // Reads use opcode 0x3C only.
    if (c[0] != 0x3C) return ScsiResult::check(kSenseIllegalRequest, kAscInvalidOpcode);
    switch (c[1]) {
        // Reads sectors from the area that c[2] chooses, as for writes; unwritten sectors come
        // back as zeros.
        case 0x02: {
            const uint32_t first = le32(&c[3]);
            const uint32_t count = le32(&c[7]);
            Bytes out;
            const auto& area = c[2] == 0x05 ? s.blocks : s.iso;
            for (uint32_t i = 0; i < count; ++i) {
                auto it = area.find(first + i);
                const Bytes one = it == area.end() ? Bytes(kSectorSize, 0) : it->second;
                out.insert(out.end(), one.begin(), one.end());
            }
            return ScsiResult::good(out);
        }
        case 0x03:
            return ScsiResult::good(sector(s.serialBlock));
        case 0x04: {
            if (c[2] == 0x05) {
                // Reports the lock state of selector c[6]: AA 55 locked, 55 AA unlocked,
                // enciphered with the link key.
                const bool isLocked = s.lockedSel[c[6]];
                Bytes answer(kSectorSize, 0);
                answer[0] = isLocked ? 0xAA : 0x55;
                answer[1] = isLocked ? 0x55 : 0xAA;
                return ScsiResult::good(encipher(answer));
            }
            if (c[2] == 0x02) return ScsiResult::good(encipher(s.table));
            break;
        }
        case 0x05:
            // The version block is enciphered for Vudi only.
            return ScsiResult::good(vudi ? encipher(sector(s.versionBlock)) : sector(s.versionBlock));
        case 0x06:
            // Each random read replaces the challenge that block 0x07 answers.
            s.lastRandom = randomBytes(kSectorSize);
            return ScsiResult::good(s.lastRandom);
        default:
            break;
    }
    return ScsiResult::check(kSenseIllegalRequest, kAscInvalidOpcode);
}

// ---- the loader ----

DiskLoaderModel::DiskLoaderModel() : m_flash(kFlashSize, 0xFF), m_dirty(kFlashSize, false) {
    // Flash starts erased (all FF) with nothing marked written; the tag comes from DiskSettings.
    const auto& tag = DiskSettings_Current().loaderModelTag;
    m_tag.assign(tag.begin(), tag.end());
}

void DiskLoaderModel::setModelTag(const Bytes& tag) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_tag = tag;
}

void DiskLoaderModel::setFlash(uint32_t address, const Bytes& data) {
    std::lock_guard<std::mutex> l(m_mutex);
    // Bytes past kFlashSize are dropped. Written bytes are marked dirty, so a later program over
    // them counts as overwriting.
    for (size_t i = 0; i < data.size() && address + i < kFlashSize; ++i) {
        m_flash[address + i] = data[i];
        m_dirty[address + i] = true;
    }
}

Bytes DiskLoaderModel::flash(uint32_t address, size_t n) const {
    std::lock_guard<std::mutex> l(m_mutex);
    if (address >= kFlashSize) return {};
    // Reads are clamped to the end of flash.
    n = std::min(n, kFlashSize - address);
    return Bytes(m_flash.begin() + address, m_flash.begin() + address + static_cast<long>(n));
}

std::vector<LoaderCommand> DiskLoaderModel::commands() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_commands;
}

size_t DiskLoaderModel::writesOverWritten() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_overWritten;
}

ScsiResult DiskLoaderModel::command(const ScsiCommand& cmd) {
    const Bytes& c = cmd.cdb;
    // Loader blocks need opcode 0xFC and at least a code byte.
    if (c.size() < 2 || c[0] != 0xFC) return ScsiResult::check(kSenseIllegalRequest, kAscInvalidOpcode);
    std::lock_guard<std::mutex> l(m_mutex);
    LoaderCommand rec;
    rec.code = c[1];
    rec.params.assign(c.begin() + 2, c.end());
    // Padding to 14 bytes lets the fixed offsets below read zeros when the block is short. The
    // length is bytes 0 and 1 and the address bytes 2 to 5, both little-endian.
    rec.params.resize(14, 0);
    rec.data = cmd.dataOut;
    m_commands.push_back(rec);
    const uint8_t* p = rec.params.data();
    const uint32_t length = p[0] | p[1] << 8;
    const uint32_t address = le32(p + 2);
    switch (c[1]) {
        case 0xC0: {
            static const uint8_t kHello[] = {0x04, 0x00, 'Z', 'I', 'R', 0x00};
            // The handshake parameters must start with the six kHello bytes; the reply is the
            // model tag.
            if (!std::equal(std::begin(kHello), std::end(kHello), p)) return refused();
            return ScsiResult::good(m_tag);
        }
        case 0xC1:
            return ScsiResult::good();
        case 0xC3: {
            const uint32_t at = le32(p + 2);
            const uint16_t mode = static_cast<uint16_t>(p[6] | p[7] << 8);
            uint32_t begin = 0;
            uint32_t end = 0;
            // Mode 0 erases the 4 KiB page holding the address, so 0x1234 erases 0x1000 to 0x1FFF.
            // Mode 2 erases from 0 up to 0x21000. Erasing also clears the dirty marks.
            if (mode == 0) {
                begin = at & ~0xFFFu;
                end = begin + 0x1000;
            } else if (mode == 2) {
                end = 0x21000;
            } else {
                return refused();
            }
            if (end > kFlashSize) return refused();
            std::fill(m_flash.begin() + begin, m_flash.begin() + end, 0xFF);
            std::fill(m_dirty.begin() + begin, m_dirty.begin() + end, false);
            return ScsiResult::good();
        }
        case 0xC4:
            // Returns length bytes of flash starting at the address.
            if (address + length > kFlashSize) return refused();
            return ScsiResult::good(Bytes(m_flash.begin() + address, m_flash.begin() + address + length));
        case 0xC5: {
            if (address + length > kFlashSize || cmd.dataOut.size() != length) return refused();
            bool over = false;
            // Programming ANDs bytes into flash, so 0xF0 over 0x3C leaves 0x30. If any byte was
            // already written since its last erase, writesOverWritten rises once for the whole
            // write.
            for (uint32_t i = 0; i < length; ++i) {
                over = over || m_dirty[address + i];
                m_flash[address + i] &= cmd.dataOut[i];  // flash bits only clear
                m_dirty[address + i] = true;
            }
            if (over) ++m_overWritten;
            return ScsiResult::good();
        }
        default:
            return ScsiResult::check(kSenseIllegalRequest, kAscInvalidOpcode);
    }
}

}  // namespace scsiemu
