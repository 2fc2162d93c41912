// What a module answers beside its fingerprint work: the SM4 and SM2
// self-tests (0xFE with one byte: 01 or 02 the SM4 test, 00 the SM2 test,
// which answers with its 64-byte result), the validity check (0x08), and, on
// the partner's modules, the partner's store: self data (0x50, 32 bytes),
// template (0x51/0x52), hash (0x53/0x54, 32 bytes), finger name (0x55/0x56,
// a 96-byte field), the FIDO pass-through (0x5F) and the multi-finger switch
// (0xA6 with 0x55 on or 0xFF off, read back with 0xA5).
#include "FpEmuConstants.h"
#include "FpModule.h"

namespace fpemu {

namespace {

constexpr size_t kNameField = 96;
constexpr size_t kHashSize = 32;
constexpr uint8_t kMultiOn = 0x55;
constexpr uint8_t kMultiOff = 0xFF;

// The SM2 self-test's result as this module reports it: 64 bytes that the
// host carries unchanged.
Bytes sm2TestResult() {
    Bytes r(64);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>(0xA0 ^ i);
    return r;
}

}  // namespace

std::optional<FpModule::Answer> FpModule::runAuxCommand(uint8_t code, const Bytes& p) {
    if (mode_ != ModuleMode::Normal)
        return std::nullopt;
    if (code == 0xFE && p.size() == 1) {
        switch (p[0]) {
        case 0x00: return Answer(status::kOk, sm2TestResult());
        case 0x01:
        case 0x02: return Answer(status::kOk);
        default: return Answer(status::kFailed);
        }
    }
    if (code == 0x08)
        return p.empty() ? Answer(status::kOk, {}, config_.deviceCheckDelayMs) : Answer(status::kFailed);
    if (config_.partnerStore)
        return runPartnerCommand(code, p);
    return std::nullopt;
}

std::optional<FpModule::Answer> FpModule::runPartnerCommand(uint8_t code, const Bytes& p) {
    auto stored = [](const std::map<uint8_t, Bytes>& m, const Bytes& p) {
        if (p.size() != 1)
            return Answer(status::kFailed);
        auto it = m.find(p[0]);
        return it == m.end() ? Answer(status::kStorageError) : Answer(status::kOk, it->second);
    };
    switch (code) {
    case 0x50:
        if (p.size() != 32)
            return Answer(status::kFailed);
        partnerSelfData_ = p;
        return Answer(status::kOk);
    case 0x51:
        if (p.size() < 2)
            return Answer(status::kFailed);
        partnerTemplates_[p[0]] = Bytes(p.begin() + 1, p.end());
        return Answer(status::kOk);
    case 0x52:
        return stored(partnerTemplates_, p);
    case 0x53:
        if (p.size() != 1 + kHashSize)
            return Answer(status::kFailed);
        partnerHashes_[p[0]] = Bytes(p.begin() + 1, p.end());
        return Answer(status::kOk);
    case 0x54:
        return stored(partnerHashes_, p);
    case 0x55:
        if (p.size() != 1 + kNameField)
            return Answer(status::kFailed);
        partnerNames_[p[0]] = Bytes(p.begin() + 1, p.end());
        return Answer(status::kOk);
    case 0x56:
        return stored(partnerNames_, p);
    case 0x5F: {
        // The authenticator's answer: its own tag, then the message back.
        Bytes a = {0x90, 0x00};
        a.insert(a.end(), p.rbegin(), p.rend());
        return Answer(status::kOk, a);
    }
    case 0xA5:
        return p.empty() ? Answer(status::kOk, {multiFinger_}) : Answer(status::kFailed);
    case 0xA6:
        if (p.size() != 1 || (p[0] != kMultiOn && p[0] != kMultiOff))
            return Answer(status::kFailed);
        multiFinger_ = p[0];
        return Answer(status::kOk);
    default:
        return std::nullopt;
    }
}

}  // namespace fpemu
