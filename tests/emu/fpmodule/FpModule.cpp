/*
 * Implements the emulated fingerprint module behind one mutex. Each host transfer enters
 * onHostData, which either hands it whole to the boot loader or cuts it into frames and routes
 * each frame to the module-packet or the loader-APDU path. Every path draws at most one armed
 * fault for its command, may swallow the command, records it, builds the answer and then lets the
 * fault alter what the host will read. Re-enumeration ends the link session and resets loader
 * state; the test-facing setters and getters work on the same state under the lock, including a
 * hold that parks onHostData until releaseAnswer.
 */
#include "FpModule.h"
#include "FpHostMatchFamilies.h"

#include "FpEmuConstants.h"
#include "FpEmuCrypto.h"
#include "FpEmuNames.h"
#include "FpHidFamilies.h"
#include "FpMassStorageFamilies.h"
#include "FpSdcp.h"
#include "FpSecureFamilies.h"
#include "FpSerialFamilies.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace fpemu {

namespace {

constexpr std::array<Named<ModuleMode>, 3> kModeNames = {{
    {ModuleMode::Normal, "normal"},
    {ModuleMode::Loader, "loader"},
    {ModuleMode::BootLoader, "boot loader"},
}};

constexpr std::array<Named<FaultKind>, 10> kFaultNames = {{
    {FaultKind::Silence, "silence"},
    {FaultKind::IoError, "I/O error"},
    {FaultKind::Stall, "stall"},
    {FaultKind::BadCrc, "bad CRC"},
    {FaultKind::LostReply, "lost reply"},
    {FaultKind::Busy, "busy"},
    {FaultKind::StaleReply, "stale reply"},
    {FaultKind::PlainReply, "plain reply"},
    {FaultKind::Unplug, "unplug"},
    {FaultKind::LoaderState, "loader state"},
}};

// Faults that only make sense for answers in module packets.
bool packetOnlyFault(FaultKind kind) {
    return kind == FaultKind::BadCrc || kind == FaultKind::Busy || kind == FaultKind::PlainReply ||
           kind == FaultKind::LoaderState;
}

// Keys shorter than 16 bytes are zero-filled to a full block and longer ones are cut to their
// first 16 bytes.
crypto::Sm4Block first16(const uint8_t* p, size_t n) {
    crypto::Sm4Block block{};
    std::copy(p, p + std::min(n, block.size()), block.begin());
    return block;
}

}  // namespace

const char* moduleModeName(ModuleMode mode) { return nameOf(kModeNames, mode); }

const char* faultKindName(FaultKind kind) { return nameOf(kFaultNames, kind); }

// Tables are searched in a fixed order and the first match wins, so a COS type listed twice takes
// the earlier table's family.
const ModuleFamily* findModuleFamily(int cosType) {
    for (const auto& f : kModuleFamilies)
        if (f.cosType == cosType)
            return &f;
    if (const ModuleFamily* serial = findSerialModuleFamily(cosType))
        return serial;
    if (const ModuleFamily* hid = findHidModuleFamily(cosType))
        return hid;
    if (const ModuleFamily* secure = findSecureModuleFamily(cosType))
        return secure;
    if (const ModuleFamily* hostMatch = findHostMatchModuleFamily(cosType))
        return hostMatch;
    return findMassStorageModuleFamily(cosType);
}

const ModuleFamily& FpModule::familyOf(int cosType) {
    const ModuleFamily* family = findModuleFamily(cosType);
    // An unknown COS type stops construction here, before the module holds any state.
    if (!family)
        throw std::invalid_argument("no emulated module family has COS type " + std::to_string(cosType));
    return *family;
}

FpModule::FpModule(FpModuleConfig config)
    : config_(std::move(config)),
      reenumerateDelayMs_(config_.reenumerateDelayMs),
      family_(familyOf(config_.cosType)),
      mode_(config_.initialMode),
      versionText_(config_.versionText),
      templates_(config_.templates),
      identityTable_(config_.identityTable),
      identityRows_(slotEnd() * 64, 0) {
    // The configured serial is cut or padded with '0' to exactly the size of serial_.
    std::string serial = config_.serial.substr(0, serial_.size());
    serial.resize(serial_.size(), '0');
    std::copy(serial.begin(), serial.end(), serial_.begin());
    // Without a configured chip id or link IV, each module gets random ones, so two modules differ
    // unless a test pins them.
    if (config_.chipId)
        chipId_ = *config_.chipId;
    else
        crypto::randomBytes(chipId_.data(), chipId_.size());
    if (config_.linkIv)
        linkIv_ = *config_.linkIv;
    else
        crypto::randomBytes(linkIv_.data(), linkIv_.size());
    // Slots filled at start carry an identity row of their own, told apart
    // by the chip and the slot.
    for (const auto& [slot, t] : templates_) {
        // Templates for slots that slotInStore rejects get no identity row.
        if (!slotInStore(slot))
            continue;
        // Bytes 1 and 2 hold the slot little-endian, byte 3 the count 32, and bytes 4 to 35 the
        // chip id mixed with the slot; byte 0 and the rest stay zero. For slot 2, byte 4 is
        // chipId_[0] ^ 62.
        uint8_t* row = identityRows_.data() + size_t(slot) * 64;
        row[1] = static_cast<uint8_t>(slot);
        row[2] = static_cast<uint8_t>(slot >> 8);
        row[3] = 32;
        for (size_t i = 0; i < 32; ++i)
            row[4 + i] = static_cast<uint8_t>(chipId_[i] ^ (slot * 31 + i));
    }
}

FpModule::~FpModule() {
    crypto::wipe(linkKey_);
    crypto::wipe(importedKeyMaterial_);
}

DeviceResponse FpModule::onHostData(const uint8_t* data, size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    DeviceResponse out;
    // The boot loader path bypasses the frame assembler, so a transfer is never split or joined
    // there.
    if (mode_ == ModuleMode::BootLoader) {
        // The ROM boot loader reads one raw packet per transfer.
        handleBootPacket(Bytes(data, data + n), out);
    } else {
        assembler_.feed(data, n);
        // Frames stop being handled once one asks for re-enumeration, and the leftover bytes are
        // discarded with the old connection.
        while (!out.reenumerate) {
            auto body = assembler_.next();
            if (!body)
                break;
            handleFrame(*body, out);
        }
        if (out.reenumerate)
            assembler_.reset();
    }
    // The reply delay counts only when the host has something to read or a read fault, so a
    // swallowed command adds none of it.
    if (!out.transfers.empty() || out.readFault != ReadFault::None)
        out.delayMs += config_.replyDelayMs;
    if (out.delayMs > 0)
        pacedMs_ += static_cast<uint64_t>(out.delayMs);
    // holdDue_ is set by handlePacket for the held command. The answer is already built;
    // answerHeld_ wakes waitAnswerHeld, and the wait releases the mutex so releaseAnswer can clear
    // the flag, with kAnswerHoldLimit bounding the stall.
    if (holdDue_) {
        holdDue_ = false;
        answerHeld_ = true;
        answerHold_.notify_all();
        answerHold_.wait_for(lock, kAnswerHoldLimit, [this] { return !answerHeld_; });
        answerHeld_ = false;
    }
    return out;
}

void FpModule::handleFrame(const Bytes& body, DeviceResponse& out) {
    // The loader and the firmware share the frame; the module packet's sync
    // bytes tell a module command from an APDU.
    if (wire::looksLikePacket(body) || (mode_ == ModuleMode::Normal && body.size() < 4))
        handlePacket(body, out);
    else
        handleApduFrame(body, out);
}

void FpModule::handlePacket(const Bytes& body, DeviceResponse& out) {
    wire::ModulePacket packet;
    const wire::PacketError error = wire::parsePacket(body, packet);
    const bool enciphered = error == wire::PacketError::None && packet.enciphered;
    // The session key in force when the command arrived also answers it,
    // even when the command itself changes the session.
    Bytes key = linkKey_;
    Bytes payload;
    // A command is readable only if the packet parses and, when enciphered, a session key exists
    // and SM4 decryption succeeds.
    bool readable = error == wire::PacketError::None;
    if (readable && enciphered)
        readable = !key.empty() &&
                   crypto::sm4CbcDecrypt(first16(key.data(), key.size()), linkIv_, packet.payload, payload);
    else if (readable)
        payload = packet.payload;
    // code is -1 for anything unreadable or an empty payload; otherwise its first byte is the
    // command and data is the rest.
    const int code = readable && !payload.empty() ? payload[0] : -1;
    const Bytes data = code >= 0 ? Bytes(payload.begin() + 1, payload.end()) : Bytes{};
    crypto::wipe(payload);

    auto fault = takeFault(code);
    // For unreadable commands the raw body is recorded, and only faults armed for any command
    // (command < 0) can match code -1.
    if (!swallow(fault, code, code >= 0 ? data : body, enciphered, out)) {
        Answer answer;
        const Bytes* replyKey = nullptr;
        if (error == wire::PacketError::BadCrc) {
            // Damaged commands are answered in clear: whether they were
            // enciphered cannot be told.
            answer = Answer(status::kCrcErrorOrBusy);
        } else if (code < 0) {
            answer = Answer(status::kFailed);
        } else if (fault == FaultKind::Busy) {
            answer = Answer(status::kCrcErrorOrBusy);
            replyKey = enciphered ? &key : nullptr;
        } else if (fault == FaultKind::LoaderState) {
            answer = Answer(status::kStateInvalid);
            replyKey = enciphered ? &key : nullptr;
        } else if (mode_ != ModuleMode::Normal) {
            answer = Answer(status::kStateInvalid);  // the loader speaks no module command
        } else {
            answer = runCommand(static_cast<uint8_t>(code), data);
            replyKey = enciphered ? &key : nullptr;
            // The hold is one-shot: clearing holdCode_ makes a repeat of the same command pass
            // straight through.
            if (code == holdCode_) {
                holdCode_ = -1;
                holdDue_ = true;
            }
        }
        record(code, code >= 0 ? data : body, enciphered, answer.silent ? -1 : answer.status, fault);
        out.delayMs += answer.delayMs;
        if (!answer.silent)
            sendPacket(out, answer.status, answer.data, replyKey, fault);
        if (answer.reenumerate)
            out.reenumerate = answer.reenumerate;
    }
    crypto::wipe(key);
}

void FpModule::sendPacket(DeviceResponse& out, uint8_t st, const Bytes& data, const Bytes* key,
                          const std::optional<FaultKind>& fault) {
    // The answer is the status byte followed by the data, enciphered as a whole.
    Bytes plain(1 + data.size());
    plain[0] = st;
    std::copy(data.begin(), data.end(), plain.begin() + 1);
    Bytes payload;
    bool encipher = key && !key->empty() && fault != FaultKind::PlainReply;
    if (encipher) {
        // If encryption fails, no reply is queued at all and the host's read finds nothing.
        if (!crypto::sm4CbcEncrypt(first16(key->data(), key->size()), linkIv_, plain, payload))
            return;
    } else {
        payload = plain;
    }
    Bytes pkt = wire::packet(payload, encipher);
    // Flipping bits of the last byte damages the low byte of the CRC, leaving the payload
    // readable.
    if (fault == FaultKind::BadCrc)
        pkt.back() ^= 0x5A;
    out.transfers.push_back(wire::frame(pkt));
    applyReadFault(out, fault);
}

void FpModule::applyReadFault(DeviceResponse& out, const std::optional<FaultKind>& fault) {
    if (fault == FaultKind::StaleReply && !out.transfers.empty()) {
        // The extra copy of the last reply is what the host reads on its next read, after the
        // current one.
        out.transfers.push_back(out.transfers.back());
    } else if (fault == FaultKind::LostReply) {
        // The host's read finds nothing and runs into its time-out.
        out.transfers.clear();
    } else if (fault == FaultKind::IoError || fault == FaultKind::Stall) {
        out.transfers.clear();
        // Nothing is delivered, and the read itself fails with the matching error.
        out.readFault = *fault == FaultKind::IoError ? ReadFault::IoError : ReadFault::Stall;
    }
}

void FpModule::handleApduFrame(const Bytes& body, DeviceResponse& out) {
    wire::Apdu apdu;
    bool parsed = wire::parseApdu(body, apdu);
    // An unparsed APDU gets code -1 and an empty data record, and is answered kWrongLength.
    int code = parsed ? apdu.ins : -1;
    auto fault = takeFault(code);
    if (swallow(fault, code, apdu.data, false, out))
        return;
    LoaderAnswer answer;
    if (!parsed)
        answer.sw = sw::kWrongLength;
    else if (mode_ != ModuleMode::Loader)
        answer.sw = sw::kStateInvalid;  // the firmware takes no loader command
    else
        answer = runApdu(apdu);
    record(code, apdu.data, false, answer.sw, fault);
    out.transfers.push_back(wire::frame(wire::apduReply(answer.data, answer.sw)));
    applyReadFault(out, fault);
    if (answer.reenumerate)
        out.reenumerate = answer.reenumerate;
}

void FpModule::handleBootPacket(const Bytes& packet, DeviceResponse& out) {
    // The first byte of the raw packet is the command code, and the reply is sent raw without a
    // frame; its first two bytes, big-endian, are recorded as the answer.
    int code = packet.empty() ? -1 : packet[0];
    auto fault = takeFault(code);
    if (swallow(fault, code, packet, false, out))
        return;
    Bytes reply;
    std::optional<Reenumeration> reenum;
    runBootPacket(packet, reply, reenum);
    record(code, packet, false, reply.size() >= 2 ? wire::getBe16(reply.data()) : -1, fault);
    out.transfers.push_back(reply);
    applyReadFault(out, fault);
    if (reenum)
        out.reenumerate = reenum;
}

std::optional<FaultKind> FpModule::takeFault(int code) {
    // Faults are tried in the order armed; command < 0 matches every command. skipLeft counts
    // matching commands passed over, so skip 2, times 1 hits the third match and then removes the
    // fault.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->spec.command >= 0 && it->spec.command != code)
            continue;
        // Packet-only faults are passed over without using up their skips while the loader or boot
        // loader runs.
        if (packetOnlyFault(it->spec.kind) && mode_ != ModuleMode::Normal)
            continue;
        if (it->skipLeft > 0) {
            --it->skipLeft;
            continue;
        }
        FaultKind kind = it->spec.kind;
        // An Unplug fault stores its return delay here for swallow to use.
        if (kind == FaultKind::Unplug)
            unplugReturnMs_ = it->spec.returnAfterMs;
        if (--it->timesLeft <= 0)
            faults_.erase(it);
        return kind;
    }
    return std::nullopt;
}

bool FpModule::swallow(const std::optional<FaultKind>& fault, int code, const Bytes& payload, bool enciphered,
                       DeviceResponse& out) {
    // Only Silence and Unplug swallow a command: it is recorded with answer -1 and nothing is
    // sent.
    if (fault != FaultKind::Silence && fault != FaultKind::Unplug)
        return false;
    record(code, payload, enciphered, -1, fault);
    // Unplug re-enumerates in the same mode, ending the session.
    if (fault == FaultKind::Unplug)
        out.reenumerate = reenumerate(mode_, unplugReturnMs_);
    return true;
}

void FpModule::record(int code, Bytes payload, bool enciphered, int answer, std::optional<FaultKind> fault) {
    CommandRecord r;
    r.mode = mode_;
    r.code = code;
    // Key material does not stay in the record.
    const bool secret = mode_ == ModuleMode::Normal && (code == 0xB0 || code == 0xB5);
    // The record keeps the command but an emptied payload.
    if (secret)
        crypto::wipe(payload);
    r.payload = std::move(payload);
    r.enciphered = enciphered;
    r.answer = answer;
    r.fault = fault;
    commands_.push_back(std::move(r));
}

// Returns the new mode and delay for the bus side, after ending the session and dropping all
// loader and boot loader progress.
Reenumeration FpModule::reenumerate(ModuleMode mode, int delayMs) {
    endSession();
    mode_ = mode;
    loaderStage_ = LoaderStage::Idle;
    bootOpened_ = false;
    bootRegionSet_ = false;
    return {mode, delayMs};
}

void FpModule::endSession() {
    // With the key gone, the next enciphered command cannot be read and is answered kFailed in
    // clear.
    crypto::wipe(linkKey_);
    assembler_.reset();
    capture_.state = CaptureState::Idle;
    capture_.fingerDown = false;
}

void FpModule::onBusReset() {
    std::lock_guard<std::mutex> lock(m_);
    endSession();
}

Reenumeration FpModule::unplug(int returnAfterMs) {
    std::lock_guard<std::mutex> lock(m_);
    return reenumerate(mode_, returnAfterMs);
}

ModuleMode FpModule::mode() const {
    std::lock_guard<std::mutex> lock(m_);
    return mode_;
}

FpModule::BusIdentity FpModule::busIdentity() const {
    std::lock_guard<std::mutex> lock(m_);
    // The boot loader always shows its fixed ids; the loader shows the family's loader COS type;
    // nonzero configured vendor and product ids override the family's.
    switch (mode_) {
    case ModuleMode::BootLoader:
        return {kBootLoaderCosType, kBootLoaderDeviceType, kBootLoaderVendorId, kBootLoaderProductId};
    case ModuleMode::Loader:
    case ModuleMode::Normal:
        break;
    }
    return {mode_ == ModuleMode::Loader ? family_.loaderCosType : family_.cosType, family_.deviceType,
            config_.vendorId ? config_.vendorId : family_.vendorId,
            config_.productId ? config_.productId : family_.productId};
}

bool FpModule::hasInterruptEndpoint() const { return family_.interruptBeforeRead; }

void FpModule::presentFinger(const FingerEvent& event) { presentFingers({event}); }

void FpModule::presentFingers(const std::vector<FingerEvent>& events) {
    std::lock_guard<std::mutex> lock(m_);
    // One timestamp is shared by the whole batch.
    auto now = std::chrono::steady_clock::now();
    for (const auto& e : events)
        fingers_.push_back({e, now});
}

void FpModule::clearFingerEvents() {
    std::lock_guard<std::mutex> lock(m_);
    fingers_.clear();
    // Wakes waitFingerEventsTaken, whose predicate an empty queue satisfies.
    fingersTaken_.notify_all();
}

size_t FpModule::pendingFingerEvents() const {
    std::lock_guard<std::mutex> lock(m_);
    return fingers_.size();
}

bool FpModule::waitFingerEventsTaken(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_);
    return fingersTaken_.wait_for(lock, timeout, [this] { return fingers_.empty(); });
}

void FpModule::setReenumerateDelay(int ms) {
    std::lock_guard<std::mutex> lock(m_);
    reenumerateDelayMs_ = ms;
}

void FpModule::holdAnswer(int code) {
    std::lock_guard<std::mutex> lock(m_);
    // Only a module command handled in normal mode can trigger the hold.
    holdCode_ = code;
}

bool FpModule::waitAnswerHeld(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_);
    return answerHold_.wait_for(lock, timeout, [this] { return answerHeld_; });
}

void FpModule::releaseAnswer() {
    std::lock_guard<std::mutex> lock(m_);
    holdCode_ = -1;
    // Clearing the code as well stops a hold that has not yet fired.
    answerHeld_ = false;
    answerHold_.notify_all();
}

void FpModule::armFault(const FaultSpec& fault) {
    std::lock_guard<std::mutex> lock(m_);
    // The skip count is clamped to at least 0 and the times count to at least 1, so every armed
    // fault fires at least once.
    faults_.push_back({fault, std::max(0, fault.skip), std::max(1, fault.times)});
}

void FpModule::clearFaults() {
    std::lock_guard<std::mutex> lock(m_);
    faults_.clear();
}

size_t FpModule::armedFaults() const {
    std::lock_guard<std::mutex> lock(m_);
    return faults_.size();
}

std::map<uint16_t, SlotTemplate> FpModule::templates() const {
    std::lock_guard<std::mutex> lock(m_);
    return templates_;
}

void FpModule::setTemplate(uint16_t slot, const SlotTemplate& t) {
    std::lock_guard<std::mutex> lock(m_);
    templates_[slot] = t;
}

void FpModule::eraseTemplate(uint16_t slot) {
    std::lock_guard<std::mutex> lock(m_);
    templates_.erase(slot);
}

std::array<uint8_t, 64> FpModule::identityRow(uint16_t slot) const {
    std::lock_guard<std::mutex> lock(m_);
    std::array<uint8_t, 64> row{};
    // A slot outside the store reads as 64 zero bytes.
    if (slotInStore(slot))
        std::copy_n(identityRows_.begin() + long(slot) * 64, 64, row.begin());
    return row;
}

void FpModule::setIdentityRow(uint16_t slot, const std::array<uint8_t, 64>& row) {
    std::lock_guard<std::mutex> lock(m_);
    // Writes to a slot outside the store are ignored.
    if (slotInStore(slot))
        std::copy(row.begin(), row.end(), identityRows_.begin() + long(slot) * 64);
}

void FpModule::setIdentityTablePresent(bool present) {
    std::lock_guard<std::mutex> lock(m_);
    identityTable_ = present;
}

void FpModule::setSensorImage(int type, Bytes image) {
    std::lock_guard<std::mutex> lock(m_);
    sensorImages_[type] = std::move(image);
}

CaptureState FpModule::captureState() const {
    std::lock_guard<std::mutex> lock(m_);
    return capture_.state;
}

bool FpModule::linkKeyInForce() const {
    std::lock_guard<std::mutex> lock(m_);
    return !linkKey_.empty();
}

std::array<uint8_t, 16> FpModule::linkIv() const {
    std::lock_guard<std::mutex> lock(m_);
    return linkIv_;
}

std::array<uint8_t, 32> FpModule::chipId() const {
    std::lock_guard<std::mutex> lock(m_);
    return chipId_;
}

std::string FpModule::versionText() const {
    std::lock_guard<std::mutex> lock(m_);
    return versionText_;
}

Bytes FpModule::firmwareImage() const {
    std::lock_guard<std::mutex> lock(m_);
    return firmwareImage_;
}

size_t FpModule::calibrations() const {
    std::lock_guard<std::mutex> lock(m_);
    return calibrations_;
}

uint64_t FpModule::pacedMs() const {
    std::lock_guard<std::mutex> lock(m_);
    return pacedMs_;
}

std::vector<CommandRecord> FpModule::commands() const {
    std::lock_guard<std::mutex> lock(m_);
    return commands_;
}

void FpModule::clearCommands() {
    std::lock_guard<std::mutex> lock(m_);
    commands_.clear();
}

}  // namespace fpemu
