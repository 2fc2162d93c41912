#pragma once
// An emulated USB WBF match-on-chip data module (COS types 194, 198, 202 and
// 225), a serial fingerprint module (FpSerialFamilies.h) or a match-on-chip
// module on HID reports (FpHidFamilies.h), from the
// module's side of the wire: it takes the bytes the host
// writes and answers with the bytes the module would send, in its normal
// firmware, in its loader and in the sensor's ROM boot loader. It knows no
// bus: whoever serves it (the emulated USB bus, a DeviceIo test device type,
// a test) passes transfers in and carries its answers out.
//
// Every member function may be called from any thread.
#include "FingerEvents.h"
#include "FpEmuWire.h"
#include "FpModuleConfig.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fpemu {

struct HostMatchSensor;

using Bytes = std::vector<uint8_t>;

// The secure connection's state on a secure module (FpSdcp.h).
struct SdcpSession;

// Faults a test can plant in the module's answers.
enum class FaultKind : uint8_t {
    Silence,     // the command is lost: no answer at all
    IoError,     // the command is carried out, the host's read of the answer fails with an I/O error
    Stall,       // the command is carried out, the host's read of the answer stalls
    BadCrc,      // the answer's CRC is wrong
    LostReply,   // the command is carried out, its answer never reaches the host
    Busy,        // the module answers "busy" (0xFF) without carrying the command out
    StaleReply,  // the answer is sent twice: the copy waits in the pipe for the next read
    PlainReply,  // an enciphered command gets its answer in clear
    Unplug,      // the module drops off the bus on receiving the command
    LoaderState, // the module answers "state invalid" (0xFA), as its loader does, without
                 // carrying the command out
};

const char* faultKindName(FaultKind kind);

struct FaultSpec {
    FaultKind kind = FaultKind::Silence;
    int times = 1;           // how many commands it hits
    int command = -1;        // only commands with this code (command byte, loader INS,
                             // boot-loader packet type); -1: any command
    int skip = 0;            // matching commands let through before it strikes
    int returnAfterMs = -1;  // Unplug: back on the bus after this long; negative: stays away
};

// A failure of the host's next read instead of an answer.
enum class ReadFault : uint8_t { None, IoError, Stall };

// The module leaves the bus and, after delayMs, comes back in the given
// mode. A negative delay: it stays away.
struct Reenumeration {
    ModuleMode mode = ModuleMode::Normal;
    int delayMs = 0;
};

// What the module does in answer to one transfer of the host.
struct DeviceResponse {
    std::vector<Bytes> transfers;                // bulk IN transfers, in order
    int delayMs = 0;                             // wait before sending them
    ReadFault readFault = ReadFault::None;       // instead of the transfers
    std::optional<Reenumeration> reenumerate;    // once the transfers are out
};

// One command as the module understood it.
struct CommandRecord {
    ModuleMode mode = ModuleMode::Normal;
    int code = -1;              // command byte, loader INS or boot-loader packet type; -1 unreadable
    Bytes payload;              // deciphered command data (module commands: without the code byte);
                                // left empty for the key commands 0xB0 and 0xB5
    bool enciphered = false;
    int answer = -1;            // status byte, status word, or boot-loader reply word; -1 none sent
    std::optional<FaultKind> fault;
};

enum class CaptureState : uint8_t { Idle, Enrolling, Verifying, Finished };

class FpModule {
public:
    // Throws std::invalid_argument for a COS type of no emulated family.
    explicit FpModule(FpModuleConfig config = {});
    ~FpModule();
    FpModule(const FpModule&) = delete;
    FpModule& operator=(const FpModule&) = delete;

    // One transfer the host wrote to the bulk OUT endpoint.
    DeviceResponse onHostData(const uint8_t* data, size_t n);
    DeviceResponse onHostData(const Bytes& data) { return onHostData(data.data(), data.size()); }
    // The host reset the device, or it left the bus: the link session and
    // any capture end, half-received frames are dropped.
    void onBusReset();
    // The module drops off the bus now (a test pulling the plug).
    Reenumeration unplug(int returnAfterMs);

    ModuleMode mode() const;
    // How the module shows itself in its current mode.
    struct BusIdentity {
        int cosType;         // the COS type it answers to
        int32_t deviceType;  // the DeviceIo device type it enumerates as
        uint16_t vendorId;
        uint16_t productId;
    };
    BusIdentity busIdentity() const;
    int cosType() const { return busIdentity().cosType; }
    int32_t deviceType() const { return busIdentity().deviceType; }
    uint16_t usbVendorId() const { return busIdentity().vendorId; }
    uint16_t usbProductId() const { return busIdentity().productId; }
    bool hasInterruptEndpoint() const;  // the host waits on it before each read
    const FpModuleConfig& config() const { return config_; }
    const ModuleFamily& family() const { return family_; }

    // The sensor.
    void presentFinger(const FingerEvent& event);
    void presentFingers(const std::vector<FingerEvent>& events);
    void clearFingerEvents();
    size_t pendingFingerEvents() const;
    // Waits until every presented event has been taken by a capture.
    bool waitFingerEventsTaken(std::chrono::milliseconds timeout) const;

    // Holding an answer: the next command with this code (module commands
    // only) is carried out, but its answer waits until releaseAnswer(), so a
    // test can act while the host waits for it. The wait ends by itself after
    // kAnswerHoldLimit, well within the host's read time-out.
    static constexpr std::chrono::milliseconds kAnswerHoldLimit{1500};
    void holdAnswer(int code);
    bool waitAnswerHeld(std::chrono::milliseconds timeout) const;
    void releaseAnswer();

    // How long the module stays away when it restarts into another mode;
    // starts as the configuration's reenumerateDelayMs.
    void setReenumerateDelay(int ms);

    // Faults.
    void armFault(const FaultSpec& fault);
    void clearFaults();
    size_t armedFaults() const;

    // The module's store and state, for tests to set up and inspect.
    std::map<uint16_t, SlotTemplate> templates() const;
    void setTemplate(uint16_t slot, const SlotTemplate& t);
    void eraseTemplate(uint16_t slot);
    std::array<uint8_t, 64> identityRow(uint16_t slot) const;
    void setIdentityRow(uint16_t slot, const std::array<uint8_t, 64>& row);
    void setIdentityTablePresent(bool present);
    void setSensorImage(int type, Bytes image);
    CaptureState captureState() const;
    bool linkKeyInForce() const;
    std::array<uint8_t, 16> linkIv() const;
    std::array<uint8_t, 32> chipId() const;
    std::string versionText() const;
    Bytes firmwareImage() const;  // the image the last loader write left
    size_t calibrations() const;
    // Match-on-host modules: the three sensor parameters (0x47), and whether
    // a capture is armed (0x20 until 0xF2).
    std::array<uint8_t, 3> sensorParams() const;
    bool hostCaptureArmed() const;
    // On a serial line: the speed code the host set last (4, 115200 baud, at
    // start) and how often it calibrated the line.
    int lineSpeedCode() const;
    size_t linkCalibrations() const;
    // Milliseconds the module's answers have waited on purpose so far (its
    // reply delay, the pause of a state poll that finds nothing new): the
    // emulation's own pacing, which a measurement of the host sets apart.
    uint64_t pacedMs() const;
    std::vector<CommandRecord> commands() const;
    void clearCommands();

private:
    // The module's verdict on one command.
    struct Answer {
        Answer(uint8_t st = 0, Bytes d = {}, int delay = 0) : status(st), data(std::move(d)), delayMs(delay) {}
        uint8_t status;
        Bytes data;
        int delayMs;
        bool silent = false;  // nothing goes back
        std::optional<Reenumeration> reenumerate;
    };
    struct LoaderAnswer {
        uint16_t sw = 0x9000;
        Bytes data;
        std::optional<Reenumeration> reenumerate;
    };
    using CommandHandler = Answer (FpModule::*)(const Bytes& payload);
    struct CommandSpec {
        uint8_t code;
        uint16_t minPayload;
        uint16_t maxPayload;
        CommandHandler handler;
    };
    static const CommandSpec* findCommand(uint8_t code);

    struct QueuedFinger {
        FingerEvent event;
        std::chrono::steady_clock::time_point queuedAt;
    };
    struct Capture {
        CaptureState state = CaptureState::Idle;
        bool everStarted = false;
        bool fingerDown = false;
        uint8_t resultStatus = 0;
        Bytes resultData;
        // enrolment
        uint16_t slot = 0;
        int pressesNeeded = 0;
        int accepted = 0;
        int finger = -1;
        // verification
        std::vector<uint16_t> candidates;
    };
    struct ArmedFault {
        FaultSpec spec;
        int skipLeft;
        int timesLeft;
    };

    // Framing and dispatch (FpModule.cpp).
    void handleFrame(const Bytes& body, DeviceResponse& out);
    void handlePacket(const Bytes& body, DeviceResponse& out);
    void handleApduFrame(const Bytes& body, DeviceResponse& out);
    void handleBootPacket(const Bytes& packet, DeviceResponse& out);
    std::optional<FaultKind> takeFault(int code);
    // Silence and Unplug take the command without an answer.
    bool swallow(const std::optional<FaultKind>& fault, int code, const Bytes& payload, bool enciphered,
                 DeviceResponse& out);
    // Answers in a module packet; enciphered under key when one is given.
    void sendPacket(DeviceResponse& out, uint8_t status, const Bytes& data, const Bytes* key,
                    const std::optional<FaultKind>& fault);
    void applyReadFault(DeviceResponse& out, const std::optional<FaultKind>& fault);
    void record(int code, Bytes payload, bool enciphered, int answer, std::optional<FaultKind> fault);
    Reenumeration reenumerate(ModuleMode mode, int delayMs);
    void endSession();

    // Module commands (FpModuleCommands.cpp).
    Answer runCommand(uint8_t code, const Bytes& payload);
    Answer cmdDeleteRange(const Bytes& p);
    Answer cmdDeleteAll(const Bytes& p);
    Answer cmdBiosIndexTable(const Bytes& p);
    Answer cmdIndexTable(const Bytes& p);
    Answer cmdEnroll(const Bytes& p);
    Answer cmdVerifyRange(const Bytes& p);
    Answer cmdVerifyList(const Bytes& p);
    Answer cmdCalibrate(const Bytes& p);
    Answer cmdImage0(const Bytes& p);
    Answer cmdImage1(const Bytes& p);
    Answer cmdImage2(const Bytes& p);
    Answer cmdSystemParameters(const Bytes& p);
    Answer cmdWriteIdentityRows(const Bytes& p);
    Answer cmdReadIdentityRows(const Bytes& p);
    Answer cmdProductInformation(const Bytes& p);
    Answer cmdVersionText(const Bytes& p);
    Answer cmdImportKeyMaterial(const Bytes& p);
    Answer cmdOpenLinkSession(const Bytes& p);
    Answer cmdFormatStore(const Bytes& p);
    Answer cmdSign(const Bytes& p);
    Answer cmdSetSessionKey(const Bytes& p);
    Answer cmdPressCount(const Bytes& p);
    Answer cmdChipId(const Bytes& p);
    Answer cmdToLoader(const Bytes& p);
    Answer cmdEraseFirmware(const Bytes& p);
    Answer cmdPollState(const Bytes& p);
    Answer cmdAbort(const Bytes& p);
    Answer image(int type);
    Answer startVerification(std::vector<uint16_t> candidates);
    void startCapture(CaptureState state);
    void finishCapture(uint8_t status, Bytes data = {});
    std::optional<FingerEvent> takeReadyFinger();
    bool slotInStore(uint32_t slot) const;
    size_t slotEnd() const;  // one past the highest slot of the store
    Bytes bitmap(bool biosOnly) const;
    bool acceptsToLoaderGuard(const Bytes& guard) const;

    // The serial line's commands (FpModuleSerialCommands.cpp): nothing for a
    // module on USB or a command the line leaves to the firmware.
    std::optional<Answer> runSerialCommand(uint8_t code, const Bytes& payload);
    Answer cmdLineSpeed(const Bytes& p);
    Answer cmdWriteSerial(const Bytes& p);
    Answer cmdImageStart(const Bytes& p);
    Answer cmdImageChunk(const Bytes& p);
    Answer cmdStartCapture(const Bytes& p);
    Answer cmdFetchImage(const Bytes& p);
    Answer cmdCaptureFrame(const Bytes& p);
    // The raw image of a finger event at the sensor's size.
    Bytes rawImage(const FingerEvent& event) const;

    // On HID reports (FpModuleHidCommands.cpp): the 32-byte index table;
    // nothing for other modules and commands.
    std::optional<Answer> runHidCommand(uint8_t code, const Bytes& payload);
    // Self-tests, validity check and the partner's store (FpModuleAuxCommands.cpp).
    std::optional<Answer> runAuxCommand(uint8_t code, const Bytes& payload);
    std::optional<Answer> runPartnerCommand(uint8_t code, const Bytes& payload);

    // The secure device connection (FpModuleSecureCommands.cpp): nothing for
    // a module without it, or a command it leaves to the firmware.
    std::optional<Answer> runSecureCommand(uint8_t code, const Bytes& payload);
    Answer cmdSecureConnect(const Bytes& p);
    Answer cmdSecureReconnect(const Bytes& p);
    Answer cmdSecureEnrollBegin(const Bytes& p);
    Answer cmdSecureEnrollCommit(const Bytes& p);
    Answer cmdSecureIdentify(const Bytes& p);
    Answer cmdSecureList(const Bytes& p);

    // On the USB WBF match-on-host modules (FpModuleHostMatchCommands.cpp):
    // captures armed by 0x20 until 0xF2, images (0x21), frames (0x22) and
    // the sensor parameters (0x46, 0x47).
    std::optional<Answer> runHostMatchCommand(uint8_t code, const Bytes& payload);
    Bytes hostMatchImage(const FingerEvent& event, const HostMatchSensor& sensor);

    // Loaders (FpModuleLoader.cpp).
    LoaderAnswer runApdu(const wire::Apdu& apdu);
    void runBootPacket(const Bytes& packet, Bytes& reply, std::optional<Reenumeration>& reenum);
    bool imageAcceptable(const Bytes& image) const;
    void installFirmware(Bytes image);

    static const ModuleFamily& familyOf(int cosType);

    const FpModuleConfig config_;
    int reenumerateDelayMs_;
    const ModuleFamily& family_;
    mutable std::mutex m_;
    mutable std::condition_variable fingersTaken_;
    mutable std::condition_variable answerHold_;
    int holdCode_ = -1;          // the command whose answer is to be held
    bool holdDue_ = false;       // that command has just been carried out
    uint64_t pacedMs_ = 0;
    bool answerHeld_ = false;    // its answer is waiting for releaseAnswer()

    ModuleMode mode_;
    wire::FrameAssembler assembler_;
    std::string versionText_;
    std::array<uint8_t, 32> serial_{};
    std::array<uint8_t, 32> chipId_{};
    std::array<uint8_t, 16> linkIv_{};
    Bytes linkKey_;             // empty: no session key in force
    Bytes importedKeyMaterial_;
    std::map<uint16_t, SlotTemplate> templates_;
    bool identityTable_;
    Bytes identityRows_;
    std::map<int, Bytes> sensorImages_;
    int lastFinger_ = 0;
    size_t calibrations_ = 0;
    Capture capture_;
    std::deque<QueuedFinger> fingers_;
    std::chrono::steady_clock::time_point lastFingerTakenAt_{};
    std::vector<ArmedFault> faults_;
    int unplugReturnMs_ = -1;
    std::vector<CommandRecord> commands_;

    // Serial line.
    int lineSpeedCode_ = 4;
    size_t linkCalibrations_ = 0;
    enum class ImageCapture : uint8_t { Idle, Waiting, Ready };
    ImageCapture imageCapture_ = ImageCapture::Idle;
    Bytes chunkedImage_;
    bool hostCapture_ = false;

    // USB WBF match-on-host.
    bool hostMatchArmed_ = false;
    std::array<uint8_t, 3> sensorParams_{};
    std::map<int, int> imagesServed_;  // images served per finger so far

    // Loader and boot loader.
    enum class LoaderStage : uint8_t { Idle, Receiving, Ended };
    LoaderStage loaderStage_ = LoaderStage::Idle;
    Bytes incomingImage_;
    bool bootOpened_ = false;
    bool bootRegionSet_ = false;
    uint32_t bootNextAddress_ = 0;
    Bytes firmwareImage_;

    // Partner store.
    Bytes partnerSelfData_;
    std::map<uint8_t, Bytes> partnerTemplates_;
    std::map<uint8_t, Bytes> partnerHashes_;
    std::map<uint8_t, Bytes> partnerNames_;  // the 96-byte fields as written
    uint8_t multiFinger_ = 0xFF;
    // Secure connection, made at its first command.
    std::unique_ptr<SdcpSession> sdcp_;
};

}  // namespace fpemu
