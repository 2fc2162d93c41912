/*
 * Serves device information, format and the host connection for the fingerprint disk classes.
 * getDeviceInfo fills only the fields set in the mask, in a fixed order, and returns on the first
 * failing read. The serial number, version and product name come from plain raw reads. The version
 * text and info block come from disk commands under m_cryptParam. connectThirdParty and
 * disconnectThirdParty track the host connection in m_thirdPartyConnected, and uninitdevice drops
 * the connection before the base class tears down.
 */
#include "DevAPI_FPDiskCommon.h"

#include <algorithm>
#include <cstring>

#include "CommTime.h"
#include "DiskDeviceOps.h"

namespace {

// A 4-byte version word plus 24 characters of 2 bytes each gives 52.
constexpr size_t kVersionReplyMin = 52;  // version word and 24 UTF-16 characters
constexpr size_t kProductChars = 24;
// The longest version text accepted; the terminator is written after it at index n.
constexpr size_t kVersionTextMax = 127;
constexpr size_t kInfoBlockMax = 32;

}  // namespace

DevAPI_FPDiskCommon::DevAPI_FPDiskCommon(BaseAPIEx_VudiVT* baseAPI, bool useCrypt, int32_t connectPauseMs)
    : DevAPI_SectorDiskOps(baseAPI, useCrypt && baseAPI != nullptr ? &baseAPI->cryptParam : nullptr),
      m_simpleDiskAPI(new BaseAPIEx_SimpleDisk),
      m_cryptParam(m_controlCrypt),
      m_connectPauseMs(connectPauseMs) {}

DevAPI_FPDiskCommon::~DevAPI_FPDiskCommon() = default;

COSRet DevAPI_FPDiskCommon::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = SUPPORTED_MASK;
    return COSRet::OK;
}

COSRet DevAPI_FPDiskCommon::getDeviceInfo(void* dev, void* ctx, uint32_t mask, _COSAPI_DevInfo* info) {
    // Rejects bad masks or a null info before any device I/O.
    COSRet r = checkInfoRequest(mask, info);
    if (r != COSRet::OK) return r;
    if (mask & COSAPI_DEVINFO_SERIALNUMBER) {
        r = diskops::readSerial(m_baseAPI, dev, ctx, info);
        if (r != COSRet::OK) return r;
    }
    if (mask & (COSAPI_DEVINFO_FIRMWAREVERSION | COSAPI_DEVINFO_DEVICENAME)) {
        diskio::Bytes reply;
        // The null crypt argument makes this read plain even when a link key is set.
        r = diskio::rawRead(m_baseAPI, dev, ctx, nullptr, diskops::CDB_VERSION, diskio::SECTOR, &reply);
        if (r != COSRet::OK) return r;
        if (reply.size() < kVersionReplyMin) return COSRet::RECEIVE_DATA_INVALID;
        if (mask & COSAPI_DEVINFO_FIRMWAREVERSION) info->firmwareVersion = diskio::le32(reply.data());
        if (mask & COSAPI_DEVINFO_DEVICENAME) {
            std::memset(info->deviceName, 0, sizeof info->deviceName);
            // The low bytes of 24 UTF-16LE characters.
            for (size_t i = 0; i < kProductChars; ++i) info->deviceName[i] = static_cast<char>(reply[4 + 2 * i]);
        }
    }
    if (mask & COSAPI_DEVINFO_VERSIONSTRING) {
        CmdSet_Merrow in;
        r = diskio::command(m_baseAPI, dev, ctx, m_cryptParam, CMD_VERSION_TEXT, nullptr, 0, &in);
        if (r != COSRet::OK) return r;
        const diskio::Bytes data = diskio::replyOf(in);
        // n counts the bytes up to the first zero, or the whole reply when there is none.
        const size_t n = static_cast<size_t>(std::find(data.begin(), data.end(), 0) - data.begin());
        if (n > kVersionTextMax) return COSRet::RECEIVE_DATA_INVALID;
        // An empty reply has no data to copy from (data() may be null).
        std::copy_n(data.begin(), n, info->versionString);
        info->versionString[n] = '\0';
    }
    if (mask & COSAPI_DEVINFO_AUXINFO) {
        CmdSet_Merrow in;
        r = diskio::command(m_baseAPI, dev, ctx, m_cryptParam, CMD_INFO_BLOCK, nullptr, 0, &in);
        if (r != COSRet::OK) return r;
        const diskio::Bytes data = diskio::replyOf(in);
        // A block longer than 32 bytes is refused; a shorter one leaves the rest of auxInfo zero.
        if (data.size() > kInfoBlockMax) return COSRet::BUFFER_TOO_SMALL;
        std::memset(info->auxInfo, 0, sizeof info->auxInfo);
        std::copy(data.begin(), data.end(), info->auxInfo);
    }
    return COSRet::OK;
}

COSRet DevAPI_FPDiskCommon::formatCommand(void* dev, void* ctx) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    CmdSet_Merrow in;
    return diskio::command(m_baseAPI, dev, ctx, m_cryptParam, CMD_FORMAT, nullptr, 0, &in);
}

COSRet DevAPI_FPDiskCommon::formatDevice(void* dev, void* ctx, uint8_t, const uint8_t*, size_t) {
    return formatCommand(dev, ctx);
}

COSRet DevAPI_FPDiskCommon::connectAndPause(void* dev, void* ctx) {
    const COSRet r = connectThirdParty(dev, ctx);
    if (r != COSRet::OK) return r;
    // The pause happens only after a successful connect.
    CommUtil_Sleep(m_connectPauseMs);
    return COSRet::OK;
}

COSRet DevAPI_FPDiskCommon::uninitdevice(void* dev, void* ctx) {
    if (m_thirdPartyConnected) {
        (void)disconnectThirdParty(dev, ctx);
        m_thirdPartyConnected = false;
    }
    return DevAPI::uninitdevice(dev, ctx);
}

COSRet DevAPI_FPDiskCommon::connectThirdParty(void* dev, void* ctx) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    const COSRet w = diskops::hostLink(m_baseAPI, dev, ctx, m_cryptParam, true);
    // The flag changes only on success, so a failed connect leaves it unchanged.
    if (w == COSRet::OK) m_thirdPartyConnected = true;
    return w;
}

COSRet DevAPI_FPDiskCommon::disconnectThirdParty(void* dev, void* ctx) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    const COSRet w = diskops::hostLink(m_baseAPI, dev, ctx, m_cryptParam, false);
    if (w == COSRet::OK) m_thirdPartyConnected = false;
    return w;
}

