#pragma once
// What the device classes of every fingerprint-module family share: the
// transport link, the reply parser and the feature set; device information
// under a field mask; the switch to loader mode and the firmware erase; the
// raw pass-through; and the link session (connect set-up, session key, key
// material, signature, store format, selective suspend).
//
// A family's plain class derives from this class and describes, in an
// FPModuleProfile, how its modules differ: which fields they offer, which
// fields are constants of the family instead of module replies, whether its
// operations run under a time-out of their own, and how the loader switch
// is acknowledged. The base fills the slots every module family fills
// (getSupportedDevInfo, getDeviceInfo, clearCOS, toLoader, sendCommand,
// sendCommandEx); the operations that only some classes of a family offer
// are protected here, and each class puts them in its own slots.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "COSAPIDef.h"
#include "COSFeature_FPModule.h"
#include "CmdSet_SModule.h"
#include "DevAPI.h"
#include "DevAPIArgs.h"
#include "FPModuleCommand.h"
#include "FPModuleLink.h"
#include "RecvParser_SModule.h"

// Supported device-information masks of the module and loader classes.
constexpr uint32_t FPMODULE_MASK_MOC = 0x369818;   // USB WBF match-on-chip and G3 modules
constexpr uint32_t FPMODULE_MASK_MOH = 0x169818;   // match-on-host, secure, HID and serial modules
constexpr uint32_t FPMODULE_MASK_BRENN = 0x161818; // the customer module over mass storage
constexpr uint32_t FPMODULE_MASK_LOADER2 = 0x18;
constexpr uint32_t FPMODULE_MASK_VERSION_ONLY = 0x10;
constexpr uint32_t FPMODULE_MASK_VERSION_STRING_ONLY = 0x8000;
constexpr uint32_t FPMODULE_MASK_NONE = 0;

// The fields one device-information reply (0xA1) serves.
constexpr uint32_t FPMODULE_INFO_FIELDS = COSAPI_DEVINFO_SERIALNUMBER | COSAPI_DEVINFO_FIRMWAREVERSION |
                                          COSAPI_DEVINFO_RECORDCAPACITY | COSAPI_DEVINFO_FIRSTRECORDINDEX;
// The fields the connect set-up reads.
constexpr uint32_t FPMODULE_CONNECT_FIELDS = COSAPI_DEVINFO_SERIALNUMBER | COSAPI_DEVINFO_FIRMWAREVERSION;

// How a module answers the switch to its loader.
enum class FPModuleLoaderReply : uint8_t {
    // The module restarts at once: the switch is written and not awaited.
    NotAwaited,
    // The module restarts at once; the switch is written and the write's
    // result is the result.
    WriteResult,
    // The status is awaited; a line the module resets before answering
    // counts as a switch.
    AwaitedOrLineReset,
    // The status is awaited; a failed exchange is a failure.
    Awaited,
};

// How one device command of a family travels, where it departs from one
// plain exchange under the command's own cipher with the context the
// operation was given.
struct FPModuleExchangeRule {
    FPModuleCommand command;
    // The transport makes the exchange again while the line fails or the
    // module reports the command damaged or itself busy.
    bool repeating;
    // A copy of the given context bounded to this time; 0 passes the given
    // context.
    uint64_t timeoutMs;
    FPModuleCipher cipher;
};

struct FPModuleProfile {
    uint32_t supportedMask;
    // Time-out of device-information reads and of the connect set-up, in a
    // copy of the caller's context; 0 passes the caller's context unchanged.
    uint64_t ownTimeoutMs;
    // The connect set-up first consumes a reply left over from an
    // interrupted exchange.
    bool drainAtConnect;
    // Record capacity and first record index: from the 0xA1 reply, or these
    // constants.
    bool capacityFromModule;
    uint32_t recordCapacity;
    uint32_t firstRecordIndex;
    // Press counts: from the 0xB7 reply (both fields), or these constants.
    bool pressCountsFromModule;
    uint32_t pressCount;      // presses per enrolment (mask 0x100000)
    uint32_t mainPressCount;  // presses of the main enrolment phase (mask 0x20000)
    // The product id comes from the module (0xA7) whatever the feature set
    // says; otherwise only when the feature set's product-id flag is on.
    bool productIdAlwaysFromModule;
    // toLoader kind 3 (the second guard word) is offered.
    bool secondLoaderForm;
    FPModuleLoaderReply loaderReply;
    // What a null command or out-length pointer of the pass-through gives.
    COSRet passThroughPointerCode;
    // The family's exchange rules (none: every command is one plain
    // exchange).
    const FPModuleExchangeRule* exchangeRules;
    size_t exchangeRuleCount;
    // A session key is installed on the host even when the module's feature
    // set does not announce the link cipher (nothing is sent then).
    bool keyWithoutCipherFlag;
    // The connect set-up first calibrates the line (0xA5).
    bool calibrateAtConnect;
    // The connect set-up pauses this long between handing the feature set to
    // the transport and opening the link session (0xB1).
    uint32_t sessionOpenPauseMs;
    // Slots a plain class leaves out (NOT_SUPPORTED): the firmware erase
    // and the switch to loader mode. A class without supported fields
    // offers no device information at all.
    bool withoutFirmwareErase;
    bool withoutLoaderSwitch;
    // A session key always goes to the module (0xB5), whatever the feature
    // set says of the link cipher.
    bool keyAlwaysSent = false;
};

// The speed codes of the serial modules' line-speed command (0xA0): 9600,
// 19200, 38400, 57600 and 115200 baud are 0 to 4. False for another rate.
bool FPModule_LineSpeedCode(uint32_t baudRate, uint8_t* code);

// The 200 bytes of the serial modules' line calibration (0xA5): 0x55, 0xAA
// repeated 100 times.
constexpr size_t FPMODULE_CALIBRATION_PATTERN_SIZE = 200;

// The output rule of replies handed to a caller: a null out asks for the
// length (stored in *outLength); an *outLength short of the reply gives
// BUFFER_TOO_SMALL and copies nothing; otherwise the reply is copied and its
// length stored.
COSRet DevAPI_CopyReply(const uint8_t* reply, size_t length, uint8_t* out, size_t* outLength);

// Sends the caller's bytes as one set of class Set, in clear, and hands the
// whole reply back by the output rule; no reply status is interpreted. The
// caller has checked the pointers.
template <class Set>
COSRet DevAPI_PassThrough(FPModuleLink& link, void* dev, const void* devCtx, const DevAPIArgs_PassThrough& args) {
    Set out;
    Set in;
    COSRet r = out.compose(args.command, args.commandLength);
    if (r == COSRet::OK) r = in.resetInData();
    if (r == COSRet::OK) r = link.exchange(dev, devCtx, FPModuleCipher::Clear, out, in);
    if (r != COSRet::OK) return r;
    return DevAPI_CopyReply(in.inData.get(), in.inLen, args.out, args.outLength);
}

// The pass-through by command-set kind: 1 the caller's bytes as a ready
// module packet, 2 as a byte stream the codec frames, 4 (lock modules only,
// withLockFrames) as a lock-module package whose checksum the codec adds,
// any other kind NOT_SUPPORTED. The caller has checked the pointers.
COSRet DevAPI_PassThroughByKind(FPModuleLink& link, void* dev, const void* devCtx, _COSAPI_CMDSET_TYPE kind,
                                const DevAPIArgs_PassThrough& args, bool withLockFrames = false);

// The mask check of getDeviceInfo: a bit outside the device's supported
// mask gives NOT_SUPPORTED. The mask is taken through the object's own slot,
// so that a subclass that narrows or widens it is heard.
COSRet DevAPI_CheckInfoMask(DevAPI& device, uint32_t mask);

class DevAPI_FPModule : public DevAPI {
public:
    ~DevAPI_FPModule() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // Reads no argument; erases the module firmware (clearUserCOS).
    COSRet clearCOS(void* devHandle, void* devCtx, ...) override;
    // (word, word, kind): kind 1 fpModuleToLoader, kind 3 fpModuleToLoader_v2
    // where the family has the second form, any other ARGUMENTBAD.
    COSRet toLoader(void* devHandle, void* devCtx, ...) override;
    // The caller's bytes as a ready module packet.
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override;
    // Kind 1 as sendCommand, kind 2 a byte stream the codec frames.
    COSRet sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) override;

    // Erase of the module firmware (0xFE with the clear guard block, under
    // the link key); the module then comes back as its boot loader.
    virtual COSRet clearUserCOS(void* devHandle, void* devCtx);
    // The toLoader slot by its kind.
    COSRet toLoaderOfKind(void* devHandle, void* devCtx, int kind);
    // The switch to loader mode with the first or second guard word.
    virtual COSRet fpModuleToLoader(void* devHandle, void* devCtx);
    virtual COSRet fpModuleToLoader_v2(void* devHandle, void* devCtx);
    COSRet passThrough(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType,
                       const DevAPIArgs_PassThrough& args);

    const FPModuleProfile& profile() const { return m_profile; }
    // The feature set this object owns; the connect set-up fills it.
    const COSFeature_FPModule* featureSet() const { return m_features.get(); }

protected:
    DevAPI_FPModule(std::unique_ptr<FPModuleLink> link, const FPModuleProfile& profile);

    FPModuleLink& link() const { return *m_link; }

    // The connect set-up: the transport's lock, the version and serial, the
    // feature set (stored in the transport for every API object of the
    // connection), and the link session opened in clear (0xB1), whose reply
    // becomes the link cipher's IV.
    COSRet connectSetUp(void* devHandle, void* devCtx, const uint8_t* devName, size_t nameLength,
                        _COSAPI_COSTYPE cosType);
    // Keys the link session (0xB5 with the key wrapped under the key-wrap
    // public key); a null or empty key returns the connection to clear
    // commands.
    COSRet setSessionKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length);
    // Hands the caller's key material to the module (0xB0).
    COSRet importKeyMaterial(void* devHandle, void* devCtx, const uint8_t* data, size_t length);
    // The module's SM2 signature over the caller's bytes (0xB4).
    COSRet signByModule(void* devHandle, void* devCtx, const uint8_t* data, size_t length, uint8_t* out,
                        size_t* outLength);
    // Erases the module's record store (0xB2).
    COSRet formatStore(void* devHandle, void* devCtx);
    // Starts the USB transport's idle monitor with this idle time; nothing
    // reaches the module.
    COSRet armSelectiveSuspend(void* devHandle, void* devCtx, size_t idleMs);
    // Sets the serial module's line speed (0xA0 with the rate's speed code).
    // A rate without a code is ARGUMENTBAD and nothing is sent. The host's
    // side of the line keeps the rate it was opened with.
    COSRet setLineSpeed(void* devHandle, void* devCtx, uint32_t baudRate);
    // Writes the caller's bytes as the module's serial number (0xA2).
    COSRet writeSerialNumber(void* devHandle, void* devCtx, const uint8_t* data, size_t length);
    // The firmware erase (0xFE) with the given 128-byte guard block.
    COSRet eraseFirmware(void* devHandle, void* devCtx, const uint8_t* guardBlock);
    // Sends the line calibration (0xA5). The module's status is not
    // examined: the result is the exchange's.
    COSRet calibrateLink(void* devHandle, void* devCtx);

    // One device command: composed, exchanged, its status mapped and its
    // reply length checked against the command's layout. Without a reply
    // buffer only the status and the reply length come back.
    COSRet runCommand(void* devHandle, const void* devCtx, FPModuleCommand command, const uint8_t* payload,
                      size_t payloadLength, CmdSet_SModule& in, bool replyBuffer = true);
    // The exchange of runCommand alone, by the family's rule for the
    // command; the reply's status is left in `in`.
    COSRet transfer(void* devHandle, const void* devCtx, FPModuleCommand command, const uint8_t* payload,
                    size_t payloadLength, CmdSet_SModule& in, bool replyBuffer = true);
    // The family's rule for a command (the plain default when it has none).
    FPModuleExchangeRule exchangeRule(FPModuleCommand command) const;

    // Members are owned except the link's transport. Either may be missing
    // when memory ran out at construction; the operations then fail.
    std::unique_ptr<RecvParser_SModule> m_parser;
    std::unique_ptr<COSFeature_FPModule> m_features;

private:
    // The context of device-information reads and of the connect set-up.
    const void* ownContext(const void* devCtx, _cosDeviceContext* scratch) const;
    COSRet switchToLoader(void* devHandle, void* devCtx, const uint8_t* guard);

    // The steps of getDeviceInfo, each for the mask bits it serves.
    COSRet readDeviceInfo(void* devHandle, const void* devCtx, uint32_t mask, _COSAPI_DevInfo* info);
    COSRet readPressCounts(void* devHandle, const void* devCtx, uint32_t mask, _COSAPI_DevInfo* info);
    COSRet readProductId(void* devHandle, const void* devCtx, uint32_t mask, _COSAPI_DevInfo* info);
    COSRet readVersionString(void* devHandle, const void* devCtx, uint32_t mask, _COSAPI_DevInfo* info);
    COSRet readChipId(void* devHandle, const void* devCtx, uint32_t mask, _COSAPI_DevInfo* info);

    struct InfoStep {
        uint32_t bits;
        COSRet (DevAPI_FPModule::*read)(void*, const void*, uint32_t, _COSAPI_DevInfo*);
    };
    static const InfoStep kInfoSteps[];

    std::unique_ptr<FPModuleLink> m_link;
    FPModuleProfile m_profile;
};
