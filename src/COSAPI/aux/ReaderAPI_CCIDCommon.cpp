/*
 * Gives a CCID reader its slot operations. The power and APDU methods answer NOT_SUPPORTED at
 * once. Both resets go through reset(), which copies the caller's context, sets the device I/O
 * sub-command, sends a command without bytes through DeviceIo_SendCmd_Ex, and converts that
 * layer's result to a COSRet.
 */
#include "ReaderAPI_CCIDCommon.h"

#include "BaseAPIEx_CCIDKey.h"
#include "COSCommon.h"
#include "DeviceIo.h"

ReaderAPI_CCIDCommon::ReaderAPI_CCIDCommon(BaseAPIEx_CCIDKey* transport) : m_transport(transport) {}

ReaderAPI_CCIDCommon::~ReaderAPI_CCIDCommon() = default;

COSRet ReaderAPI_CCIDCommon::powerOn(void*, void*, size_t, uint8_t*, size_t*) { return COSRet::NOT_SUPPORTED; }

COSRet ReaderAPI_CCIDCommon::powerOff(void*, void*, size_t) { return COSRet::NOT_SUPPORTED; }

COSRet ReaderAPI_CCIDCommon::sendAPDU(void*, void*, size_t, const uint8_t*, size_t, uint8_t*, size_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet ReaderAPI_CCIDCommon::reset(void* devHandle, const void* devCtx, uint32_t subCommand, uint8_t* atr,
                                   size_t* atrLength) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (atrLength == nullptr) return COSRet::ARGUMENTBAD;
    // The context is zero-filled and then filled from the caller's, so the sub-command is set on a
    // local copy and the caller's context stays unchanged.
    _deviceContext ctx{};
    const COSRet r = BaseAPIEx::init_devctx(static_cast<const _cosDeviceContext*>(devCtx), &ctx);
    if (r != COSRet::OK) return r;
    ctx.subCommand = subCommand;
    // No command bytes are sent. atr and atrLength are passed through as the reply buffer and its
    // length.
    return COSCommon_DeviceIoRetConvert(
        DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(devHandle), &ctx, nullptr, 0, atr, atrLength));
}

// The slot argument is ignored, and so is it in coldReset.
COSRet ReaderAPI_CCIDCommon::warmReset(void* devHandle, void* devCtx, size_t, uint8_t* atr, size_t* atrLength) {
    return reset(devHandle, devCtx, SUBCMD_WARM_RESET, atr, atrLength);
}

COSRet ReaderAPI_CCIDCommon::coldReset(void* devHandle, void* devCtx, size_t, uint8_t* atr, size_t* atrLength) {
    return reset(devHandle, devCtx, SUBCMD_COLD_RESET, atr, atrLength);
}
