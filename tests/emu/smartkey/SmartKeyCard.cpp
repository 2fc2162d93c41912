/*
 * Runs the emulated key's command set. Engine::process finds the table entry by INS, parses the
 * APDU by that entry's body layout, checks the class byte, calls the Engine member that answers
 * it, turns failures into a status word and logs the command. Engine keeps stored state
 * (applications, files, containers) beside volatile state (open handles, session keys, contexts,
 * agreements, challenge), and powerCycle drops only the volatile part. The public SmartKeyCard
 * methods each hold the engine's mutex for their whole run, so commands and inspections never
 * interleave.
 */
#include "SmartKeyCard.h"

#include <algorithm>
#include <exception>

#include "CardEngine.h"
#include "SKFSecrets.h"

namespace skemu {

namespace {

using Handler = Reply (SmartKeyCard::Engine::*)(const Command&);

// Class bits that an Entry's classes field combines, so one command can be accepted under both CLA
// bytes, as 0x12 is.
constexpr uint8_t kPlain = 1;   // CLA 0x80
constexpr uint8_t kSecure = 2;  // CLA 0x84, with a command MAC

// One row of the dispatch table: the INS byte, the body layout parseCommand expects, the accepted
// class bits and the Engine member that answers.
struct Entry {
    uint8_t ins;
    Body body;
    uint8_t classes;
    Handler handler;
};

using E = SmartKeyCard::Engine;

// Every command of the key, by INS: how its body is laid out, under which
// classes it comes, and who answers it.
const Entry kCommands[] = {
    {0x02, Body::Data, kPlain, &E::setLabel},
    {0x04, Body::Le, kPlain, &E::getDevInfo},
    {0x10, Body::Data, kPlain, &E::devAuth},
    {0x12, Body::Data, kPlain | kSecure, &E::changeDevAuthKey},
    {0x14, Body::Data, kPlain, &E::getPinInfo},
    {0x16, Body::Data, kSecure, &E::changePin},
    {0x18, Body::Data, kPlain, &E::verifyPin},
    {0x1A, Body::Data, kSecure, &E::unlockPin},
    {0x1C, Body::Data, kPlain, &E::clearSecureState},
    {0x20, Body::Data, kPlain, &E::createApplication},
    {0x22, Body::Le, kPlain, &E::enumApplication},
    {0x24, Body::Data, kPlain, &E::deleteApplication},
    {0x26, Body::Data, kPlain, &E::openApplication},
    {0x28, Body::Data, kPlain, &E::closeApplication},
    {0x30, Body::Data, kPlain, &E::createFile},
    {0x32, Body::Data, kPlain, &E::deleteFile},
    {0x34, Body::Le, kPlain, &E::enumFiles},
    {0x36, Body::Data, kPlain, &E::getFileInfo},
    {0x38, Body::Data, kPlain, &E::readFile},
    {0x3A, Body::Data, kPlain, &E::writeFile},
    {0x40, Body::Data, kPlain, &E::createContainer},
    {0x42, Body::Data, kPlain, &E::openContainer},
    {0x44, Body::Data, kPlain, &E::closeContainer},
    {0x46, Body::Data, kPlain, &E::enumContainer},
    {0x48, Body::Data, kPlain, &E::deleteContainer},
    {0x4A, Body::Data, kPlain, &E::getContainerInfo},
    {0x4C, Body::Data, kPlain, &E::importCertificate},
    {0x4E, Body::Data, kPlain, &E::exportCertificate},
    {0x50, Body::Le, kPlain, &E::genRandom},
    {0x52, Body::Data, kPlain, &E::genExtRsaKey},
    {0x54, Body::Data, kPlain, &E::genRsaKeyPair},
    {0x56, Body::Data, kPlain, &E::importRsaKeyPair},
    {0x58, Body::Data, kPlain, &E::rsaSignData},
    {0x5A, Body::Data, kPlain, &E::rsaExportSessionKey},
    {0x5C, Body::Data, kPlain, &E::rsaExportSessionKeyEx},
    {0x5E, Body::Data, kPlain, &E::rsaVerify},
    {0x60, Body::Data, kPlain, &E::extRsaPublic},
    {0x62, Body::Data, kPlain, &E::extRsaPrivate},
    {0x70, Body::Data, kPlain, &E::genEccKeyPair},
    {0x72, Body::Data, kPlain, &E::importEccKeyPair},
    {0x74, Body::Data, kPlain, &E::eccSignData},
    {0x76, Body::Data, kPlain, &E::eccVerify},
    {0x78, Body::Data, kPlain, &E::eccExportSessionKey},
    {0x7A, Body::Data, kPlain, &E::extEccEncrypt},
    {0x7C, Body::Data, kPlain, &E::extEccDecrypt},
    {0x7E, Body::Data, kPlain, &E::extEccSign},
    {0x80, Body::Data, kPlain, &E::eccExportSessionKeyEx},
    {0x82, Body::Data, kPlain, &E::agreementData},
    {0x84, Body::Data, kPlain, &E::agreementDataAndKey},
    {0x86, Body::Data, kPlain, &E::agreementKey},
    {0x88, Body::Data, kPlain, &E::exportPublicKey},
    {0x8C, Body::Data, kPlain, &E::setSymmKey},
    {0xA0, Body::Data, kPlain, &E::importSessionKey},
    {0xA2, Body::Data, kPlain, &E::importSymmKey},
    {0xA4, Body::Data, kPlain, &E::cipherInit},
    {0xA6, Body::Data, kPlain, &E::cipherStep},
    {0xA8, Body::Data, kPlain, &E::cipherStep},
    {0xAA, Body::Data, kPlain, &E::cipherStep},
    {0xAC, Body::Data, kPlain, &E::cipherInit},
    {0xAE, Body::Data, kPlain, &E::cipherStep},
    {0xB0, Body::Data, kPlain, &E::cipherStep},
    {0xB2, Body::Data, kPlain, &E::cipherStep},
    {0xB4, Body::Data, kPlain, &E::digestInit},
    {0xB6, Body::Data, kPlain, &E::digestStep},
    {0xB8, Body::Data, kPlain, &E::digestStep},
    {0xBA, Body::Data, kPlain, &E::digestStep},
    {0xBC, Body::Data, kPlain, &E::macInit},
    {0xBE, Body::Data, kPlain, &E::macStep},
    {0xC0, Body::Data, kPlain, &E::macStep},
    {0xC2, Body::Data, kPlain, &E::macStep},
    {0xC4, Body::Data, kPlain, &E::destroySessionKey},
    // The clear of the user COS, a device operation beside the command set.
    {0xED, Body::Data, kPlain, &E::clearCos},
};

// Linear search of kCommands; nullptr for an INS the table lacks, which process answers with
// INS_UNKNOWN.
const Entry* entryOf(uint8_t ins) {
    for (const Entry& e : kCommands) {
        if (e.ins == ins) return &e;
    }
    return nullptr;
}

// An empty configured value selects the n fallback bytes; any non-empty value is used as given,
// whatever its length.
Bytes orDefault(const Bytes& given, const uint8_t* fallback, size_t n) {
    return given.empty() ? Bytes(fallback, fallback + n) : given;
}

}  // namespace

// Both the device authentication key and the clear guard block fall back to the shared SKFSecrets
// values when the configuration leaves them empty.
SmartKeyCard::Engine::Engine(CardConfig cfg)
    : config(std::move(cfg)),
      random(systemRandom()),
      label(config.label),
      devAuthKey(orDefault(config.devAuthKey, SKFSecrets_Current().devAuthKey.data(), SKFSecrets::DEV_AUTH_KEY_SIZE)),
      clearGuard(orDefault(config.clearCosGuardBlock, SKFSecrets_Current().clearCosGuardBlock.data(),
                           SKFSecrets::CLEAR_COS_GUARD_SIZE)) {}

// With no curve configured, every SM2 operation uses the recommended curve.
const Sm2Curve& SmartKeyCard::Engine::curve() const {
    return config.sm2Curve ? *config.sm2Curve : Sm2Curve::recommended();
}

// powerCycle wipes session keys and agreement scalars first; then the stored secrets (device key,
// PIN keys, SM2 private scalars) are wiped before their memory is freed.
SmartKeyCard::Engine::~Engine() {
    powerCycle();
    wipe(devAuthKey);
    for (AppRecord& a : apps) {
        wipe(a.admin.key);
        wipe(a.user.key);
        for (ContainerRecord& c : a.containers) {
            if (c.eccSign) wipe(c.eccSign->d);
            if (c.eccEnc) wipe(c.eccEnc->d);
        }
    }
}

// The reply is always data followed by SW1 SW2, and every APDU adds one CommandRecord to the log,
// whether or not it parsed.
Bytes SmartKeyCard::Engine::process(const Bytes& apdu) {
    // A challenge serves the command right after the one that fetched it.
    usable = std::move(challenge);
    challenge.reset();

    CommandRecord record;
    Reply reply;
    // INS is read only when at least two bytes exist; a shorter APDU still fails the length check
    // below first.
    const Entry* entry = apdu.size() >= 2 ? entryOf(apdu[1]) : nullptr;
    if (apdu.size() < 4) {
        reply.sw = sw::WRONG_LENGTH;
    } else if (entry == nullptr) {
        reply.sw = sw::INS_UNKNOWN;
    } else {
        ParsedCommand parsed = parseCommand(apdu, entry->body);
        // Any CLA other than 0x80 or 0x84 maps to 0, which matches no entry's classes and so gives
        // CLA_UNKNOWN.
        const uint8_t cls = apdu[0] == 0x80 ? kPlain : apdu[0] == 0x84 ? kSecure : 0;
        if (!parsed.command) {
            reply.sw = parsed.sw;
        } else if ((entry->classes & cls) == 0) {
            record.command = *parsed.command;
            reply.sw = sw::CLA_UNKNOWN;
        } else {
            record.command = *parsed.command;
            try {
                reply = (this->*(entry->handler))(*parsed.command);
            } catch (const StatusError& e) {
                // A StatusError keeps its own status word; any other standard exception becomes
                // one fixed status word, so a handler fault never escapes process.
                reply = Reply{{}, e.sw};
            } catch (const std::exception&) {
                reply = Reply{{}, 0x6400};
            }
        }
    }
    // Data goes back only with a success status; a handler that built data and then chose an error
    // status sends none.
    if (reply.sw != sw::OK) reply.data.clear();
    // A challenge the handler did not take is wiped here, so it serves at most the one command
    // after it was fetched.
    if (usable) {
        wipe(*usable);
        usable.reset();
    }
    // When parsing failed, the record still gets the four header bytes, so the log shows which
    // command was rejected.
    if (record.command.ins == 0 && apdu.size() >= 4) {
        record.command.cla = apdu[0];
        record.command.ins = apdu[1];
        record.command.p1 = apdu[2];
        record.command.p2 = apdu[3];
    }
    record.sw = reply.sw;
    log.push_back(std::move(record));
    return encodeReply(reply.data, reply.sw);
}

// Ends the security state and every handle: open applications, session keys, the hash context,
// agreements and the pending challenge, wiping secret bytes before clearing. Applications, files
// and containers stay.
void SmartKeyCard::Engine::powerCycle() {
    devAuthenticated = false;
    if (challenge) wipe(*challenge);
    challenge.reset();
    open.clear();
    for (SessionKey& k : keys) wipe(k.key);
    keys.clear();
    hash.reset();
    for (Agreement& a : agreements) wipe(a.r);
    agreements.clear();
}

AppRecord* SmartKeyCard::Engine::findApp(const std::string& name) {
    for (AppRecord& a : apps) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

// Resolves an open application to its stored record by name and fails with APP_NOT_FOUND if the
// record has gone.
AppRecord& SmartKeyCard::Engine::appOf(const OpenApp& app) {
    AppRecord* a = findApp(app.name);
    if (a == nullptr) fail(sw::APP_NOT_FOUND);
    return *a;
}

// The reference points into open, so it is valid only until open changes.
OpenApp& SmartKeyCard::Engine::openApp(uint16_t handle) {
    for (OpenApp& a : open) {
        if (a.handle == handle) return a;
    }
    fail(sw::APP_NOT_OPEN);
}

// An open container handle maps to a name, and the name to the stored record of the same
// application; an unknown handle or a missing record both fail with CONTAINER_NOT_FOUND.
ContainerRecord& SmartKeyCard::Engine::containerOf(OpenApp& app, uint16_t handle) {
    for (const OpenContainer& oc : app.containers) {
        if (oc.handle != handle) continue;
        for (ContainerRecord& c : appOf(app).containers) {
            if (c.name == oc.name) return c;
        }
    }
    fail(sw::CONTAINER_NOT_FOUND);
}

// Reads the application handle and then the container handle, each as u16 and in that order, from
// the command data.
ContainerRef SmartKeyCard::Engine::readContainer(Reader& r) {
    OpenApp& app = openApp(r.u16());
    const uint16_t con = r.u16();
    return ContainerRef{app, con, containerOf(app, con)};
}

// A session key is found only by the full triple of application handle, container handle and key
// id.
SessionKey& SmartKeyCard::Engine::sessionKey(uint16_t app, uint16_t con, uint16_t id) {
    for (SessionKey& k : keys) {
        if (k.app == app && k.con == con && k.id == id) return k;
    }
    fail(sw::SESSION_KEY_NOT_FOUND);
}

void SmartKeyCard::Engine::needUser(const OpenApp& app) const {
    if (!app.userVerified) fail(sw::SECURITY);
}

// ANYONE needs every bit of 0xFF; otherwise each set role bit counts only if that role is
// verified. For example 0x11 with just the user verified is met, and NEVER (0) is never met.
bool SmartKeyCard::Engine::rightsMet(const OpenApp& app, uint32_t r) const {
    if ((r & rights::ANYONE) == rights::ANYONE) return true;
    return ((r & rights::ADMIN) != 0 && app.adminVerified) || ((r & rights::USER) != 0 && app.userVerified);
}

// Counts the bytes of file contents and certificates only; key pairs and names take no space.
uint32_t SmartKeyCard::Engine::usedSpace() const {
    size_t used = 0;
    for (const AppRecord& a : apps) {
        for (const FileRecord& f : a.files) used += f.contents.size();
        for (const ContainerRecord& c : a.containers) {
            used += c.signCert ? c.signCert->size() : 0;
            used += c.encCert ? c.encCert->size() : 0;
        }
    }
    return static_cast<uint32_t>(used);
}

// Hands out the next counter value that is non-zero and not in taken, and skips zero when the
// counter wraps: from 0xFFFF it returns 0xFFFF and the counter goes to 1.
uint16_t SmartKeyCard::Engine::newHandle(uint16_t& counter, const std::vector<uint16_t>& taken) {
    for (;;) {
        const uint16_t h = counter++;
        if (counter == 0) counter = 1;
        if (h != 0 && std::find(taken.begin(), taken.end(), h) == taken.end()) return h;
    }
}

// Consumes the challenge, so a second call in the same command fails with CONDITIONS. The caller
// then holds the only copy, which process no longer wipes.
Bytes SmartKeyCard::Engine::takeChallenge() {
    if (!usable) fail(sw::CONDITIONS);
    Bytes c = std::move(*usable);
    usable.reset();
    return c;
}

// A zero length returns an empty buffer without calling the random source.
Bytes SmartKeyCard::Engine::randomBytes(size_t n) {
    Bytes out(n);
    if (n != 0) random(out.data(), n);
    return out;
}

// Wipes and removes the session keys of this application and container, drops its agreements and
// closes the handle; the stored container stays.
void SmartKeyCard::Engine::dropContainer(OpenApp& app, uint16_t handle) {
    for (SessionKey& k : keys) {
        if (k.app == app.handle && k.con == handle) wipe(k.key);
    }
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [&](const SessionKey& k) { return k.app == app.handle && k.con == handle; }),
               keys.end());
    agreements.erase(std::remove_if(agreements.begin(), agreements.end(),
                                    [&](const Agreement& a) { return a.app == app.handle && a.con == handle; }),
                     agreements.end());
    app.containers.erase(std::remove_if(app.containers.begin(), app.containers.end(),
                                        [&](const OpenContainer& c) { return c.handle == handle; }),
                         app.containers.end());
}

// Containers are dropped before the application leaves open, because dropContainer works on the
// app reference that the erase below invalidates.
void SmartKeyCard::Engine::closeApp(uint16_t handle) {
    OpenApp& app = openApp(handle);
    while (!app.containers.empty()) dropContainer(app, app.containers.front().handle);
    open.erase(std::remove_if(open.begin(), open.end(), [&](const OpenApp& a) { return a.handle == handle; }),
               open.end());
}

// The limit counts keys across every application, and ids are kept unique across all keys, not per
// container. The returned reference lasts until keys changes.
SessionKey& SmartKeyCard::Engine::addSessionKey(uint16_t app, uint16_t con, uint32_t alg, Bytes key) {
    if (keys.size() >= config.maxSessionKeys) fail(sw::NO_SPACE);
    std::vector<uint16_t> taken;
    for (const SessionKey& k : keys) taken.push_back(k.id);
    SessionKey k;
    k.app = app;
    k.con = con;
    k.id = newHandle(nextKeyHandle, taken);
    k.alg = alg;
    k.key = std::move(key);
    keys.push_back(std::move(k));
    return keys.back();
}

// Prefers the encryption pair and falls back to the signing pair; with neither, fails with
// KEY_PAIR_NOT_FOUND.
const EccPair& SmartKeyCard::Engine::exchangeEcc(const ContainerRecord& c) const {
    if (c.eccEnc) return *c.eccEnc;
    if (c.eccSign) return *c.eccSign;
    fail(sw::KEY_PAIR_NOT_FOUND);
}

const RsaKey& SmartKeyCard::Engine::exchangeRsa(const ContainerRecord& c) const {
    if (c.rsaEnc) return *c.rsaEnc;
    if (c.rsaSign) return *c.rsaSign;
    fail(sw::KEY_PAIR_NOT_FOUND);
}

// The MAC of a command with secure messaging: SM4-CBC under the key, from
// the challenge padded with zeros, over the header (CLA with 0x04, INS, P1,
// P2, 00, Lc with the MAC) and the data without the MAC, padded with 0x80
// and zeros to whole blocks; the first four bytes of the last block.
bool SmartKeyCard::Engine::checkMac(const Command& c, const Bytes& key, const Bytes& challenge) const {
    // The data must hold at least the 4 MAC bytes, and the challenge at least the 8 bytes used for
    // the IV.
    if (c.data.size() < 4 || challenge.size() < 8) return false;
    const size_t body = c.data.size() - 4;
    Bytes block = {static_cast<uint8_t>(c.cla | 0x04), c.ins, c.p1, c.p2, 0x00};
    putBe16(block, static_cast<uint32_t>(c.data.size()));
    block.insert(block.end(), c.data.begin(), c.data.begin() + static_cast<long>(body));
    block.push_back(0x80);
    // The header takes 7 bytes, so header, body and the 0x80 byte take body + 8, rounded up to
    // whole 16-byte blocks: a body of 8 gives 16 bytes, a body of 9 gives 32.
    block.resize(16 * ((7 + body) / 16 + 1), 0x00);
    // The IV is the first 8 challenge bytes followed by 8 zero bytes.
    Bytes iv(challenge.begin(), challenge.begin() + 8);
    iv.resize(16, 0x00);
    std::optional<Bytes> last = sm4CbcMac(key, iv, block);
    if (!last) return false;
    // Only the first four bytes of the last CBC block are compared with the trailing four bytes of
    // the command data.
    return sameBytes(Bytes(last->begin(), last->begin() + 4), Bytes(c.data.end() - 4, c.data.end()));
}

// Reply data is the handle as two big-endian bytes.
Reply handleReply(uint16_t handle) {
    Bytes out;
    putBe16(out, handle);
    return {out};
}

// The PIN key is SHA-1 of the 16-byte PIN block, cut to its first 16 bytes; addApplication
// zero-pads the PIN into that block.
Bytes pinKeyOf(const Bytes& pinBlock) {
    Bytes digest = sha1(pinBlock);
    digest.resize(16);
    return digest;
}

// A name field ends at its first zero byte; a field with no zero gives the whole field.
std::string nameOf(const Bytes& field) {
    const auto end = std::find(field.begin(), field.end(), 0);
    return std::string(field.begin(), end);
}

// Each name ends with a zero byte, and a non-empty list ends with one more: {"A", "B"} gives A 00
// B 00 00. An empty list gives no bytes at all.
Bytes nameList(const std::vector<std::string>& names) {
    Bytes out;
    for (const std::string& n : names) {
        out.insert(out.end(), n.begin(), n.end());
        out.push_back(0);
    }
    if (!out.empty()) out.push_back(0);
    return out;
}

// The low byte must be one of five single-bit modes, else SESSION_KEY_ALG. Two families fail with
// NOT_SUPPORTED, and only 0x400 passes: 0x402 passes, and sm4ModeOf then gives Cbc.
void checkSymmetricAlg(uint32_t alg) {
    const uint32_t family = alg & ~0xFFu;
    const uint32_t mode = alg & 0xFFu;
    const bool knownMode = mode == 0x01 || mode == 0x02 || mode == 0x04 || mode == 0x08 || mode == 0x10;
    if (!knownMode) fail(sw::SESSION_KEY_ALG);
    if (family == 0x100 || family == 0x200) fail(sw::NOT_SUPPORTED);
    if (family != 0x400) fail(sw::SESSION_KEY_ALG);
}

// Mode 0x10 passes checkSymmetricAlg but has no case here, so it fails with WRONG_DATA.
Sm4Mode sm4ModeOf(uint32_t alg) {
    switch (alg & 0xFF) {
    case 0x01:
        return Sm4Mode::Ecb;
    case 0x02:
        return Sm4Mode::Cbc;
    case 0x04:
        return Sm4Mode::Cfb;
    case 0x08:
        return Sm4Mode::Ofb;
    default:
        fail(sw::WRONG_DATA);
    }
}

// Unknown codes give nothing, and the caller picks the status word.
std::optional<HashAlg> hashOfCode(uint8_t code) {
    switch (code) {
    case 1:
        return HashAlg::Sm3;
    case 2:
        return HashAlg::Sha1;
    case 3:
        return HashAlg::Sha256;
    default:
        return std::nullopt;
    }
}

// --- the public face ---------------------------------------------------------

SmartKeyCard::SmartKeyCard(CardConfig config) : m_engine(std::make_unique<Engine>(std::move(config))) {}
SmartKeyCard::~SmartKeyCard() = default;

Bytes SmartKeyCard::process(const Bytes& apdu) {
    std::chrono::milliseconds hold{0};
    return process(apdu, &hold);
}

// Each APDU is recorded before anyone answers it. The responder is asked first, then the finger
// sensor, then the engine, and only the engine's path adds to log(). hold stays zero unless the
// sensor answers.
Bytes SmartKeyCard::process(const Bytes& apdu, std::chrono::milliseconds* hold) {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    *hold = std::chrono::milliseconds{0};
    m_engine->apdus.push_back(apdu);
    if (m_engine->responder) {
        if (std::optional<Bytes> answer = m_engine->responder(apdu)) return *answer;
    }
    if (m_engine->fingerSensor) {
        if (std::optional<Bytes> answer = m_engine->fingerSensor->process(apdu)) {
            *hold = m_engine->fingerSensor->lastHold();
            return *answer;
        }
    }
    return m_engine->process(apdu);
}

void SmartKeyCard::attachFingerSensor(std::shared_ptr<FingerSensor> sensor) {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    m_engine->fingerSensor = std::move(sensor);
}

void SmartKeyCard::setResponder(Responder responder) {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    m_engine->responder = std::move(responder);
}

void SmartKeyCard::reset() {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    m_engine->powerCycle();
}

void SmartKeyCard::setRandom(RandomSource random) {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    m_engine->random = std::move(random);
}

// Builds the application without device authentication and without the maxApplications limit. Each
// PIN is zero-padded into a 16-byte block and stored only as its PIN key.
bool SmartKeyCard::addApplication(const AppSetup& s) {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    Engine& e = *m_engine;
    if (s.name.empty() || s.name.size() > 32 || e.findApp(s.name) != nullptr || s.adminPin.size() > 16 ||
        s.userPin.size() > 16 || s.adminRetries < 1 || s.adminRetries > 15 || s.userRetries < 1 ||
        s.userRetries > 15) {
        return false;
    }
    AppRecord a;
    a.name = s.name;
    Bytes block(16, 0);
    std::copy(s.adminPin.begin(), s.adminPin.end(), block.begin());
    // Both retry counters start at the given count, and the PIN is marked as never changed.
    a.admin = PinRecord{pinKeyOf(block), static_cast<uint8_t>(s.adminRetries), static_cast<uint8_t>(s.adminRetries),
                        true};
    block.assign(16, 0);
    std::copy(s.userPin.begin(), s.userPin.end(), block.begin());
    a.user = PinRecord{pinKeyOf(block), static_cast<uint8_t>(s.userRetries), static_cast<uint8_t>(s.userRetries),
                       true};
    a.createFileRights = s.createFileRights;
    a.tail.assign(4, 0);
    e.apps.push_back(std::move(a));
    return true;
}

void SmartKeyCard::setDevAuthKey(const Bytes& key) {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    m_engine->devAuthKey = key;
}

std::string SmartKeyCard::label() const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    return m_engine->label;
}

Bytes SmartKeyCard::devAuthKey() const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    return m_engine->devAuthKey;
}

bool SmartKeyCard::deviceAuthenticated() const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    return m_engine->devAuthenticated;
}

std::optional<Bytes> SmartKeyCard::challenge() const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    return m_engine->challenge;
}

// Total configured space minus the file and certificate bytes that usedSpace counts.
uint32_t SmartKeyCard::freeSpace() const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    return m_engine->config.totalSpace - m_engine->usedSpace();
}

std::vector<std::string> SmartKeyCard::applications() const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    std::vector<std::string> out;
    for (const AppRecord& a : m_engine->apps) out.push_back(a.name);
    return out;
}

std::optional<uint16_t> SmartKeyCard::openHandle(const std::string& app) const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    for (const OpenApp& a : m_engine->open) {
        if (a.name == app) return a.handle;
    }
    return std::nullopt;
}

// verified comes from the open application of that name; a closed application reports false.
std::optional<PinStatus> SmartKeyCard::pinStatus(const std::string& app, PinType type) const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    AppRecord* a = m_engine->findApp(app);
    if (a == nullptr) return std::nullopt;
    const PinRecord& pin = type == PinType::Admin ? a->admin : a->user;
    PinStatus s{pin.maxRetries, pin.remaining, false, pin.isDefault};
    for (const OpenApp& o : m_engine->open) {
        if (o.name == app) s.verified = type == PinType::Admin ? o.adminVerified : o.userVerified;
    }
    return s;
}

std::vector<std::string> SmartKeyCard::files(const std::string& app) const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    std::vector<std::string> out;
    if (AppRecord* a = m_engine->findApp(app)) {
        for (const FileRecord& f : a->files) out.push_back(f.name);
    }
    return out;
}

std::optional<Bytes> SmartKeyCard::fileContents(const std::string& app, const std::string& file) const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    if (AppRecord* a = m_engine->findApp(app)) {
        for (const FileRecord& f : a->files) {
            if (f.name == file) return f.contents;
        }
    }
    return std::nullopt;
}

std::vector<std::string> SmartKeyCard::containers(const std::string& app) const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    std::vector<std::string> out;
    if (AppRecord* a = m_engine->findApp(app)) {
        for (const ContainerRecord& c : a->containers) out.push_back(c.name);
    }
    return out;
}

// open is true when any open application of this name has a container of this name open.
std::optional<ContainerView> SmartKeyCard::container(const std::string& app, const std::string& name) const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    AppRecord* a = m_engine->findApp(app);
    if (a == nullptr) return std::nullopt;
    for (const ContainerRecord& c : a->containers) {
        if (c.name != name) continue;
        ContainerView v;
        if (c.eccSign) v.eccSignPublic = c.eccSign->pub;
        if (c.eccEnc) v.eccEncPublic = c.eccEnc->pub;
        if (c.rsaSign) v.rsaSignPublic = c.rsaSign->publicBlock();
        if (c.rsaEnc) v.rsaEncPublic = c.rsaEnc->publicBlock();
        v.signCertificate = c.signCert;
        v.encCertificate = c.encCert;
        for (const OpenApp& o : m_engine->open) {
            if (o.name != app) continue;
            for (const OpenContainer& oc : o.containers) v.open = v.open || oc.name == name;
        }
        return v;
    }
    return std::nullopt;
}

size_t SmartKeyCard::sessionKeyCount() const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    return m_engine->keys.size();
}

std::optional<Bytes> SmartKeyCard::sessionKey(uint16_t app, uint16_t con, uint16_t key) const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    for (const SessionKey& k : m_engine->keys) {
        if (k.app == app && k.con == con && k.id == key) return k.key;
    }
    return std::nullopt;
}

std::vector<CommandRecord> SmartKeyCard::log() const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    return m_engine->log;
}

std::vector<Bytes> SmartKeyCard::apdus() const {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    return m_engine->apdus;
}

void SmartKeyCard::clearLog() {
    std::lock_guard<std::mutex> lock(m_engine->mutex);
    m_engine->log.clear();
    m_engine->apdus.clear();
}

}  // namespace skemu
