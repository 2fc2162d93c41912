// The secure device connection of the secure match-on-chip modules: the
// connect handshake (0xD1), reconnect (0xD2), the secure enrolment (0xD3
// begin, 0xD4 commit, ended by the abort 0xF2), the identification confirm
// (0xD6) and the list of plain and secure templates (0xD7). Protocol in
// FpSdcp.h.
#include "FpEmuConstants.h"
#include "FpEmuCrypto.h"
#include "FpModule.h"
#include "FpSdcp.h"
#include "FpSecureFamilies.h"

#include <openssl/crypto.h>

namespace fpemu {

namespace {

// Host and device nonces are 32 bytes; points are 65-byte uncompressed P-256 public keys.
constexpr size_t kNonce = 32;
constexpr size_t kPoint = 65;

Bytes randomBytes(size_t n) {
    Bytes b(n);
    crypto::randomBytes(b.data(), n);
    return b;
}

}  // namespace

SdcpSession::~SdcpSession() {
    // Wipes the MAC key before its memory is released.
    if (!macKey.empty()) OPENSSL_cleanse(macKey.data(), macKey.size());
}

const ModuleFamily* findSecureModuleFamily(int cosType) {
    for (const auto& f : kSecureModuleFamilies)
        if (f.cosType == cosType)
            return &f;
    return nullptr;
}

// Only these three COS types take the secure commands.
bool speaksSecureConnection(int cosType) { return cosType == 205 || cosType == 206 || cosType == 226; }

// The session is created on the first command of a secure family. 0xF2 and 0x31 return nullopt
// after their side effect so the ordinary handlers still answer them.
std::optional<FpModule::Answer> FpModule::runSecureCommand(uint8_t code, const Bytes& payload) {
    if (!speaksSecureConnection(family_.cosType))
        return std::nullopt;
    if (!sdcp_)
        sdcp_ = std::make_unique<SdcpSession>();
    switch (code) {
    case 0xD1:
        return cmdSecureConnect(payload);
    case 0xD2:
        return cmdSecureReconnect(payload);
    case 0xD3:
        return cmdSecureEnrollBegin(payload);
    case 0xD4:
        return cmdSecureEnrollCommit(payload);
    case 0xD6:
        return cmdSecureIdentify(payload);
    case 0xD7:
        return cmdSecureList(payload);
    case 0xF2:
        // The abort also ends a begun secure enrolment; the firmware's abort
        // does the rest.
        sdcp_->enrolNonce.clear();
        return std::nullopt;
    case 0x31:
        // A slot enrolled anew holds a plain template until a commit.
        if (payload.size() >= 2)
            sdcp_->ids.erase(wire::getBe16(payload.data()));
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

FpModule::Answer FpModule::cmdSecureConnect(const Bytes& p) {
    // Payload is the host nonce followed by its point. The certificate's length must fit the
    // reply's 16-bit length field.
    if (p.size() != kNonce + kPoint || config_.secureModelCert.empty() || config_.secureModelCert.size() > 0xFFFF)
        return {status::kFailed};
    // The old session keys are dropped first, so a failed connect leaves reconnect, enrol and
    // identify answering kStateInvalid.
    sdcp_->macKey.clear();
    sdcp_->enrolNonce.clear();
    const Bytes hostNonce(p.begin(), p.begin() + kNonce);
    const Bytes hostPoint(p.begin() + kNonce, p.end());
    ossl::Pkey hostKey = sdcp::keyFromPoint(hostPoint);
    ossl::Pkey modelKey = sdcp::keyFromPem(config_.secureModelKeyPem);
    // The device key lasts for the session; a fresh firmware key is drawn at each connect.
    if (!sdcp_->deviceKey)
        sdcp_->deviceKey = sdcp::newP256Key();
    ossl::Pkey firmwareKey = sdcp::newP256Key();
    if (!hostKey || !modelKey || !sdcp_->deviceKey || !firmwareKey)
        return {status::kFailed};

    const Bytes deviceNonce = randomBytes(kNonce);
    const Bytes& cert = config_.secureModelCert;
    const Bytes devicePoint = sdcp::publicPoint(sdcp_->deviceKey.get());
    const Bytes firmwarePoint = sdcp::publicPoint(firmwareKey.get());
    // The firmware hash is taken over the version text, so it changes after a firmware install.
    const Bytes firmwareHash = sdcp::sha256(Bytes(versionText_.begin(), versionText_.end()));
    const Bytes modelSignature = sdcp::signRaw(modelKey.get(), devicePoint);
    const Bytes deviceSignature =
        sdcp::signRaw(sdcp_->deviceKey.get(), sdcp::concat({&firmwareHash, &firmwarePoint}));
    Bytes shared = sdcp::ecdh(firmwareKey.get(), hostKey.get());
    if (modelSignature.empty() || deviceSignature.empty() || shared.empty())
        return {status::kFailed};
    // ECDH secret plus both nonces gives a 32-byte master secret, which yields 64 bytes of
    // application keys. Only the first 32 become the MAC key; all the intermediates are wiped.
    Bytes master = sdcp::kdf(shared, "master secret", sdcp::concat({&hostNonce, &deviceNonce}), 32);
    Bytes keys = sdcp::kdf(master, "application keys", {}, 64);
    crypto::wipe(shared);
    crypto::wipe(master);
    sdcp_->macKey.assign(keys.begin(), keys.begin() + 32);
    crypto::wipe(keys);
    const Bytes connect = sdcp::label("connect");
    const Bytes mac = sdcp::hmacSha256(
        sdcp_->macKey, sdcp::concat({&connect, &hostNonce, &deviceNonce, &cert, &devicePoint, &firmwarePoint,
                                     &firmwareHash, &modelSignature, &deviceSignature}));

    // Reply: nonce length (32), nonce, certificate length in big-endian (600 bytes gives 02 58),
    // then certificate, device point, firmware point, firmware hash, both signatures and the MAC.
    Bytes reply{static_cast<uint8_t>(deviceNonce.size())};
    reply.insert(reply.end(), deviceNonce.begin(), deviceNonce.end());
    reply.push_back(static_cast<uint8_t>(cert.size() >> 8));
    reply.push_back(static_cast<uint8_t>(cert.size()));
    for (const Bytes* field : {&cert, &devicePoint, &firmwarePoint, &firmwareHash, &modelSignature,
                               &deviceSignature, &mac})
        reply.insert(reply.end(), field->begin(), field->end());
    // Scrambling covers the whole reply, the nonce and length bytes included.
    if (config_.secureCertProtect)
        sdcp::scramble(reply, kCertProtectSeed);
    return {status::kOk, reply};
}

FpModule::Answer FpModule::cmdSecureReconnect(const Bytes& p) {
    if (sdcp_->macKey.empty())
        return {status::kStateInvalid};
    if (p.size() != kNonce)
        return {status::kFailed};
    const Bytes reconnect = sdcp::label("reconnect");
    // Proves the MAC key from the last connect by answering the host's nonce.
    return {status::kOk, sdcp::hmacSha256(sdcp_->macKey, sdcp::concat({&reconnect, &p}))};
}

FpModule::Answer FpModule::cmdSecureEnrollBegin(const Bytes& p) {
    // Refused while an enrolment or verification is running.
    if (sdcp_->macKey.empty() || !p.empty() || capture_.state == CaptureState::Enrolling ||
        capture_.state == CaptureState::Verifying)
        return {status::kStateInvalid};
    // The commit takes only an enrolment that completes after this.
    capture_ = Capture{};
    sdcp_->enrolNonce = randomBytes(kNonce);
    return {status::kOk, sdcp_->enrolNonce};
}

FpModule::Answer FpModule::cmdSecureEnrollCommit(const Bytes& p) {
    // pressesNeeded > 0 marks the finished capture as an enrolment rather than a verification, and
    // the slot must still hold its template.
    const bool enrolled = capture_.state == CaptureState::Finished && capture_.resultStatus == status::kOk &&
                          capture_.pressesNeeded > 0 && templates_.count(capture_.slot) != 0;
    if (sdcp_->macKey.empty() || sdcp_->enrolNonce.empty() || !enrolled)
        return {status::kStateInvalid};
    const Bytes enroll = sdcp::label("enroll");
    // The commit must be the HMAC of "enroll" and this begin's nonce. It becomes the slot's secure
    // id, and clearing the nonce allows one commit per begin.
    if (p != sdcp::hmacSha256(sdcp_->macKey, sdcp::concat({&enroll, &sdcp_->enrolNonce})))
        return {status::kFailed};
    sdcp_->ids[capture_.slot] = p;
    sdcp_->enrolNonce.clear();
    return {status::kOk};
}

FpModule::Answer FpModule::cmdSecureIdentify(const Bytes& p) {
    if (sdcp_->macKey.empty())
        return {status::kStateInvalid};
    if (p.size() != kNonce)
        return {status::kFailed};
    // The last verification's match, when it was a secure template.
    const bool matched = capture_.state == CaptureState::Finished && capture_.resultStatus == status::kOk &&
                         capture_.pressesNeeded == 0 && capture_.resultData.size() >= 4;
    if (!matched)
        return {status::kStateInvalid};
    const uint16_t slot = wire::getBe16(capture_.resultData.data());
    auto id = sdcp_->ids.find(slot);
    if (id == sdcp_->ids.end() || templates_.count(slot) == 0)
        return {status::kStateInvalid};
    const Bytes identify = sdcp::label("identify");
    const Bytes mac = sdcp::hmacSha256(sdcp_->macKey, sdcp::concat({&identify, &p, &id->second}));
    // Reply is the slot's stored id followed by an HMAC over the label, the host nonce and that
    // id.
    return {status::kOk, sdcp::concat({&id->second, &mac})};
}

FpModule::Answer FpModule::cmdSecureList(const Bytes& p) {
    if (!p.empty())
        return {status::kFailed};
    // One byte per slot below slotEnd(): 0 empty, 1 plain template, 2 secure template. Templates
    // at or past slotEnd() are left out, and no connect is needed.
    Bytes kinds(slotEnd(), 0);
    for (const auto& [slot, t] : templates_)
        if (slot < kinds.size())
            kinds[slot] = sdcp_->ids.count(slot) != 0 ? 2 : 1;
    return {status::kOk, kinds};
}

}  // namespace fpemu
