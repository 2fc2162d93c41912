/*
 * Implements smart-key device operations over an SKFKeyChannel, with its choices taken from
 * SKFKeyDeviceRules. The rules decide whether device information and pass-through go enciphered,
 * whether the COS can be cleared, and which command set carries raw commands. Device information
 * is one query whose reply block yields the serial and firmware fields. The remaining fields come
 * from class constants, and the version string from a second, module-format query. Status words go
 * through RecvParser_SKF and module statuses through RecvParser_SModule; pass-through answers go
 * back unmapped.
 */
#include "DevAPI_SKFKeyBase.h"

#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "CmdSet_BinStream.h"
#include "CmdSet_SModule.h"
#include "CmdSet_UKeyBin.h"
#include "DevAPIArgs.h"
#include "SKFAPIDef.h"
#include "SKFSecrets.h"

namespace {

constexpr uint8_t CLA = 0x80;
constexpr uint8_t INS_DEV_INFO = 0x04;
constexpr uint8_t INS_CLEAR_COS = 0xED;

// Where the fields this class reads stand in the key's device-information
// block: the same block the smart-key interface reads whole.
constexpr size_t SERIAL_OFFSET = offsetof(_COSAPI_SKF_DevInfo, SerialNumber);
constexpr size_t SERIAL_SIZE = sizeof(_COSAPI_SKF_DevInfo::SerialNumber);
constexpr size_t FIRMWARE_OFFSET = offsetof(_COSAPI_SKF_DevInfo, FirmwareVersion);
// Fails the build if the block's layout moves, since the fields are read at these fixed offsets.
static_assert(SERIAL_OFFSET == 164 && FIRMWARE_OFFSET == 198, "the block's layout");
static_assert(SERIAL_SIZE == sizeof(_COSAPI_DevInfo::pbSerialNumber), "both serial fields are 32 bytes");

constexpr size_t VERSION_STRING_FIELD = sizeof(_COSAPI_DevInfo::versionString);

}  // namespace

// The object takes ownership of the channel; both parsers are created here.
DevAPI_SKFKeyBase::DevAPI_SKFKeyBase(std::unique_ptr<SKFKeyChannel> channel, SKFKeyDeviceRules rules)
    : m_baseAPI(std::move(channel)),
      m_recvParser(new RecvParser_SKF),
      m_moduleParser(new RecvParser_SModule),
      m_rules(rules) {}

DevAPI_SKFKeyBase::~DevAPI_SKFKeyBase() = default;

COSRet DevAPI_SKFKeyBase::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = SUPPORTED_MASK;
    return COSRet::OK;
}

COSRet DevAPI_SKFKeyBase::getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    if (!m_baseAPI->hasTransport()) return COSRet::BASEAPI_INVALID;
    if (!m_recvParser) return COSRet::RECVPARSER_INVALID;
    if (info == nullptr) return COSRet::ARGUMENTBAD;
    uint32_t supported = 0;
    COSRet r = getSupportedDevInfo(&supported);
    if (r != COSRet::OK) return r;
    // Any bit outside SUPPORTED_MASK refuses the whole call before anything is sent.
    if ((mask & ~supported) != 0) return COSRet::NOT_SUPPORTED;

    std::unique_ptr<CmdSet_APDU> out = m_baseAPI->newApdu();
    std::unique_ptr<CmdSet_APDU> in = m_baseAPI->newApdu();
    // The query is sent whatever fields are asked for, even when the mask holds only constant
    // fields or is 0.
    r = out->compose(CLA, INS_DEV_INFO, 0, 0, 0);
    if (r != COSRet::OK) return r;
    r = in->resetInData();
    if (r != COSRet::OK) return r;
    r = m_baseAPI->exchange(devHandle, devCtx,
                            m_rules.devInfoSecure ? SKFKeyChannel::Crypt::Secure : SKFKeyChannel::Crypt::None,
                            *out, *in);
    if (r != COSRet::OK) return r;
    r = m_recvParser->receiveData2COSRet(in->sw);
    if (r != COSRet::OK) return r;
    // A reply too short for the fields asked for would hand out bytes that
    // came from no reply.
    const bool needsBlock = (mask & (COSAPI_DEVINFO_SERIALNUMBER | COSAPI_DEVINFO_FIRMWAREVERSION)) != 0;
    // Example: a mask asking only for the record capacity accepts a short reply, while one asking
    // for the serial needs the whole block.
    if (needsBlock && in->inLen < sizeof(_COSAPI_SKF_DevInfo)) return COSRet::RECEIVE_DATA_INVALID;

    const uint8_t* block = in->inData.get();
    if (mask & COSAPI_DEVINFO_FIRMWAREVERSION) {
        // Bytes 198 and 199 fill the first two bytes and the rest are zero; the value read from
        // firmwareVersion then depends on the host's byte order.
        uint8_t version[4] = {block[FIRMWARE_OFFSET], block[FIRMWARE_OFFSET + 1], 0, 0};
        std::memcpy(&info->firmwareVersion, version, sizeof version);
    }
    if (mask & COSAPI_DEVINFO_SERIALNUMBER) std::memcpy(info->pbSerialNumber, block + SERIAL_OFFSET, SERIAL_SIZE);
    if (mask & COSAPI_DEVINFO_RECORDCAPACITY) info->recordCapacity = RECORD_CAPACITY;
    if (mask & COSAPI_DEVINFO_FIRSTRECORDINDEX) info->firstRecordIndex = FIRST_RECORD_INDEX;
    // Either press-count bit fills both counts.
    if (mask & (COSAPI_DEVINFO_PRESSCOUNT | COSAPI_DEVINFO_PRESSCOUNT_ALT)) {
        info->enrollPressCount2 = PRESS_COUNT;
        info->enrollPressCount = PRESS_COUNT_SECOND;
    }
    // Last, so if it fails, the fields above are already written.
    if (mask & COSAPI_DEVINFO_VERSIONSTRING) return readVersionString(devHandle, devCtx, info);
    return COSRet::OK;
}

COSRet DevAPI_SKFKeyBase::readVersionString(void* devHandle, void* devCtx, _COSAPI_DevInfo* info) {
    CmdSet_SModule out;
    CmdSet_SModule in;
    COSRet r = out.compose(VERSION_STRING_COMMAND, nullptr, 0);
    if (r != COSRet::OK) return r;
    r = in.resetInData();
    if (r != COSRet::OK) return r;
    // Always enciphered, whatever devInfoSecure says.
    r = m_baseAPI->exchange(devHandle, devCtx, SKFKeyChannel::Crypt::Secure, out, in);
    if (r != COSRet::OK) return r;
    r = m_moduleParser->receiveData2COSRet(in.status);
    if (r != COSRet::OK) return r;
    // The reply must leave room for the terminator: a field of N bytes takes at most N - 1.
    if (in.inLen >= VERSION_STRING_FIELD) return COSRet::RECEIVE_DATA_INVALID;
    std::memcpy(info->versionString, in.inData.get(), in.inLen);
    info->versionString[in.inLen] = '\0';
    return COSRet::OK;
}

COSRet DevAPI_SKFKeyBase::initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) {
    (void)devHandle;
    (void)devCtx;
    if (!m_baseAPI->hasTransport()) return COSRet::BASEAPI_INVALID;
    // Only sets up the communication mutex under the given name; the handle and context are not
    // used.
    return m_baseAPI->initCommunicateMutex(devName, length);
}

COSRet DevAPI_SKFKeyBase::clearCOS(void* devHandle, void* devCtx, ...) {
    // The variadic arguments are not read.
    if (!m_rules.clearsCOS) return COSRet::NOT_SUPPORTED;
    return clearUserCOS(devHandle, devCtx);
}

COSRet DevAPI_SKFKeyBase::clearUserCOS(void* devHandle, void* devCtx) {
    if (!m_baseAPI->hasTransport()) return COSRet::BASEAPI_INVALID;
    // Checked again so a direct call is held by the same rule.
    if (!m_rules.clearsCOS) return COSRet::NOT_SUPPORTED;
    // The guard block travels from the settings, never from a literal here.
    const SKFSecrets& secrets = SKFSecrets_Current();
    std::unique_ptr<CmdSet_APDU> out = m_baseAPI->newApdu();
    std::unique_ptr<CmdSet_APDU> in = m_baseAPI->newApdu();
    COSRet r = out->compose(CLA, INS_CLEAR_COS, 0, 0, secrets.clearCosGuardBlock.data(),
                            secrets.clearCosGuardBlock.size());
    if (r != COSRet::OK) return r;
    // Without clearKeepsReply, the answer set is used as constructed, with no reset.
    if (m_rules.clearKeepsReply) {
        r = in->resetInData();
        if (r != COSRet::OK) return r;
    }
    r = m_baseAPI->exchange(devHandle, devCtx, SKFKeyChannel::Crypt::None, *out, *in);
    if (r != COSRet::OK) return r;
    // The static mapping is used, so this path does not depend on m_recvParser.
    return RecvParser_SKF::receiveData2COSRet(in->sw);
}

COSRet DevAPI_SKFKeyBase::sendCommand(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_PassThrough args = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    return passThrough(devHandle, devCtx, args.command, args.commandLength, args.out, args.outLength);
}

namespace {

// A null out writes only the size. A buffer that is too small leaves *outLen unchanged: n 10 with
// *outLen 8, for example, gives BUFFER_TOO_SMALL.
COSRet deliver(const uint8_t* answer, size_t n, uint8_t* out, size_t* outLen) {
    if (out == nullptr) {
        *outLen = n;
        return COSRet::OK;
    }
    if (*outLen < n) return COSRet::BUFFER_TOO_SMALL;
    if (n != 0) std::memcpy(out, answer, n);
    *outLen = n;
    return COSRet::OK;
}

// The caller's bytes in one pass-through command set, the answer unmapped;
// `once`: the command must reach the key at most once.
template <class Set>
COSRet rawExchange(SKFKeyChannel& channel, void* devHandle, void* devCtx, SKFKeyChannel::Crypt crypt, bool once,
                   const uint8_t* cmd, size_t cmdLen, uint8_t* out, size_t* outLen) {
    Set request;
    Set answer;
    COSRet r = request.compose(cmd, cmdLen);
    if (r != COSRet::OK) return r;
    r = answer.resetInData();
    if (r != COSRet::OK) return r;
    r = once ? channel.exchangeOnce(devHandle, devCtx, crypt, request, answer)
             : channel.exchange(devHandle, devCtx, crypt, request, answer);
    if (r != COSRet::OK) return r;
    // No status mapping here: the answer data goes to the caller as received in inData.
    return deliver(answer.inData.get(), answer.inLen, out, outLen);
}

}  // namespace

COSRet DevAPI_SKFKeyBase::passThrough(void* devHandle, void* devCtx, const uint8_t* cmd, size_t cmdLen,
                                      uint8_t* out, size_t* outLen) {
    if (!m_baseAPI->hasTransport() || cmd == nullptr || outLen == nullptr) return COSRet::BASEAPI_INVALID;
    const SKFKeyChannel::Crypt crypt =
        m_rules.passThroughSecure ? SKFKeyChannel::Crypt::Secure : SKFKeyChannel::Crypt::None;
    // A command that spends a PIN try or the key's challenge goes out once,
    // as the smart-key interface sends it: a lost reply written again would
    // cost another try.
    const bool once = SKFAPI_SKFCore::rawCommandGoesOnce(m_rules.rawForm, cmd, cmdLen);
    // passThroughAsApdu picks CmdSet_UKeyBin; otherwise the bytes go as a CmdSet_BinStream.
    if (m_rules.passThroughAsApdu) {
        return rawExchange<CmdSet_UKeyBin>(*m_baseAPI, devHandle, devCtx, crypt, once, cmd, cmdLen, out, outLen);
    }
    return rawExchange<CmdSet_BinStream>(*m_baseAPI, devHandle, devCtx, crypt, once, cmd, cmdLen, out, outLen);
}
