#pragma once
// Inside the emulated smart key: what it stores, what it holds while
// powered, and one handler per command. The handlers throw StatusError to
// end a command with a status word; the dispatcher catches it.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Apdu.h"
#include "FingerSensor.h"
#include "Rsa.h"
#include "SkCrypto.h"
#include "Sm2.h"
#include "SmartKeyCard.h"

namespace skemu {

struct Reply {
    Bytes data;
    uint16_t sw = sw::OK;
};

// What the card stores.
struct PinRecord {
    Bytes key;  // the first 16 bytes of SHA-1 over the 16-byte PIN block
    uint8_t maxRetries = 0;
    uint8_t remaining = 0;
    bool isDefault = true;
};

struct FileRecord {
    std::string name;
    Bytes contents;  // its size is the file's size
    uint32_t readRights = 0;
    uint32_t writeRights = 0;
};

struct EccPair {
    Bytes d;
    Bytes pub;
};

struct ContainerRecord {
    std::string name;
    std::optional<EccPair> eccSign, eccEnc;
    std::optional<RsaKey> rsaSign, rsaEnc;
    std::optional<Bytes> signCert, encCert;
};

struct AppRecord {
    std::string name;
    PinRecord admin, user;
    uint32_t createFileRights = 0;
    Bytes tail;  // the record's last four bytes, kept as given
    std::vector<FileRecord> files;
    std::vector<ContainerRecord> containers;
};

// What the card holds while powered.
struct OpenContainer {
    uint16_t handle = 0;
    std::string name;
};

struct OpenApp {
    uint16_t handle = 0;
    std::string name;
    bool adminVerified = false;
    bool userVerified = false;
    std::vector<OpenContainer> containers;
};

struct MacContext {
    Bytes iv;
    bool padding = false;
    Bytes data;
};

struct SessionKey {
    uint16_t app = 0, con = 0, id = 0;
    uint32_t alg = 0;
    Bytes key;
    std::optional<Sm4Stream> encrypt, decrypt;
    std::optional<MacContext> mac;
};

// An open container named by the application and container handles at the
// head of a command's data.
struct ContainerRef {
    OpenApp& app;
    uint16_t con;
    ContainerRecord& record;
};

struct Agreement {
    uint32_t handle = 0;
    uint16_t app = 0, con = 0;
    uint32_t alg = 0;
    Bytes id;
    Bytes r, tmpPub;
};

class SmartKeyCard::Engine {
public:
    explicit Engine(CardConfig config);
    ~Engine();

    mutable std::mutex mutex;
    CardConfig config;
    RandomSource random;
    std::string label;
    Bytes devAuthKey;
    Bytes clearGuard;
    std::vector<AppRecord> apps;
    std::vector<CommandRecord> log;
    std::vector<Bytes> apdus;
    SmartKeyCard::Responder responder;
    std::shared_ptr<FingerSensor> fingerSensor;

    // Volatile.
    bool devAuthenticated = false;
    std::optional<Bytes> challenge;  // for the next command only
    std::optional<Bytes> usable;     // the challenge the running command may spend
    std::vector<OpenApp> open;
    std::vector<SessionKey> keys;
    std::optional<Digest> hash;
    std::vector<Agreement> agreements;
    uint16_t nextAppHandle = 1;
    uint16_t nextContainerHandle = 1;
    uint16_t nextKeyHandle = 1;
    uint32_t nextAgreement = 1;

    Bytes process(const Bytes& apdu);
    void powerCycle();
    // The curve of the card's SM2 operations.
    const Sm2Curve& curve() const;

    // Lookups; each fails the command with its status word.
    AppRecord* findApp(const std::string& name);
    AppRecord& appOf(const OpenApp& app);
    OpenApp& openApp(uint16_t handle);
    ContainerRecord& containerOf(OpenApp& app, uint16_t handle);
    ContainerRef readContainer(Reader& r);
    SessionKey& sessionKey(uint16_t app, uint16_t con, uint16_t id);
    void needUser(const OpenApp& app) const;
    bool rightsMet(const OpenApp& app, uint32_t rights) const;
    uint32_t usedSpace() const;
    uint16_t newHandle(uint16_t& counter, const std::vector<uint16_t>& taken);
    Bytes takeChallenge();
    Bytes randomBytes(size_t n);
    void dropContainer(OpenApp& app, uint16_t handle);
    void closeApp(uint16_t handle);
    SessionKey& addSessionKey(uint16_t app, uint16_t con, uint32_t alg, Bytes key);
    // The pair a container exchanges keys with: its encryption pair, or its
    // signing pair while it has no encryption pair.
    const EccPair& exchangeEcc(const ContainerRecord& c) const;
    const RsaKey& exchangeRsa(const ContainerRecord& c) const;
    bool checkMac(const Command& c, const Bytes& key, const Bytes& challenge) const;

    // Handlers, by the command they answer.
    Reply setLabel(const Command& c);
    Reply getDevInfo(const Command& c);
    Reply devAuth(const Command& c);
    Reply changeDevAuthKey(const Command& c);
    Reply genRandom(const Command& c);
    Reply clearCos(const Command& c);
    Reply getPinInfo(const Command& c);
    Reply verifyPin(const Command& c);
    Reply changePin(const Command& c);
    Reply unlockPin(const Command& c);
    Reply clearSecureState(const Command& c);
    Reply createApplication(const Command& c);
    Reply enumApplication(const Command& c);
    Reply deleteApplication(const Command& c);
    Reply openApplication(const Command& c);
    Reply closeApplication(const Command& c);
    Reply createFile(const Command& c);
    Reply deleteFile(const Command& c);
    Reply enumFiles(const Command& c);
    Reply getFileInfo(const Command& c);
    Reply readFile(const Command& c);
    Reply writeFile(const Command& c);
    Reply createContainer(const Command& c);
    Reply openContainer(const Command& c);
    Reply closeContainer(const Command& c);
    Reply enumContainer(const Command& c);
    Reply deleteContainer(const Command& c);
    Reply getContainerInfo(const Command& c);
    Reply importCertificate(const Command& c);
    Reply exportCertificate(const Command& c);
    Reply genEccKeyPair(const Command& c);
    Reply importEccKeyPair(const Command& c);
    Reply eccSignData(const Command& c);
    Reply eccVerify(const Command& c);
    Reply eccExportSessionKey(const Command& c);
    Reply eccExportSessionKeyEx(const Command& c);
    Reply extEccEncrypt(const Command& c);
    Reply extEccDecrypt(const Command& c);
    Reply extEccSign(const Command& c);
    Reply agreementData(const Command& c);
    Reply agreementDataAndKey(const Command& c);
    Reply agreementKey(const Command& c);
    Reply exportPublicKey(const Command& c);
    Reply importSessionKey(const Command& c);
    Reply importSymmKey(const Command& c);
    Reply setSymmKey(const Command& c);
    Reply cipherInit(const Command& c);
    Reply cipherStep(const Command& c);
    Reply digestInit(const Command& c);
    Reply digestStep(const Command& c);
    Reply macInit(const Command& c);
    Reply macStep(const Command& c);
    Reply destroySessionKey(const Command& c);
    Reply genExtRsaKey(const Command& c);
    Reply genRsaKeyPair(const Command& c);
    Reply importRsaKeyPair(const Command& c);
    Reply rsaSignData(const Command& c);
    Reply rsaVerify(const Command& c);
    Reply rsaExportSessionKey(const Command& c);
    Reply rsaExportSessionKeyEx(const Command& c);
    Reply extRsaPublic(const Command& c);
    Reply extRsaPrivate(const Command& c);
};

// Helpers the handler files share.
Bytes pinKeyOf(const Bytes& pinBlock);
// A name from a field: the bytes before the first zero.
std::string nameOf(const Bytes& field);
// Names, each closed by a zero byte, and one more zero after the last; no
// bytes at all for an empty list.
Bytes nameList(const std::vector<std::string>& names);
// The session-key algorithm: SM4 in a cipher mode or the MAC mode passes;
// SM1 and SSF33 are not supported; anything else is no session-key algorithm.
void checkSymmetricAlg(uint32_t alg);
Sm4Mode sm4ModeOf(uint32_t alg);
// A reply of one 16-bit handle.
Reply handleReply(uint16_t handle);
// An ECC cipher field (X || Y, hash, 32-bit length, cipher text) read off
// the data.
Sm2Cipher readEccCipher(Reader& r);
// bits || X || Y || hash || length || cipher text, as the card answers.
Bytes eccCipherReply(const Sm2Cipher& c);
std::optional<HashAlg> hashOfCode(uint8_t code);

}  // namespace skemu
