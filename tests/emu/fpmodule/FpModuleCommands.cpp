// The module firmware's commands: device information, link session, store,
// identity rows, captures and their state polls.
#include "FpEmuConstants.h"
#include "FpEmuCrypto.h"
#include "FpModule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace fpemu {

namespace {

// As a maximum payload length this places no real upper limit: any payload whose size fits in 16
// bits passes the length check in runCommand.
constexpr uint16_t kAny = 0xFFFF;
constexpr size_t kRowSize = 64;

// Big-endian: 0x1234 gives {0x12, 0x34}.
Bytes be16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

// "V" major "." minor "." patch "_" build "|", each field leading digits.
bool parseVersion(const std::string& text, unsigned v[4]) {
    // The first character is skipped unread and the four numbers are taken from the rest, so
    // "V3.1.68_5|" fills v with {3, 1, 68, 5}. Too short a text, or fewer than four numbers,
    // returns false.
    return text.size() > 1 && std::sscanf(text.c_str() + 1, "%u.%u.%u_%u|", &v[0], &v[1], &v[2], &v[3]) == 4;
}

}  // namespace

// Looks a command byte up in a fixed table that gives the payload length bounds and the handler
// for each firmware command. The search is linear and returns nullptr for a code the table does
// not list.
const FpModule::CommandSpec* FpModule::findCommand(uint8_t code) {
    static constexpr CommandSpec kCommands[] = {
        {0x0C, 4, 4, &FpModule::cmdDeleteRange},
        {0x0D, 0, 0, &FpModule::cmdDeleteAll},
        {0x1E, 0, 0, &FpModule::cmdBiosIndexTable},
        {0x1F, 0, 0, &FpModule::cmdIndexTable},
        {0x31, 5, 5, &FpModule::cmdEnroll},
        {0x32, 4, 4, &FpModule::cmdVerifyRange},
        {0x33, 0, kAny, &FpModule::cmdVerifyList},
        {0x40, 0, 0, &FpModule::cmdCalibrate},
        {0x43, 0, 0, &FpModule::cmdImage0},
        {0x44, 0, 0, &FpModule::cmdImage1},
        {0x45, 0, 0, &FpModule::cmdImage2},
        {0xA1, 0, 0, &FpModule::cmdSystemParameters},
        {0xA5, 4, kAny, &FpModule::cmdWriteIdentityRows},
        {0xA6, 4, 4, &FpModule::cmdReadIdentityRows},
        {0xA7, 0, 0, &FpModule::cmdProductInformation},
        {0xA9, 0, 0, &FpModule::cmdVersionText},
        {0xB0, 1, kAny, &FpModule::cmdImportKeyMaterial},
        {0xB1, 0, 0, &FpModule::cmdOpenLinkSession},
        {0xB2, 0, 0, &FpModule::cmdFormatStore},
        {0xB4, 1, kAny, &FpModule::cmdSign},
        {0xB5, 97, kAny, &FpModule::cmdSetSessionKey},
        {0xB7, 0, 0, &FpModule::cmdPressCount},
        {0xF1, 0, 0, &FpModule::cmdPollState},
        {0xF2, 0, 0, &FpModule::cmdAbort},
        {0xFC, 0, 0, &FpModule::cmdChipId},
        {0xFD, 4, 4, &FpModule::cmdToLoader},
        {0xFE, 128, 128, &FpModule::cmdEraseFirmware},
    };
    for (const auto& c : kCommands)
        if (c.code == code)
            return &c;
    return nullptr;
}

// The family handlers get the command first, in this order, and each returns nothing to pass it
// on. A code one of them claims never reaches the table. For example, on a partner module 0xA5 and
// 0xA6 go to the multi-finger switch instead of the identity rows, and 0xFE with a one-byte
// payload is a self-test, not an erase.
FpModule::Answer FpModule::runCommand(uint8_t code, const Bytes& payload) {
    if (auto aux = runAuxCommand(code, payload))
        return *aux;
    if (auto hostMatch = runHostMatchCommand(code, payload))
        return *hostMatch;
    if (auto serial = runSerialCommand(code, payload))
        return *serial;
    if (auto hid = runHidCommand(code, payload))
        return *hid;
    if (auto secure = runSecureCommand(code, payload))
        return *secure;
    const CommandSpec* spec = findCommand(code);
    // An unknown code is refused before any length check.
    if (!spec)
        return {status::kNotSupported};
    // The length is checked here, so handlers can read their fixed offsets without bounds checks
    // of their own. cmdDeleteRange, for instance, reads four bytes it is sure to have.
    if (payload.size() < spec->minPayload || payload.size() > spec->maxPayload)
        return {status::kFailed};
    return (this->*spec->handler)(payload);
}

// The sum is done in size_t so it cannot wrap. With firstSlot 1 and capacity 100 it is 101.
size_t FpModule::slotEnd() const { return size_t(config_.firstSlot) + config_.capacity; }

bool FpModule::slotInStore(uint32_t slot) const { return slot >= config_.firstSlot && slot < slotEnd(); }

// There is one bit per slot from 0 to slotEnd()-1, least significant bit first in each byte: slot
// 9 is bit 1 of byte 1. With slotEnd() 101 the table is 13 bytes. Templates at or beyond slotEnd()
// are left out, but stored slots below firstSlot still set their bits.
Bytes FpModule::bitmap(bool biosOnly) const {
    Bytes bits((slotEnd() + 7) / 8, 0);
    for (const auto& [slot, t] : templates_)
        if (slot < slotEnd() && (!biosOnly || t.bios))
            bits[slot / 8] |= static_cast<uint8_t>(1u << (slot % 8));
    return bits;
}

// ---- store ----------------------------------------------------------------

FpModule::Answer FpModule::cmdDeleteRange(const Bytes& p) {
    // Both values are widened to 32 bits, so first + count - 1 cannot wrap at 16 bits.
    uint32_t first = wire::getBe16(p.data());
    uint32_t count = wire::getBe16(p.data() + 2);
    // A zero count succeeds before the range check, which would otherwise test first - 1.
    if (count == 0)
        return {status::kOk};
    // The range is contiguous, so checking its two ends is enough: first 5 with count 3 needs both
    // 5 and 7 in the store.
    if (!slotInStore(first) || !slotInStore(first + count - 1))
        return {status::kStorageError};
    // Erasing a slot that holds no template does nothing.
    for (uint32_t s = first; s < first + count; ++s)
        templates_.erase(static_cast<uint16_t>(s));
    return {status::kOk};
}

FpModule::Answer FpModule::cmdDeleteAll(const Bytes&) {
    templates_.clear();
    return {status::kOk};
}

FpModule::Answer FpModule::cmdBiosIndexTable(const Bytes&) { return {status::kOk, bitmap(true)}; }

FpModule::Answer FpModule::cmdIndexTable(const Bytes&) { return {status::kOk, bitmap(false)}; }

FpModule::Answer FpModule::cmdFormatStore(const Bytes&) {
    // Formatting also zeroes the identity rows, but keeps their size, so later reads and writes at
    // the same offsets still succeed.
    templates_.clear();
    std::fill(identityRows_.begin(), identityRows_.end(), 0);
    return {status::kOk};
}

// ---- identity rows --------------------------------------------------------

FpModule::Answer FpModule::cmdReadIdentityRows(const Bytes& p) {
    // The table is absent unless it was configured or enabled with setIdentityTablePresent.
    if (!identityTable_)
        return {status::kNotSupported};
    size_t offset = wire::getBe16(p.data());
    size_t length = wire::getBe16(p.data() + 2);
    // Both values come from 16 bits, so the size_t sum cannot overflow. A zero length returns
    // empty data.
    if (offset + length > identityRows_.size())
        return {status::kFailed};
    auto begin = identityRows_.begin() + static_cast<long>(offset);
    return {status::kOk, Bytes(begin, begin + static_cast<long>(length))};
}

FpModule::Answer FpModule::cmdWriteIdentityRows(const Bytes& p) {
    if (!identityTable_)
        return {status::kNotSupported};
    size_t offset = wire::getBe16(p.data());
    size_t length = wire::getBe16(p.data() + 2);
    // The payload must carry exactly length bytes after its four-byte header, and the write must
    // fit inside the rows.
    if (p.size() != 4 + length || offset + length > identityRows_.size())
        return {status::kFailed};
    std::copy(p.begin() + 4, p.end(), identityRows_.begin() + static_cast<long>(offset));
    return {status::kOk};
}

// ---- device information ---------------------------------------------------

FpModule::Answer FpModule::cmdSystemParameters(const Bytes&) {
    // The reply is laid out as the version bytes, one capacity byte, one first-slot byte, then the
    // 32-byte serial.
    Bytes data(config_.versionBytes.begin(), config_.versionBytes.end());
    data.push_back(config_.capacity);
    data.push_back(config_.firstSlot);
    data.insert(data.end(), serial_.begin(), serial_.end());
    return {status::kOk, data};
}

FpModule::Answer FpModule::cmdProductInformation(const Bytes&) {
    // The reply is the 16-bit product id in big-endian order, then the name text, zero-padded to
    // 64 bytes.
    Bytes data = be16(config_.productId16);
    const std::string name = "VT209 fingerprint module (emulated)";
    data.insert(data.end(), name.begin(), name.end());
    data.resize(64, 0);
    return {status::kOk, data};
}

FpModule::Answer FpModule::cmdVersionText(const Bytes&) {
    // The version text is cut to at most 127 bytes.
    std::string text = versionText_.substr(0, 127);
    return {status::kOk, Bytes(text.begin(), text.end())};
}

FpModule::Answer FpModule::cmdPressCount(const Bytes&) { return {status::kOk, {config_.pressCount}}; }

FpModule::Answer FpModule::cmdChipId(const Bytes&) { return {status::kOk, Bytes(chipId_.begin(), chipId_.end())}; }

// ---- link session ---------------------------------------------------------

FpModule::Answer FpModule::cmdOpenLinkSession(const Bytes&) {
    // A new session starts in clear; the host keys it afterwards.
    crypto::wipe(linkKey_);
    // The reply carries the link IV the session uses.
    return {status::kOk, Bytes(linkIv_.begin(), linkIv_.end())};
}

FpModule::Answer FpModule::cmdImportKeyMaterial(const Bytes& p) {
    if (!config_.linkCipherSupported)
        return {status::kNotSupported};
    // Any earlier material is wiped before it is replaced.
    crypto::wipe(importedKeyMaterial_);
    importedKeyMaterial_ = p;
    return {status::kOk};
}

FpModule::Answer FpModule::cmdSetSessionKey(const Bytes& p) {
    if (!config_.linkCipherSupported)
        return {status::kNotSupported};
    Bytes key;
    // The key must unwrap under the module's key-wrap pair and be 1 to 128 bytes long. If it
    // fails, the key in force stays unchanged, and the partly decrypted buffer is wiped.
    if (!crypto::sm2Decrypt(kKeyWrapPrivateKey, kKeyWrapPublicKey, p, key) || key.empty() || key.size() > 128) {
        crypto::wipe(key);
        return {status::kFailed};
    }
    // The old key is wiped before the new one takes its place by swap, so the new key bytes live
    // only in linkKey_.
    crypto::wipe(linkKey_);
    linkKey_.swap(key);
    return {status::kOk};
}

FpModule::Answer FpModule::cmdSign(const Bytes& p) {
    // A 32-byte value is signed as the digest itself; anything else is
    // hashed with SM3 first.
    std::array<uint8_t, 32> digest{};
    // A payload of exactly 32 bytes is signed as given. A payload of any other length, including
    // 31 or 33 bytes, is hashed first.
    if (p.size() == digest.size())
        std::copy(p.begin(), p.end(), digest.begin());
    else if (!crypto::sm3(p.data(), p.size(), digest))
        return {status::kFailed};
    // The 64-byte result goes back as the answer's data.
    std::array<uint8_t, 64> rs{};
    if (!crypto::sm2SignDigest(kModuleAuthPrivateKey, kModuleAuthPublicKey, digest.data(), rs))
        return {status::kFailed};
    return {status::kOk, Bytes(rs.begin(), rs.end())};
}

// ---- loader switch and erase ----------------------------------------------

bool FpModule::acceptsToLoaderGuard(const Bytes& guard) const {
    // Each check compares guard.size() bytes against the start of a guard constant. runCommand has
    // already fixed that size at four.
    bool v1 = std::equal(guard.begin(), guard.end(), kToLoaderGuardV1.begin());
    bool v2 = std::equal(guard.begin(), guard.end(), kToLoaderGuardV2.begin());
    if (config_.toLoaderForms == ToLoaderForms::Both)
        return v1 || v2;
    unsigned v[4];
    // The second guard is used only for a version that parses as major 3, minor at most 1 and
    // patch above 67. "V3.1.68_0|" takes v2; "V3.2.0_0|", empty text (as after an erase) or text
    // that does not parse takes v1.
    bool secondForm = parseVersion(versionText_, v) && v[0] == 3 && v[1] <= 1 && v[2] > 67;
    return secondForm ? v2 : v1;
}

FpModule::Answer FpModule::cmdToLoader(const Bytes& p) {
    if (!acceptsToLoaderGuard(p))
        return {status::kFailed};
    // The module restarts into its loader at once, without answering.
    Answer a;
    // A silent answer sends no packet. The move to the loader travels in reenumerate for the
    // caller to carry out.
    a.silent = true;
    a.reenumerate = reenumerate(ModuleMode::Loader, reenumerateDelayMs_);
    return a;
}

FpModule::Answer FpModule::cmdEraseFirmware(const Bytes& p) {
    // The whole 128-byte payload must equal the guard block.
    if (!std::equal(p.begin(), p.end(), kClearGuardBlock.begin()))
        return {status::kFailed};
    firmwareImage_.clear();
    // With the version text cleared, acceptsToLoaderGuard falls back to the first guard form.
    versionText_.clear();
    Answer a{status::kOk};
    // Unlike the switch to the loader, this command answers OK first and then restarts into the
    // boot loader.
    a.reenumerate = reenumerate(ModuleMode::BootLoader, reenumerateDelayMs_);
    return a;
}

// ---- sensor ---------------------------------------------------------------

FpModule::Answer FpModule::cmdCalibrate(const Bytes&) {
    // The count is what calibrations() reports.
    ++calibrations_;
    return {status::kOk};
}

FpModule::Answer FpModule::cmdImage0(const Bytes&) { return image(0); }
FpModule::Answer FpModule::cmdImage1(const Bytes&) { return image(1); }
FpModule::Answer FpModule::cmdImage2(const Bytes&) { return image(2); }

FpModule::Answer FpModule::image(int type) {
    // An image set with setSensorImage for this type takes precedence over the one made up below.
    auto it = sensorImages_.find(type);
    if (it != sensorImages_.end())
        return {status::kOk, it->second};
    // The replies' 16-bit lengths bound the image the module can send.
    const size_t w = config_.imageWidth, h = config_.imageHeight;
    // If the width or height is zero the image is empty. The loop then never runs, so i % w never
    // divides by zero.
    Bytes img(std::min<size_t>(w * h, 0xFFFF - wire::kPacketOverhead - 17));
    for (size_t i = 0; i < img.size(); ++i) {
        double x = double(i % w) - w / 2.0, y = double(i / w) - h / 2.0;
        switch (type) {
        case 0:  // ridges of the last finger seen, a different period per finger
            // Brightness follows a cosine of the distance from the centre, between 32 and 224. The
            // period depends on lastFinger_ % 8, giving up to eight distinct patterns.
            img[i] = static_cast<uint8_t>(128 + 96 * std::cos(std::sqrt(x * x + y * y) * (0.9 + 0.07 * (lastFinger_ % 8))));
            break;
        case 1:  // the empty sensor
            img[i] = 0xE0;
            break;
        default:  // a grey wedge
            // Column 0 is 0 and the last column is 255. The guard for a one-column sensor avoids
            // dividing by zero.
            img[i] = static_cast<uint8_t>(255 * (i % w) / (w > 1 ? w - 1 : 1));
            break;
        }
    }
    return {status::kOk, img};
}

// ---- captures -------------------------------------------------------------

void FpModule::startCapture(CaptureState state) {
    // A new capture drops everything from the last one, including its result and a finger left
    // down.
    capture_ = Capture{};
    capture_.state = state;
    capture_.everStarted = true;
}

void FpModule::finishCapture(uint8_t st, Bytes data) {
    // Every later poll replays this result until a new capture starts.
    capture_.state = CaptureState::Finished;
    capture_.resultStatus = st;
    capture_.resultData = std::move(data);
}

FpModule::Answer FpModule::cmdEnroll(const Bytes& p) {
    // The slot comes from bytes 0 and 1 and the press count from byte 2. Bytes 3 and 4 are not
    // read here.
    uint16_t slot = wire::getBe16(p.data());
    if (!slotInStore(slot))
        return {status::kStorageError};
    startCapture(CaptureState::Enrolling);
    capture_.slot = slot;
    // The configured enrollPresses comes first, then the payload's count, then pressCount: with
    // enrollPresses 0, p[2] 0 and pressCount 6, six presses are needed.
    capture_.pressesNeeded = config_.enrollPresses > 0 ? config_.enrollPresses
                             : p[2] > 0                ? p[2]
                                                       : config_.pressCount;
    return {status::kOk};
}

FpModule::Answer FpModule::startVerification(std::vector<uint16_t> candidates) {
    startCapture(CaptureState::Verifying);
    capture_.candidates = std::move(candidates);
    return {status::kOk};
}

FpModule::Answer FpModule::cmdVerifyRange(const Bytes& p) {
    uint32_t first = wire::getBe16(p.data());
    uint32_t count = wire::getBe16(p.data() + 2);
    std::vector<uint16_t> candidates;
    // The candidates are the stored slots in [first, first + count), in ascending order. If there
    // are none the verification still starts, and a good finger then ends it with no match.
    for (const auto& [slot, t] : templates_)
        if (slot >= first && slot < first + count)
            candidates.push_back(slot);
    return startVerification(std::move(candidates));
}

// Each payload byte names one slot, so only slots 0 to 255 can be listed. An empty list is
// accepted.
FpModule::Answer FpModule::cmdVerifyList(const Bytes& p) { return startVerification(std::vector<uint16_t>(p.begin(), p.end())); }

FpModule::Answer FpModule::cmdAbort(const Bytes&) {
    // Only a running capture is ended. Idle stays Idle, and a finished capture keeps its result.
    if (capture_.state == CaptureState::Enrolling || capture_.state == CaptureState::Verifying)
        finishCapture(status::kCancelled);
    capture_.fingerDown = false;
    return {status::kOk};
}

// The head event becomes due delayMs after the later of its queue time and the last take, so
// delays chain. Two 100 ms events queued together are taken 100 ms apart, not at once.
std::optional<FingerEvent> FpModule::takeReadyFinger() {
    if (fingers_.empty())
        return std::nullopt;
    const QueuedFinger& head = fingers_.front();
    auto now = std::chrono::steady_clock::now();
    auto since = std::max(head.queuedAt, lastFingerTakenAt_);
    if (now < since + std::chrono::milliseconds(head.event.delayMs))
        return std::nullopt;
    FingerEvent event = head.event;
    fingers_.pop_front();
    lastFingerTakenAt_ = now;
    // Lifts and empty readings leave lastFinger_, and so the type-0 image, unchanged.
    if (event.action != FingerAction::Lifted && event.action != FingerAction::NoFinger)
        lastFinger_ = event.finger;
    // This wakes waitFingerEventsTaken once the queue is empty.
    if (fingers_.empty())
        fingersTaken_.notify_all();
    return event;
}

FpModule::Answer FpModule::cmdPollState(const Bytes&) {
    Capture& c = capture_;
    switch (c.state) {
    case CaptureState::Idle:
        return {status::kStateInvalid};
    case CaptureState::Finished:
        return {c.resultStatus, c.resultData};
    case CaptureState::Enrolling:
    case CaptureState::Verifying:
        break;
    }
    const bool enrolling = c.state == CaptureState::Enrolling;
    // Enrolment completes on the poll after the last accepted press. It stores the first accepted
    // finger, not flagged for BIOS, and overwrites anything already in the slot.
    if (enrolling && c.accepted >= c.pressesNeeded) {
        templates_[c.slot] = SlotTemplate{c.finger, false};
        finishCapture(status::kOk);
        return {status::kOk};
    }
    if (c.fingerDown) {
        // The last press must end before the next one counts.
        bool liftedNow = config_.autoLift;
        // Only a Lifted event at the head of the queue that is already due ends the press. With
        // autoLift the press ends without one.
        if (!fingers_.empty() && fingers_.front().event.action == FingerAction::Lifted && takeReadyFinger())
            liftedNow = true;
        if (!liftedNow)
            return {status::kWaitFingerOff, {}, config_.pollWaitDelayMs};
        c.fingerDown = false;
        // The poll that sees the lift still reports finger-off, but with no pause. The next poll
        // takes a new press.
        return {status::kWaitFingerOff};
    }
    auto event = takeReadyFinger();
    // With no due event, or a Lifted event while no finger is down, the poll answers "waiting"
    // with the poll pause. That stray lift is used up.
    if (!event || event->action == FingerAction::Lifted)
        return {status::kWaiting, {}, config_.pollWaitDelayMs};

    uint8_t st = status::kOk;
    switch (event->action) {
    case FingerAction::NoFinger:
        st = status::kNoFinger;
        break;
    case FingerAction::BadImage:
        st = status::kBadImage;
        break;
    case FingerAction::Partial:
        st = status::kPartialFinger;
        break;
    case FingerAction::Redundant:
        st = enrolling ? status::kRedundant : status::kGoodFinger;
        break;
    case FingerAction::Good:
    case FingerAction::Lifted:
        st = status::kGoodFinger;
        break;
    }
    // Every reading except an empty one, including bad and partial images, leaves the finger down,
    // so a lift is needed before the next press counts.
    c.fingerDown = event->action != FingerAction::NoFinger;

    if (enrolling) {
        // Only good presses count, and a redundant press counts for nothing. Later presses of a
        // different finger still count toward the total.
        if (st == status::kGoodFinger) {
            if (c.accepted == 0)
                c.finger = event->finger;
            ++c.accepted;
        }
        return {st};
    }
    // A verification ends with its first capture: a match, no match, or an
    // image the host has to ask again for.
    if (st != status::kGoodFinger) {
        finishCapture(st);
        return {st};
    }
    // The first listed candidate whose stored finger equals the event's finger wins. The data is
    // its slot and the score in big-endian order: slot 3 with score 0x50 gives 00 03 00 50.
    for (uint16_t slot : c.candidates) {
        auto it = templates_.find(slot);
        if (it != templates_.end() && it->second.finger == event->finger) {
            Bytes data = be16(slot);
            Bytes score = be16(config_.matchScore);
            data.insert(data.end(), score.begin(), score.end());
            finishCapture(status::kOk, data);
            return {status::kOk, data};
        }
    }
    // Reached when no candidate matched, which includes an empty candidate list.
    finishCapture(status::kNoMatch);
    return {status::kNoMatch};
}

}  // namespace fpemu
