/*
 * Carries e-wallet commands over HID reports whose id byte is a channel. sendCommand hands
 * runCommand a lambda that writes the frame with write_report and reads the reply with
 * read_report. Each of those builds a fresh device context and report layout from the parameter
 * record. The channel is the crypt record's when one is given, else plainChannelId. The lambda
 * flips plainChannelId once when the read returns COMMAND_INVALID, then resends the same frame,
 * and the flipped value stays in the object for later commands.
 */
#include "BaseAPIEx_HIDEWallet.h"

#include "CmdProtocal_HIDEWallet.h"
#include "HidReportLink.h"

namespace {

// Both directions carry the channel byte: it is written into every outgoing report and read back
// at param.channelOffset. A report with ERROR_REPORT at that position counts as a refusal.
HidReportLink::Layout layoutOf(const ProtocalParam_HIDEWallet& param, uint8_t channel) {
    HidReportLink::Layout layout;
    layout.outPrefix = &param.outPrefix;
    layout.inPrefix = &param.inPrefix;
    layout.reportSize = param.reportSize;
    layout.writesId = true;
    layout.idByte = channel;
    layout.readsId = true;
    layout.idOffset = param.channelOffset;
    layout.refusal = true;
    layout.refusalByte = BaseAPIEx_HIDEWallet::ERROR_REPORT;
    layout.readTrailingReport = param.readTrailingReport;
    return layout;
}

// init_devctx runs first, so its failure comes back before the time-out fields are touched. On
// success they are overwritten even when cosCtx set its own.
COSRet contextFor(const void* cosCtx, const ProtocalParam_HIDEWallet& param, _deviceContext* ctx) {
    const COSRet r = BaseAPIEx::init_devctx(static_cast<const _cosDeviceContext*>(cosCtx), ctx);
    if (r != COSRet::OK) return r;
    ctx->timeoutFlag = 1;
    ctx->timeoutMs = param.timeoutMs;
    return COSRet::OK;
}

}  // namespace

BaseAPIEx_HIDEWallet::BaseAPIEx_HIDEWallet() { codec.reset(new CmdProtocal_HIDEWallet); }

BaseAPIEx_HIDEWallet::BaseAPIEx_HIDEWallet(uint8_t trailingReport) : BaseAPIEx_HIDBase(trailingReport) {
    codec.reset(new CmdProtocal_HIDEWallet);
}

COSRet BaseAPIEx_HIDEWallet::switchPalinChannelID() {
    // Any value other than PLAIN_CHANNEL_A becomes PLAIN_CHANNEL_A, including one written straight
    // into the public field.
    plainChannelId = plainChannelId == PLAIN_CHANNEL_A ? PLAIN_CHANNEL_B : PLAIN_CHANNEL_A;
    return COSRet::OK;
}

COSRet BaseAPIEx_HIDEWallet::write_report(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                          const ProtocalParam_HIDEWallet* param, const uint8_t* frame, size_t len) {
    // The record is checked before init_devctx, so a bad argument is reported without any device
    // I/O.
    if (param == nullptr || param->outPrefix.empty() || frame == nullptr) return COSRet::ARGUMENTBAD;
    _deviceContext ctx{};
    const COSRet r = contextFor(cosCtx, *param, &ctx);
    if (r != COSRet::OK) return r;
    const uint8_t channel = crypt != nullptr ? crypt->channelId : plainChannelId;
    return HidReportLink::write(dev, ctx, layoutOf(*param, channel), frame, len);
}

COSRet BaseAPIEx_HIDEWallet::read_report(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                         const ProtocalParam_HIDEWallet* param, uint8_t* reply, size_t* len) {
    // *len carries the reply capacity in. sendCommand restores it before a second read, since this
    // call leaves the received count there.
    if (param == nullptr || param->outPrefix.empty() || len == nullptr) return COSRet::ARGUMENTBAD;
    _deviceContext ctx{};
    const COSRet r = contextFor(cosCtx, *param, &ctx);
    if (r != COSRet::OK) return r;
    const uint8_t channel = crypt != nullptr ? crypt->channelId : plainChannelId;
    return HidReportLink::read(dev, ctx, layoutOf(*param, channel), reply, len);
}

COSRet BaseAPIEx_HIDEWallet::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                         const CmdControlParam* ctl, ProtocalParam_HIDEWallet* param,
                                         const CmdSet* out, CmdSet* in) {
    (void)ctl;
    // The override is written into the caller's record, not a copy, so the record keeps it after
    // the call.
    if (param != nullptr && trailingOverrideSet) param->readTrailingReport = trailingOverride != 0;
    return runCommand(crypt, param, out, in, [&](const uint8_t* frame, size_t n, uint8_t* reply, size_t* got) {
        // read_report replaces *got with the received count, so the capacity is saved for the
        // retry.
        const size_t capacity = *got;
        COSRet r = write_report(dev, cosCtx, crypt, param, frame, n);
        if (r != COSRet::OK) return r;
        r = read_report(dev, cosCtx, crypt, param, reply, got);
        // Only COMMAND_INVALID leads to the retry; any other result, success included, returns at
        // once.
        if (r != COSRet::COMMAND_INVALID) return r;
        // The device listens on the other plain channel: the same frame once
        // more there. An enciphered exchange keeps its own channel.
        switchPalinChannelID();
        r = write_report(dev, cosCtx, crypt, param, frame, n);
        if (r != COSRet::OK) return r;
        *got = capacity;
        return read_report(dev, cosCtx, crypt, param, reply, got);
    });
}

COSRet BaseAPIEx_HIDEWallet::sendOutput(void*, const void*, const CmdCryptParam*, const CmdControlParam*,
                                        ProtocalParam_HIDEWallet*, const CmdSet*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet BaseAPIEx_HIDEWallet::sendInput(void*, const void*, const CmdCryptParam*, const CmdControlParam*,
                                       ProtocalParam_HIDEWallet*, CmdSet*) {
    return COSRet::NOT_SUPPORTED;
}
