/*
 * A generic fingerprint-module device class whose behaviour is set by an FPModuleProfile and which
 * talks through an owned FPModuleLink. Almost every command goes through runCommand, where
 * transfer picks the command's exchange rule, bounds the context's time if the rule asks, composes
 * the packet and exchanges it once or repeatedly; runCommand then maps the status and checks the
 * reply length against the command's spec. getDeviceInfo runs the info steps whose bits the mask
 * requests. connectSetUp must come before setSessionKey: it sets the feature flags shared with the
 * link, opens the session and stores the IV that setSessionKey requires. Free helpers handle
 * pass-through by command-set kind and copying a reply to the caller.
 */
#include "DevAPI_FPModule.h"

#include <openssl/crypto.h>

#include <cstdarg>
#include <cstring>
#include <new>

#include "BaseAPIEx.h"
#include "COSCommon.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_LockModuleBin.h"
#include "CmdSet_SModuleBin.h"
#include "CommTime.h"
#include "FPModuleSecrets.h"
#include "alg_ec.h"

namespace {

// How long the connect set-up waits for a reply left over from an
// interrupted exchange: an empty line costs no more than this.
constexpr uint64_t DRAIN_TIMEOUT_MS = 32;
// The sub-command by which the USB WBF transport starts its idle monitor.
constexpr uint32_t SUBCOMMAND_IDLE_MONITOR = 8;

// Returns a copy so that callers can change its timeout or sub-command without touching the
// caller's context.
_cosDeviceContext copyContext(const void* devCtx) {
    _cosDeviceContext local{};
    BaseAPIEx::init_cosctx(static_cast<const _cosDeviceContext*>(devCtx), &local);
    return local;
}

void setTimeout(_cosDeviceContext* ctx, uint64_t ms) {
    ctx->timeoutFlag = 1;
    ctx->timeoutMs = ms;
}

// Treats the firmwareVersion field as raw bytes, so the reply's version bytes can be copied in and
// later passed on to setFeatures.
uint8_t* versionBytes(_COSAPI_DevInfo* info) { return reinterpret_cast<uint8_t*>(&info->firmwareVersion); }

// The context a rule asks for: the given one, or a copy bounded to the
// rule's time.
const void* ruleContext(const FPModuleExchangeRule& rule, const void* devCtx, _cosDeviceContext* scratch) {
    // A rule without its own time passes the caller's context through. Otherwise the returned
    // pointer is scratch, which must outlive every use of it.
    if (rule.timeoutMs == 0) return devCtx;
    *scratch = copyContext(devCtx);
    setTimeout(scratch, rule.timeoutMs);
    return scratch;
}

// A rate's position is its line-speed code: 9600 is 0 and 115200 is 4.
constexpr uint32_t kLineSpeeds[] = {9600, 19200, 38400, 57600, 115200};

// A heap buffer whose bytes are wiped when it goes.
struct WipedBuffer {
    // The nothrow allocation leaves bytes empty on failure, so the owner must check it. The
    // destructor cleanses all size bytes before the memory is released.
    explicit WipedBuffer(size_t n) : bytes(new (std::nothrow) uint8_t[n]), size(n) {}
    ~WipedBuffer() {
        if (bytes) OPENSSL_cleanse(bytes.get(), size);
    }
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
};

}  // namespace

// A null out is a size query: *outLength receives the reply length and nothing is copied.
// Otherwise the capacity must hold the reply; a 72-byte reply against 64 fails with *outLength
// left at 64. outLength itself is always dereferenced.
COSRet DevAPI_CopyReply(const uint8_t* reply, size_t length, uint8_t* out, size_t* outLength) {
    if (out == nullptr) {
        *outLength = length;
        return COSRet::OK;
    }
    if (*outLength < length) return COSRet::BUFFER_TOO_SMALL;
    if (length != 0) std::memcpy(out, reply, length);
    *outLength = length;
    return COSRet::OK;
}

COSRet DevAPI_PassThroughByKind(FPModuleLink& link, void* dev, const void* devCtx, _COSAPI_CMDSET_TYPE kind,
                                const DevAPIArgs_PassThrough& args, bool withLockFrames) {
    switch (kind) {
        case COSAPI_CMDSET_SMODULE:
            return DevAPI_PassThrough<CmdSet_SModuleBin>(link, dev, devCtx, args);
        case COSAPI_CMDSET_BINSTREAM:
            return DevAPI_PassThrough<CmdSet_BinStream>(link, dev, devCtx, args);
        case COSAPI_CMDSET_LOCKMODULE:
            // Lock-module frames go through only when the caller allows them; otherwise that kind
            // is refused like an unknown one.
            if (!withLockFrames) return COSRet::NOT_SUPPORTED;
            return DevAPI_PassThrough<CmdSet_LockModuleBin>(link, dev, devCtx, args);
        default:
            return COSRet::NOT_SUPPORTED;
    }
}

// Any requested bit outside the supported mask refuses the whole request. For example, supported
// 0x0F with a request of 0x11 leaves 0x10 over, so the result is NOT_SUPPORTED.
COSRet DevAPI_CheckInfoMask(DevAPI& device, uint32_t mask) {
    uint32_t supported = 0;
    const COSRet r = device.getSupportedDevInfo(&supported);
    if (r != COSRet::OK) return r;
    return (mask & ~supported) != 0 ? COSRet::NOT_SUPPORTED : COSRet::OK;
}

// getDeviceInfo runs these steps in table order. The first step sends one DeviceInfo command that
// fills several fields at once, and the later steps send one command each.
const DevAPI_FPModule::InfoStep DevAPI_FPModule::kInfoSteps[] = {
    {FPMODULE_INFO_FIELDS, &DevAPI_FPModule::readDeviceInfo},
    {COSAPI_DEVINFO_PRESSCOUNT | COSAPI_DEVINFO_PRESSCOUNT_ALT, &DevAPI_FPModule::readPressCounts},
    {COSAPI_DEVINFO_PRODUCTID, &DevAPI_FPModule::readProductId},
    {COSAPI_DEVINFO_VERSIONSTRING, &DevAPI_FPModule::readVersionString},
    {COSAPI_DEVINFO_CHIPID, &DevAPI_FPModule::readChipId},
};

// The parser and features are created with nothrow new and may be null. That is why later calls
// report RECVPARSER_INVALID or HOST_MEMORY instead of failing on a null pointer.
DevAPI_FPModule::DevAPI_FPModule(std::unique_ptr<FPModuleLink> link, const FPModuleProfile& profile)
    : m_parser(new (std::nothrow) RecvParser_SModule),
      m_features(new (std::nothrow) COSFeature_FPModule),
      m_link(std::move(link)),
      m_profile(profile) {}

DevAPI_FPModule::~DevAPI_FPModule() = default;

// Works like ruleContext but with the profile's own time. A zero time returns the caller's context
// unchanged.
const void* DevAPI_FPModule::ownContext(const void* devCtx, _cosDeviceContext* scratch) const {
    if (m_profile.ownTimeoutMs == 0) return devCtx;
    *scratch = copyContext(devCtx);
    setTimeout(scratch, m_profile.ownTimeoutMs);
    return scratch;
}

// On an unlisted rate, such as 4800, it returns false and leaves *code unwritten.
bool FPModule_LineSpeedCode(uint32_t baudRate, uint8_t* code) {
    for (size_t i = 0; i < sizeof(kLineSpeeds) / sizeof(kLineSpeeds[0]); ++i) {
        if (kLineSpeeds[i] == baudRate) {
            *code = static_cast<uint8_t>(i);
            return true;
        }
    }
    return false;
}

// The first profile rule that names the command wins. If no rule does, the default is not
// repeating, has no time of its own and uses the spec's cipher; with a rule count of 0, every
// command gets this default.
FPModuleExchangeRule DevAPI_FPModule::exchangeRule(FPModuleCommand command) const {
    for (size_t i = 0; i < m_profile.exchangeRuleCount; ++i) {
        if (m_profile.exchangeRules[i].command == command) return m_profile.exchangeRules[i];
    }
    return FPModuleExchangeRule{command, false, 0, FPModuleCommand_Spec(command).cipher};
}

COSRet DevAPI_FPModule::transfer(void* devHandle, const void* devCtx, FPModuleCommand command,
                                 const uint8_t* payload, size_t payloadLength, CmdSet_SModule& in,
                                 bool replyBuffer) {
    const FPModuleExchangeRule rule = exchangeRule(command);
    _cosDeviceContext scratch;
    // scratch lives in this frame, so a bounded context stays valid through the exchange below.
    const void* ctx = ruleContext(rule, devCtx, &scratch);
    CmdSet_SModule out;
    COSRet r = out.compose(FPModuleCommand_Spec(command).code, payload, payloadLength);
    // The reply buffer is reset only on request. Callers pass false when they never read the reply
    // data.
    if (r == COSRet::OK && replyBuffer) r = in.resetInData();
    if (r != COSRet::OK) return r;
    return rule.repeating ? m_link->exchangeRepeating(devHandle, ctx, rule.cipher, out, in)
                          : m_link->exchange(devHandle, ctx, rule.cipher, out, in);
}

// The status is mapped only if the transfer succeeded. The reply length must then fall within the
// spec's bounds; with bounds of 2 and 16, a 1-byte or 17-byte reply is RECEIVE_DATA_INVALID. The
// readers below index the reply with no length check of their own, so they rely on these bounds.
COSRet DevAPI_FPModule::runCommand(void* devHandle, const void* devCtx, FPModuleCommand command,
                                   const uint8_t* payload, size_t payloadLength, CmdSet_SModule& in,
                                   bool replyBuffer) {
    const FPModuleCommandSpec& spec = FPModuleCommand_Spec(command);
    COSRet r = transfer(devHandle, devCtx, command, payload, payloadLength, in, replyBuffer);
    if (r == COSRet::OK) r = RecvParser_SModule::receiveData2COSRet(in.status);
    if (r != COSRet::OK) return r;
    if (in.inLen < spec.minReply || in.inLen > spec.maxReply) return COSRet::RECEIVE_DATA_INVALID;
    return COSRet::OK;
}

// ---- Device information ----

COSRet DevAPI_FPModule::getSupportedDevInfo(uint32_t* mask) {
    // Reports the profile's mask without contacting the device.
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = m_profile.supportedMask;
    return COSRet::OK;
}

COSRet DevAPI_FPModule::getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    // With an empty mask the answer is NOT_SUPPORTED before any other check, even with a null
    // info.
    if (m_profile.supportedMask == FPMODULE_MASK_NONE) return COSRet::NOT_SUPPORTED;
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    if (info == nullptr) return COSRet::ARGUMENTBAD;
    COSRet r = DevAPI_CheckInfoMask(*this, mask);
    if (r != COSRet::OK) return r;

    _cosDeviceContext scratch;
    const void* ctx = ownContext(devCtx, &scratch);
    // Every step shares one context bounded by the profile's time. The first failing step stops
    // the walk, and fields written by earlier steps stay in info.
    for (const InfoStep& step : kInfoSteps) {
        if ((mask & step.bits) == 0) continue;
        r = (this->*step.read)(devHandle, ctx, mask, info);
        if (r != COSRet::OK) return r;
    }
    return COSRet::OK;
}

COSRet DevAPI_FPModule::readDeviceInfo(void* devHandle, const void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    CmdSet_SModule in;
    const COSRet r = runCommand(devHandle, devCtx, FPModuleCommand::DeviceInfo, nullptr, 0, in);
    if (r != COSRet::OK) return r;
    const uint8_t* reply = in.inData.get();
    // capacityFromModule decides both capacity and first index: both come from the reply, or both
    // come from the profile.
    if ((mask & COSAPI_DEVINFO_RECORDCAPACITY) != 0) {
        info->recordCapacity =
            m_profile.capacityFromModule ? reply[FPMODULE_INFO_CAPACITY_OFFSET] : m_profile.recordCapacity;
    }
    if ((mask & COSAPI_DEVINFO_FIRSTRECORDINDEX) != 0) {
        info->firstRecordIndex =
            m_profile.capacityFromModule ? reply[FPMODULE_INFO_FIRST_INDEX_OFFSET] : m_profile.firstRecordIndex;
    }
    if ((mask & COSAPI_DEVINFO_FIRMWAREVERSION) != 0) {
        // In reply order; the module counts its firmware line from 0, the
        // host from 1 (modulo 256, nothing carried into the next byte).
        uint8_t* version = versionBytes(info);
        std::memcpy(version, reply + FPMODULE_INFO_VERSION_OFFSET, FPMODULE_INFO_VERSION_SIZE);
        version[0] = static_cast<uint8_t>(version[0] + 1);
    }
    if ((mask & COSAPI_DEVINFO_SERIALNUMBER) != 0) {
        std::memcpy(info->pbSerialNumber, reply + FPMODULE_INFO_SERIAL_OFFSET, FPMODULE_INFO_SERIAL_SIZE);
    }
    return COSRet::OK;
}

COSRet DevAPI_FPModule::readPressCounts(void* devHandle, const void* devCtx, uint32_t, _COSAPI_DevInfo* info) {
    // Without a module count, the profile supplies two separate values. The module's single count
    // byte fills both fields.
    if (!m_profile.pressCountsFromModule) {
        info->enrollPressCount = m_profile.mainPressCount;
        info->enrollPressCount2 = m_profile.pressCount;
        return COSRet::OK;
    }
    CmdSet_SModule in;
    const COSRet r = runCommand(devHandle, devCtx, FPModuleCommand::PressCount, nullptr, 0, in);
    if (r != COSRet::OK) return r;
    info->enrollPressCount = in.inData[0];
    info->enrollPressCount2 = in.inData[0];
    return COSRet::OK;
}

COSRet DevAPI_FPModule::readProductId(void* devHandle, const void* devCtx, uint32_t, _COSAPI_DevInfo* info) {
    if (!m_features) return COSRet::HOST_MEMORY;
    // The module is asked only if the profile forces it or the features report that the id comes
    // from the device. Otherwise the customer code stands in as the id.
    if (!m_profile.productIdAlwaysFromModule && !m_features->pidFromDevice) {
        info->productId = static_cast<uint32_t>(m_features->customerCode);
        return COSRet::OK;
    }
    CmdSet_SModule in;
    const COSRet r = runCommand(devHandle, devCtx, FPModuleCommand::ProductInfo, nullptr, 0, in);
    if (r != COSRet::OK) return r;
    // The first two reply bytes form the id, high byte first: 0x12 0x34 gives 0x1234.
    info->productId = static_cast<uint32_t>(in.inData[0]) << 8 | in.inData[1];
    return COSRet::OK;
}

COSRet DevAPI_FPModule::readVersionString(void* devHandle, const void* devCtx, uint32_t, _COSAPI_DevInfo* info) {
    static_assert(sizeof(info->versionString) == FPMODULE_VERSION_STRING_MAX + 1, "the text and its NUL");
    CmdSet_SModule in;
    const COSRet r = runCommand(devHandle, devCtx, FPModuleCommand::VersionString, nullptr, 0, in);
    if (r != COSRet::OK) return r;
    // The reply text is copied as is, and a NUL is written right after its last byte.
    if (in.inLen != 0) std::memcpy(info->versionString, in.inData.get(), in.inLen);
    info->versionString[in.inLen] = '\0';
    return COSRet::OK;
}

COSRet DevAPI_FPModule::readChipId(void* devHandle, const void* devCtx, uint32_t, _COSAPI_DevInfo* info) {
    static_assert(sizeof(info->chipId) == FPMODULE_CHIP_ID_SIZE, "the chip id field");
    CmdSet_SModule in;
    const COSRet r = runCommand(devHandle, devCtx, FPModuleCommand::ChipId, nullptr, 0, in);
    if (r != COSRet::OK) return r;
    if (in.inLen != 0) std::memcpy(info->chipId, in.inData.get(), in.inLen);
    // The rest of the field is filled with 0xFF. If the reply is 4 bytes shorter than the field,
    // its last 4 bytes are 0xFF.
    std::memset(info->chipId + in.inLen, 0xFF, FPMODULE_CHIP_ID_SIZE - in.inLen);
    return COSRet::OK;
}

// ---- Loader switch and erase ----

COSRet DevAPI_FPModule::clearCOS(void* devHandle, void* devCtx, ...) {
    // The variadic arguments are never read. The profile can refuse the erase outright.
    if (m_profile.withoutFirmwareErase) return COSRet::NOT_SUPPORTED;
    return clearUserCOS(devHandle, devCtx);
}

COSRet DevAPI_FPModule::clearUserCOS(void* devHandle, void* devCtx) {
    return eraseFirmware(devHandle, devCtx, FPModuleSecrets_Current().clearGuardBlock.data());
}

COSRet DevAPI_FPModule::eraseFirmware(void* devHandle, void* devCtx, const uint8_t* guardBlock) {
    // The erase needs no reply parser object: the status table is static.
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    CmdSet_SModule in;
    // The guard block is sent as the payload, and the reply data is not read.
    return runCommand(devHandle, devCtx, FPModuleCommand::EraseFirmware, guardBlock,
                      FPModuleSecrets::CLEAR_GUARD_BLOCK_SIZE, in, false);
}

COSRet DevAPI_FPModule::toLoader(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_ToLoader args = DevAPIArgs_ToLoader::read(&ap);
    va_end(ap);
    return toLoaderOfKind(devHandle, devCtx, args.kind);
}

// Unless the switch is refused, the first form is always available and the second only when the
// profile allows it. Any other kind, or a second form the profile forbids, is ARGUMENTBAD.
COSRet DevAPI_FPModule::toLoaderOfKind(void* devHandle, void* devCtx, int kind) {
    if (m_profile.withoutLoaderSwitch) return COSRet::NOT_SUPPORTED;
    if (kind == DevAPIArgs_ToLoader::KIND_FIRST_FORM) return fpModuleToLoader(devHandle, devCtx);
    if (kind == DevAPIArgs_ToLoader::KIND_SECOND_FORM && m_profile.secondLoaderForm) {
        return fpModuleToLoader_v2(devHandle, devCtx);
    }
    return COSRet::ARGUMENTBAD;
}

COSRet DevAPI_FPModule::fpModuleToLoader(void* devHandle, void* devCtx) {
    return switchToLoader(devHandle, devCtx, FPModuleSecrets_Current().toLoaderGuard.data());
}

COSRet DevAPI_FPModule::fpModuleToLoader_v2(void* devHandle, void* devCtx) {
    return switchToLoader(devHandle, devCtx, FPModuleSecrets_Current().toLoaderGuardV2.data());
}

COSRet DevAPI_FPModule::switchToLoader(void* devHandle, void* devCtx, const uint8_t* guard) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    const FPModuleExchangeRule rule = exchangeRule(FPModuleCommand::ToLoader);
    _cosDeviceContext scratch;
    const void* ctx = ruleContext(rule, devCtx, &scratch);
    CmdSet_SModule out;
    COSRet r = out.compose(FPModuleCommand_Spec(FPModuleCommand::ToLoader).code, guard,
                           FPModuleSecrets::TO_LOADER_GUARD_SIZE);
    if (r != COSRet::OK) return r;

    if (m_profile.loaderReply == FPModuleLoaderReply::NotAwaited) {
        // The module restarts into its loader before it could answer; the
        // caller finds out by enumerating again.
        m_link->write(devHandle, ctx, rule.cipher, out);
        return COSRet::OK;
    }
    // The write's own result is returned, and no reply is read.
    if (m_profile.loaderReply == FPModuleLoaderReply::WriteResult) return m_link->write(devHandle, ctx, rule.cipher, out);
    CmdSet_SModule in;
    // The reply buffer is reset before the exchange; a failed reset is returned unchanged, because
    // it is not COMMUNICATE_FAIL.
    r = in.resetInData();
    if (r == COSRet::OK) {
        r = rule.repeating ? m_link->exchangeRepeating(devHandle, ctx, rule.cipher, out, in)
                           : m_link->exchange(devHandle, ctx, rule.cipher, out, in);
    }
    // Only in the AwaitedOrLineReset mode does a failed exchange count as the switch taking place.
    // Every other failure is returned as it stands.
    const bool lineReset =
        r == COSRet::COMMUNICATE_FAIL && m_profile.loaderReply == FPModuleLoaderReply::AwaitedOrLineReset;
    if (r != COSRet::OK && !lineReset) return r;
    // After a line reset no status arrived and the set's stays 0: switched.
    return RecvParser_SModule::receiveData2COSRet(in.status);
}

// ---- Pass-through ----

COSRet DevAPI_FPModule::sendCommand(void* devHandle, void* devCtx, ...) {
    // The plain form always uses the SModule command set. sendCommandEx lets the caller choose.
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_PassThrough args = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    return passThrough(devHandle, devCtx, COSAPI_CMDSET_SMODULE, args);
}

COSRet DevAPI_FPModule::sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) {
    va_list ap;
    va_start(ap, cmdSetType);
    const DevAPIArgs_PassThrough args = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    return passThrough(devHandle, devCtx, cmdSetType, args);
}

COSRet DevAPI_FPModule::passThrough(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType,
                                    const DevAPIArgs_PassThrough& args) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    // Which code a missing pointer gets is set by the profile, not fixed here.
    if (args.command == nullptr || args.outLength == nullptr) return m_profile.passThroughPointerCode;
    return DevAPI_PassThroughByKind(*m_link, devHandle, devCtx, cmdSetType, args);
}

// ---- Link session ----

COSRet DevAPI_FPModule::connectSetUp(void* devHandle, void* devCtx, const uint8_t* devName, size_t nameLength,
                                     _COSAPI_COSTYPE cosType) {
    // The steps run in a fixed order: link mutex, optional calibration, optional drain, device
    // info, features, optional pause, then session open. Any failure stops the set-up there. All
    // of them share one context bounded by the profile's own time.
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    if (!m_features) return COSRet::HOST_MEMORY;
    _cosDeviceContext scratch;
    const void* ctx = ownContext(devCtx, &scratch);

    COSRet r = m_link->initCommunicateMutex(devName, nameLength);
    if (r != COSRet::OK) return r;

    if (m_profile.calibrateAtConnect) {
        r = calibrateLink(devHandle, const_cast<void*>(ctx));
        if (r != COSRet::OK) return r;
    }

    if (m_profile.drainAtConnect) {
        // A reply of an earlier, interrupted exchange may still wait in the
        // pipe; read it away so that it does not pass for the next reply.
        // Whatever the read finds, or fails to find, is of no interest.
        _cosDeviceContext drain = copyContext(ctx);
        setTimeout(&drain, DRAIN_TIMEOUT_MS);
        CmdSet_SModule stale;
        m_link->read(devHandle, &drain, FPModuleCipher::Clear, stale);
    }

    _COSAPI_DevInfo info{};
    // With an empty profile mask, or one lacking the connect fields, this returns NOT_SUPPORTED
    // and the session is never opened.
    r = getDeviceInfo(devHandle, const_cast<void*>(ctx), FPMODULE_CONNECT_FIELDS, &info);
    if (r != COSRet::OK) return r;
    // The features are derived from the version bytes and the 16 serial-number bytes that start at
    // offset 16.
    r = m_features->setFeatures(cosType, versionBytes(&info), FPMODULE_INFO_VERSION_SIZE, info.pbSerialNumber + 16,
                                16);
    if (r != COSRet::OK) return r;
    // Every API object of the connection reads the same flags.
    m_link->setFeatures(m_features.get());
    // Some modules need a moment after the set-up reads before the session
    // opens.
    if (m_profile.sessionOpenPauseMs != 0) CommUtil_Sleep(static_cast<int32_t>(m_profile.sessionOpenPauseMs));

    CmdSet_SModule in;
    // The reply data of the session open becomes the link cipher's IV in the next step.
    r = runCommand(devHandle, ctx, FPModuleCommand::OpenSession, nullptr, 0, in);
    if (r != COSRet::OK) return r;
    // An IV of a length the link cipher cannot take is not stored; the
    // session then cannot be keyed (setSessionKey refuses), and commands go
    // on in clear.
    m_link->ownCrypt().setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, nullptr, 0, in.inData.get(), in.inLen);
    return COSRet::OK;
}

// A null or empty key removes the session cipher, so later commands go in clear. A key is usable
// only after connectSetUp has stored a valid IV.
COSRet DevAPI_FPModule::setSessionKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    if (key == nullptr || length == 0) {
        m_link->setSessionCrypt(nullptr);
        return COSRet::OK;
    }
    const COSFeature_FPModule* features = m_link->features();
    const bool moduleTakesKey = m_profile.keyAlwaysSent || (features != nullptr && features->commCryptSupported);
    // When neither the module nor the profile takes a key, the call succeeds and the link's
    // session cipher is left as it was.
    if (!moduleTakesKey && !m_profile.keyWithoutCipherFlag) return COSRet::OK;

    // The module and the host must end up with the same usable key: a key
    // the link cipher cannot take, or a session opened without a usable IV,
    // is refused before the module hears of it.
    size_t keyLen = 0;
    size_t ivLen = 0;
    CmdCryptParam::lengthsOf(CMDCRYPT_ALG_SM4, &keyLen, &ivLen);
    CmdCryptParam& own = m_link->ownCrypt();
    // The key must have exactly the cipher's key length, and the IV from the session open must be
    // present at its exact length; otherwise the result is DATA_LEN_ERROR.
    if (length != keyLen || !own.iv || own.ivLen != ivLen) return COSRet::DATA_LEN_ERROR;
    if (!moduleTakesKey) {
        // The module keeps the key it was built with: the host takes the
        // caller's key as that key, and tells the module nothing.
        own.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, key, length, nullptr, 0);
        m_link->setSessionCrypt(&own);
        return COSRet::OK;
    }

    const auto& wrapKey = FPModuleSecrets_Current().keyWrapPublicKey;
    size_t wrappedLen = 0;
    // The first call, with a null output, only sizes the ciphertext. The buffer is then allocated,
    // and the second call encrypts into it.
    CommRet cr = CommUtil_sm2_encrypt(wrapKey.data(), wrapKey.size(), key, length, nullptr, &wrappedLen);
    if (cr != CommRet::OK) return COSCommon_CommUtilRetConvert(cr);
    // The wrapped key is cleansed on every return path, including a failed command.
    WipedBuffer wrapped(wrappedLen);
    if (!wrapped.bytes) return COSRet::HOST_MEMORY;
    cr = CommUtil_sm2_encrypt(wrapKey.data(), wrapKey.size(), key, length, wrapped.bytes.get(), &wrappedLen);
    if (cr != CommRet::OK) return COSCommon_CommUtilRetConvert(cr);

    CmdSet_SModule in;
    const COSRet r =
        runCommand(devHandle, devCtx, FPModuleCommand::SetSessionKey, wrapped.bytes.get(), wrappedLen, in, false);
    if (r != COSRet::OK) return r;
    // The host takes the key only after the module has accepted it. A refused command leaves the
    // earlier session cipher in force.
    own.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, key, length, nullptr, 0);
    m_link->setSessionCrypt(&own);
    return COSRet::OK;
}

COSRet DevAPI_FPModule::importKeyMaterial(void* devHandle, void* devCtx, const uint8_t* data, size_t length) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    CmdSet_SModule in;
    // The data goes to the module as it stands, with no length check here, and only the status and
    // reply-length check apply.
    return runCommand(devHandle, devCtx, FPModuleCommand::ImportKeyMaterial, data, length, in, false);
}

COSRet DevAPI_FPModule::signByModule(void* devHandle, void* devCtx, const uint8_t* data, size_t length,
                                     uint8_t* out, size_t* outLength) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    if (outLength == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_SModule in;
    const COSRet r = runCommand(devHandle, devCtx, FPModuleCommand::Sign, data, length, in);
    if (r != COSRet::OK) return r;
    // A null out turns the call into a size query for the signature.
    return DevAPI_CopyReply(in.inData.get(), in.inLen, out, outLength);
}

COSRet DevAPI_FPModule::formatStore(void* devHandle, void* devCtx) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    CmdSet_SModule in;
    return runCommand(devHandle, devCtx, FPModuleCommand::FormatStore, nullptr, 0, in, false);
}

COSRet DevAPI_FPModule::setLineSpeed(void* devHandle, void* devCtx, uint32_t baudRate) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    uint8_t code = 0;
    // An unlisted rate is refused before anything is sent. 115200 goes out as code 4.
    if (!FPModule_LineSpeedCode(baudRate, &code)) return COSRet::ARGUMENTBAD;
    CmdSet_SModule in;
    return runCommand(devHandle, devCtx, FPModuleCommand::LineSpeed, &code, 1, in, false);
}

COSRet DevAPI_FPModule::writeSerialNumber(void* devHandle, void* devCtx, const uint8_t* data, size_t length) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    // data must be non-null even for a zero length, but a zero length still sends the command
    // without a payload.
    if (data == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_SModule in;
    // An empty serial number sends the command alone.
    return runCommand(devHandle, devCtx, FPModuleCommand::WriteSerial, length != 0 ? data : nullptr, length, in,
                      false);
}

COSRet DevAPI_FPModule::calibrateLink(void* devHandle, void* devCtx) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    uint8_t pattern[FPMODULE_CALIBRATION_PATTERN_SIZE];
    // The pattern alternates 0x55 and 0xAA, starting with 0x55 at index 0.
    for (size_t i = 0; i < sizeof(pattern); ++i) pattern[i] = (i % 2) == 0 ? 0x55 : 0xAA;
    CmdSet_SModule in;
    // transfer is used instead of runCommand, so neither the status nor the reply length is
    // checked; only the exchange's own result is returned.
    return transfer(devHandle, devCtx, FPModuleCommand::LinkCalibration, pattern, sizeof(pattern), in, false);
}

COSRet DevAPI_FPModule::armSelectiveSuspend(void* devHandle, void* devCtx, size_t idleMs) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    // The transport reads the idle time through the context during the call.
    uint64_t idle = idleMs;
    _cosDeviceContext ctx = copyContext(devCtx);
    // The caller's context is left untouched. The copy carries the sub-command and a pointer to
    // idle, which stays valid for the whole call.
    ctx.subCommand = SUBCOMMAND_IDLE_MONITOR;
    ctx.parameter = &idle;
    const FPModuleCommandSpec& spec = FPModuleCommand_Spec(FPModuleCommand::SelectiveSuspend);
    CmdSet_SModule out;
    const COSRet r = out.compose(spec.code, nullptr, 0);
    if (r != COSRet::OK) return r;
    // Only a write is made and no reply is awaited. The command carries no payload.
    return m_link->write(devHandle, &ctx, spec.cipher, out);
}
