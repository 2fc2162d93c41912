#pragma once
// The emulated smart key: the card behind every channel of the smart-key
// command set. It takes one command APDU at a time and answers reply data
// and a status word, keeping what a GM/T 0016 key keeps: its device
// information and label, the device authentication key, applications with
// their administrator and user PINs (kept as PIN keys, with retry counters),
// files with sizes and access rights, containers with SM2 and RSA key pairs
// and certificates, session keys with their cipher and MAC contexts, one
// hash context and the pending SM2 key agreements.
//
// Written from the key's side of the command set, apart from the host's
// codecs; its crypto runs on OpenSSL directly.
//
//     auto card = std::make_shared<skemu::SmartKeyCard>();
//     card->addApplication({"APP", "12345678", 10, "1111", 6});
//     Bytes reply = card->process(apdu);          // data || SW1 SW2
//     card->pinStatus("APP", skemu::PinType::User)->remaining;
//
// Every member is safe from any thread; commands run one at a time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Apdu.h"
#include "SkBytes.h"
#include "SkCrypto.h"

namespace skemu {

class Sm2Curve;
class FingerSensor;

struct CardConfig {
    std::string manufacturer = "Veltrane";
    std::string issuer = "Veltrane";
    std::string label = "VT209 Smart Key";
    std::string serialNumber = "VT209SK000000001";
    uint8_t hardwareVersion[2] = {1, 0};
    uint8_t firmwareVersion[2] = {1, 0};
    // Bytes for files and certificates.
    uint32_t totalSpace = 64 * 1024;
    size_t maxApplications = 8;
    size_t maxOpenApplications = 4;
    size_t maxFiles = 32;       // per application
    size_t maxContainers = 8;   // per application
    size_t maxSessionKeys = 32;
    // Empty: the values of the shared settings (SKFSecrets).
    Bytes devAuthKey;
    Bytes clearCosGuardBlock;
    // The curve of every SM2 operation; none: the recommended curve. Another
    // one (the example curve of the standard's worked examples) lets a
    // test replay the published values through the commands.
    std::shared_ptr<const Sm2Curve> sm2Curve;
};

enum class PinType : uint8_t { Admin = 0, User = 1 };

// Rights of files and of file creation (GM/T 0016 account flags).
namespace rights {
constexpr uint32_t NEVER = 0x00;
constexpr uint32_t ADMIN = 0x01;
constexpr uint32_t USER = 0x10;
constexpr uint32_t ANYONE = 0xFF;
}  // namespace rights

// An application put on the card before the test starts, as createApplication
// would make it (without the device authentication it needs).
struct AppSetup {
    std::string name;
    std::string adminPin;
    uint32_t adminRetries = 10;
    std::string userPin;
    uint32_t userRetries = 10;
    uint32_t createFileRights = rights::ANYONE;
};

struct PinStatus {
    uint8_t maxRetries = 0;
    uint8_t remaining = 0;
    bool verified = false;   // in the open application's security state
    bool isDefault = true;   // never changed since the application was made
};

struct ContainerView {
    std::optional<Bytes> eccSignPublic;  // X || Y
    std::optional<Bytes> eccEncPublic;
    std::optional<Bytes> rsaSignPublic;  // n || e
    std::optional<Bytes> rsaEncPublic;
    std::optional<Bytes> signCertificate;
    std::optional<Bytes> encCertificate;
    bool open = false;
};

// One command as the card read it, and the status word it answered.
struct CommandRecord {
    Command command;
    uint16_t sw = 0;
};

class SmartKeyCard {
public:
    explicit SmartKeyCard(CardConfig config = {});
    ~SmartKeyCard();
    SmartKeyCard(const SmartKeyCard&) = delete;
    SmartKeyCard& operator=(const SmartKeyCard&) = delete;

    // Runs one command APDU; the reply data followed by SW1 SW2.
    Bytes process(const Bytes& apdu);
    // The same; *hold receives how long the key holds this answer back
    // before it sends it (zero: at once).
    Bytes process(const Bytes& apdu, std::chrono::milliseconds* hold);

    // Power cycle: every open application and container, security state,
    // session key, context, agreement and the challenge are gone; what the
    // card stores stays.
    void reset();
    // Where challenges, keys and signatures take their randomness.
    void setRandom(RandomSource random);
    // Answers chosen by the test: a responder sees every APDU as it arrived
    // and either returns the reply (data || SW1 SW2) the card gives instead
    // of running the command, or nothing to let the card run it. Replies
    // the card could not give (short, long, odd status words) test a host's
    // reply checks. apdus() lists every APDU either way, log() only the
    // commands the card ran; an empty function removes the responder.
    using Responder = std::function<std::optional<Bytes>(const Bytes& apdu)>;
    void setResponder(Responder responder);
    // The key's fingerprint sensor: it answers the fingerprint commands, and
    // the clear of the user COS wipes its fingers. None: the key has no
    // sensor and those commands are unknown.
    void attachFingerSensor(std::shared_ptr<FingerSensor> sensor);

    // Setup without commands. addApplication fails (false) for a name that
    // exists, retry counts outside 1..15 or a PIN over 16 bytes.
    bool addApplication(const AppSetup& setup);
    void setDevAuthKey(const Bytes& key);

    // Inspection.
    std::string label() const;
    Bytes devAuthKey() const;
    bool deviceAuthenticated() const;
    std::optional<Bytes> challenge() const;
    uint32_t freeSpace() const;
    std::vector<std::string> applications() const;
    std::optional<uint16_t> openHandle(const std::string& app) const;
    std::optional<PinStatus> pinStatus(const std::string& app, PinType type) const;
    std::vector<std::string> files(const std::string& app) const;
    std::optional<Bytes> fileContents(const std::string& app, const std::string& file) const;
    std::vector<std::string> containers(const std::string& app) const;
    std::optional<ContainerView> container(const std::string& app, const std::string& name) const;
    size_t sessionKeyCount() const;
    // The bytes of a session key, by its handles.
    std::optional<Bytes> sessionKey(uint16_t app, uint16_t con, uint16_t key) const;
    std::vector<CommandRecord> log() const;
    // Every APDU as it arrived, byte for byte, in order (cleared with the log).
    std::vector<Bytes> apdus() const;
    void clearLog();

    class Engine;

private:
    std::unique_ptr<Engine> m_engine;
};

}  // namespace skemu
