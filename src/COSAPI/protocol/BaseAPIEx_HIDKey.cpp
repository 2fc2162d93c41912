/*
 * Carries one HID key command per sendCommand. The lambda handed to runCommand writes the framed
 * bytes with write_report, then reads the reply with read_report. Both rebuild their device
 * context and report layout from the same parameter record on every call. When the record has a
 * report id, the id is written, read back at reportIdOffset and used to filter replies against
 * reportId. The transfer keeps the caller's time-out unless the caller's context leaves it unset.
 */
#include "BaseAPIEx_HIDKey.h"

#include "CmdProtocal_HIDKey.h"
#include "HidReportLink.h"

namespace {

// The report layout of a key parameter record.
HidReportLink::Layout layoutOf(const ProtocalParam_HIDKey& param) {
    HidReportLink::Layout layout;
    layout.outPrefix = &param.outPrefix;
    layout.inPrefix = &param.inPrefix;
    layout.reportSize = param.reportSize;
    // One flag, hasReportId, drives writing, reading and filtering the id, so a record cannot ask
    // for an id in one direction only.
    layout.writesId = param.hasReportId;
    layout.idByte = param.reportId;
    layout.readsId = param.hasReportId;
    layout.filterId = param.hasReportId;
    layout.idOffset = param.reportIdOffset;
    layout.expectedId = param.reportId;
    layout.readTrailingReport = param.readTrailingReport;
    return layout;
}

// The transfer context: the caller's, with the record's time-out when the
// caller sets none.
COSRet contextFor(const void* cosCtx, const ProtocalParam_HIDKey& param, _deviceContext* ctx) {
    const COSRet r = BaseAPIEx::init_devctx(static_cast<const _cosDeviceContext*>(cosCtx), ctx);
    if (r != COSRet::OK) return r;
    if (ctx->timeoutFlag == 0) {
        ctx->timeoutFlag = 1;
        ctx->timeoutMs = param.timeoutMs;
    }
    return COSRet::OK;
}

}  // namespace

BaseAPIEx_HIDKey::BaseAPIEx_HIDKey() { codec.reset(new CmdProtocal_HIDKey); }

BaseAPIEx_HIDKey::BaseAPIEx_HIDKey(uint8_t trailingReport) : BaseAPIEx_HIDBase(trailingReport) {
    codec.reset(new CmdProtocal_HIDKey);
}

COSRet BaseAPIEx_HIDKey::write_report(void* dev, const void* cosCtx, const ProtocalParam_HIDKey* param,
                                      const uint8_t* frame, size_t len) {
    // The checks come before init_devctx, so a null record, an empty outPrefix or a null frame
    // fails without touching the device.
    if (param == nullptr || param->outPrefix.empty() || frame == nullptr) return COSRet::ARGUMENTBAD;
    _deviceContext ctx{};
    const COSRet r = contextFor(cosCtx, *param, &ctx);
    if (r != COSRet::OK) return r;
    return HidReportLink::write(dev, ctx, layoutOf(*param), frame, len);
}

COSRet BaseAPIEx_HIDKey::read_report(void* dev, const void* cosCtx, const ProtocalParam_HIDKey* param,
                                     uint8_t* reply, size_t* len) {
    // *len is the reply capacity on entry; the same check shape as write_report, with len in place
    // of frame.
    if (param == nullptr || param->outPrefix.empty() || len == nullptr) return COSRet::ARGUMENTBAD;
    _deviceContext ctx{};
    const COSRet r = contextFor(cosCtx, *param, &ctx);
    if (r != COSRet::OK) return r;
    return HidReportLink::read(dev, ctx, layoutOf(*param), reply, len);
}

COSRet BaseAPIEx_HIDKey::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                     const CmdControlParam* ctl, ProtocalParam_HIDKey* param, const CmdSet* out,
                                     CmdSet* in) {
    (void)ctl;
    // The override is stored into the caller's record itself, so it stays there after the call.
    if (param != nullptr && trailingOverrideSet) param->readTrailingReport = trailingOverride != 0;
    return runCommand(crypt, param, out, in, [&](const uint8_t* frame, size_t n, uint8_t* reply, size_t* got) {
        // There is no retry: a failed write skips the read, and its result is returned as is.
        const COSRet r = write_report(dev, cosCtx, param, frame, n);
        if (r != COSRet::OK) return r;
        // A read error is returned unchanged to runCommand; the written frame is not resent.
        return read_report(dev, cosCtx, param, reply, got);
    });
}

COSRet BaseAPIEx_HIDKey::sendOutput(void*, const void*, const CmdCryptParam*, const CmdControlParam*,
                                    ProtocalParam_HIDKey*, const CmdSet*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet BaseAPIEx_HIDKey::sendInput(void*, const void*, const CmdCryptParam*, const CmdControlParam*,
                                   ProtocalParam_HIDKey*, CmdSet*) {
    return COSRet::NOT_SUPPORTED;
}
