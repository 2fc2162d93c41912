/*
 * Runs sector-disk commands as SCSI buffer transfers. output frames the command with the family
 * codec and sends it. inputCore frames a read command block and fetches readLength bytes. input
 * repeats inputCore and unwrapCmd while the codec reports DEV_RETURN_IDLE. The families differ in
 * readLength and in how sendCommand fills a local copy of the caller's record with the fixed write
 * and read blocks, which leaves the caller's cdb unchanged. The constructor stores the codec and
 * presets the family's link key in cryptParam.
 */
#include "BaseAPIEx_SectorDisk.h"

#include <memory>

#include "COSCommon.h"
#include "CmdProtocal_SectorDisk.h"
#include "CommTime.h"
#include "DeviceIo.h"
#include "SecretBytes.h"

namespace {

constexpr size_t kBufferSize = 102400;

// The mode is set only when init_devctx succeeds.
COSRet transferContext(const void* cosCtx, uint32_t mode, _deviceContext* ctx) {
    const COSRet r = BaseAPIEx::init_devctx(static_cast<const _cosDeviceContext*>(cosCtx), ctx);
    if (r == COSRet::OK) ctx->mode = mode;
    return r;
}

// The local record of sendCommand, whose command blocks are the
// transport's own.
template <typename Param>
Param commandRecord(const Param& caller, const uint8_t* cdb) {
    Param local;
    // Only base fields are copied; a family's own fields, such as Vudi's hasReplyLen, are left to
    // the caller.
    local.raw = caller.raw;
    local.replyLen = caller.replyLen;
    local.cdb = cdb;
    local.cdbLen = BaseAPIEx_SectorDisk::CDB_SIZE;
    return local;
}

}  // namespace

BaseAPIEx_SectorDisk::BaseAPIEx_SectorDisk(CmdProtocal* sectorCodec, const DiskLinkKeys::Key& key) {
    codec.reset(sectorCodec);
    presetKey(key);
}

void BaseAPIEx_SectorDisk::presetKey(const DiskLinkKeys::Key& key) {
    cryptParam.setSymmKey(CMDCRYPT_ALG_AES256, CMDCRYPT_MODE_ECB, key.data(), key.size(), nullptr, 0);
}

COSRet BaseAPIEx_SectorDisk::output(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                    ProtocalParam_SectorDisk* param, const CmdSet* out) {
    if (!codec || param == nullptr || out == nullptr) return COSRet::ARGUMENTBAD;
    // The direction is set on the record before framing so the codec sees it; inputCore clears it
    // the same way.
    param->toDevice = 1;
    _deviceContext ctx{};
    COSRet r = transferContext(cosCtx, DEV_MODE_SEND, &ctx);
    if (r != COSRet::OK) return r;
    SecretBytes frame(kBufferSize);
    size_t n = kBufferSize;
    r = codec->wrapCmd(crypt, param, out, frame.data(), &n);
    if (r != COSRet::OK) return r;
    return COSCommon_DeviceIoRetConvert(
        DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(dev), &ctx, frame.data(), n, nullptr, nullptr));
}

COSRet BaseAPIEx_SectorDisk::inputCore(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                       ProtocalParam_SectorDisk* param, CmdSet* in, uint8_t* buf, size_t* bufLen) {
    if (!codec || param == nullptr || bufLen == nullptr) return COSRet::ARGUMENTBAD;
    param->toDevice = 0;
    _deviceContext ctx{};
    COSRet r = transferContext(cosCtx, DEV_MODE_RECEIVE, &ctx);
    if (r != COSRet::OK) return r;
    // The codec frames the read command into this 17-byte block; n returns the framed length.
    uint8_t block[1 + CDB_SIZE];
    size_t n = sizeof block;
    r = codec->wrapCmd(crypt, param, in, block, &n);
    if (r != COSRet::OK) return r;
    const uint64_t wanted = readLength(*param);
    if (wanted > MAX_READ_LEN) return COSRet::BUFFER_TOO_SMALL;

    // The SCSI layer does not tell how much the disk filled: the rest stays
    // zero, never an earlier reply.
    SecretBytes reply(kBufferSize);
    // got goes in as the number of bytes asked for and comes back as the count the transfer
    // reports.
    size_t got = static_cast<size_t>(wanted);
    r = COSCommon_DeviceIoRetConvert(
        DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(dev), &ctx, block, n, reply.data(), &got));
    if (r != COSRet::OK) return r;
    // With a null buf only the count is returned; a buf smaller than the count gets nothing.
    if (buf != nullptr) {
        if (*bufLen < got) return COSRet::BUFFER_TOO_SMALL;
        std::copy(reply.data(), reply.data() + got, buf);
    }
    *bufLen = got;
    return COSRet::OK;
}

COSRet BaseAPIEx_SectorDisk::input(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                   const CmdControlParam* ctl, ProtocalParam_SectorDisk* param, CmdSet* in) {
    if (!codec) return COSRet::ARGUMENTBAD;
    SecretBytes buffer(kBufferSize);
    // No control record means polling; only an explicit pollWhileIdle of 0 turns it off.
    const bool poll = ctl == nullptr || ctl->pollWhileIdle != 0;
    const uint64_t start = CommUtil_GetTickCount();
    for (;;) {
        // The disk answers idle until its reply is ready; a disk that never
        // has it ready must not hold the caller for ever.
        if (poll && CommUtil_GetTickCount() - start > m_idlePollLimitMs) return COSRet::DEV_TIMEOUT;
        size_t n = kBufferSize;
        // n is reset each pass because inputCore left the previous count in it.
        COSRet r = inputCore(dev, cosCtx, crypt, param, in, buffer.data(), &n);
        if (r != COSRet::OK) return r;
        r = codec->unwrapCmd(crypt, param, buffer.data(), n, in);
        // Any result but DEV_RETURN_IDLE ends the loop, errors included; without polling even the
        // idle result is returned.
        if (r != COSRet::DEV_RETURN_IDLE || !poll) return r;
    }
}

// ---- Vudi ----

BaseAPIEx_Vudi::BaseAPIEx_Vudi() : BaseAPIEx_SectorDisk(new CmdProtocal_Vudi, DiskLinkKeys_Current().vudi) {}

uint64_t BaseAPIEx_Vudi::readLength(const ProtocalParam_SectorDisk& param) const {
    // The cast relies on the record being a ProtocalParam_Vudi, which every Vudi method passes.
    // Example: hasReplyLen 0 gives 512 whatever replyLen holds.
    const auto& p = static_cast<const ProtocalParam_Vudi&>(param);
    return p.hasReplyLen != 0 ? p.replyLen : SECTOR_SIZE;
}

COSRet BaseAPIEx_Vudi::sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                  const CmdControlParam* ctl, ProtocalParam_Vudi* param, const CmdSet* out) {
    (void)ctl;
    return output(dev, cosCtx, crypt, param, out);
}

COSRet BaseAPIEx_Vudi::sendInputCore(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                     const CmdControlParam* ctl, ProtocalParam_Vudi* param, CmdSet* in, uint8_t* buf,
                                     size_t* bufLen) {
    (void)ctl;
    return inputCore(dev, cosCtx, crypt, param, in, buf, bufLen);
}

COSRet BaseAPIEx_Vudi::sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                 const CmdControlParam* ctl, ProtocalParam_Vudi* param, CmdSet* in) {
    return input(dev, cosCtx, crypt, ctl, param, in);
}

COSRet BaseAPIEx_Vudi::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                   const CmdControlParam* ctl, ProtocalParam_Vudi* param, const CmdSet* out,
                                   CmdSet* in) {
    if (param == nullptr) return COSRet::ARGUMENTBAD;
    ProtocalParam_Vudi local = commandRecord(*param, m_thirdPartyWrite);
    // commandRecord copies only base fields, so the flag readLength reads is carried over here.
    local.hasReplyLen = param->hasReplyLen;
    const COSRet r = output(dev, cosCtx, crypt, &local, out);
    if (r != COSRet::OK) return r;
    // The same local record serves the read with only the block switched; inputCore clears
    // toDevice.
    local.cdb = m_thirdPartyRead;
    return input(dev, cosCtx, crypt, ctl, &local, in);
}

// The Vudi base presets the Vudi key first; this replaces it with the VudiVT key.
BaseAPIEx_VudiVT::BaseAPIEx_VudiVT() { presetKey(DiskLinkKeys_Current().vudiVT); }

// ---- Safe disk ----

BaseAPIEx_SafeDisk::BaseAPIEx_SafeDisk()
    : BaseAPIEx_SectorDisk(new CmdProtocal_SafeDisk, DiskLinkKeys_Current().safeDisk) {}

uint64_t BaseAPIEx_SafeDisk::readLength(const ProtocalParam_SectorDisk& param) const { return param.replyLen; }

COSRet BaseAPIEx_SafeDisk::sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                      const CmdControlParam* ctl, ProtocalParam_SafeDisk* param, const CmdSet* out) {
    (void)ctl;
    return output(dev, cosCtx, crypt, param, out);
}

COSRet BaseAPIEx_SafeDisk::sendInputCore(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                         const CmdControlParam* ctl, ProtocalParam_SafeDisk* param, CmdSet* in,
                                         uint8_t* buf, size_t* bufLen) {
    (void)ctl;
    return inputCore(dev, cosCtx, crypt, param, in, buf, bufLen);
}

COSRet BaseAPIEx_SafeDisk::sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                     const CmdControlParam* ctl, ProtocalParam_SafeDisk* param, CmdSet* in) {
    return input(dev, cosCtx, crypt, ctl, param, in);
}

COSRet BaseAPIEx_SafeDisk::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                       const CmdControlParam* ctl, ProtocalParam_SafeDisk* param, const CmdSet* out,
                                       CmdSet* in) {
    if (param == nullptr) return COSRet::ARGUMENTBAD;
    ProtocalParam_SafeDisk local = commandRecord(*param, m_thirdPartyWrite);
    const COSRet r = output(dev, cosCtx, crypt, &local, out);
    if (r != COSRet::OK) return r;
    local.cdb = m_thirdPartyRead;
    // The write used the caller's replyLen; the read is forced to one sector, since readLength
    // here returns replyLen.
    local.replyLen = SECTOR_SIZE;
    return input(dev, cosCtx, crypt, ctl, &local, in);
}
