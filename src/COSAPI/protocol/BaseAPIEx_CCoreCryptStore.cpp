/*
 * Hands each block-storage operation to DeviceIo through the device context alone; lone writes and
 * reads are refused with NOT_SUPPORTED.
 */
#include "BaseAPIEx_CCoreCryptStore.h"

#include "COSCommon.h"
#include "CmdProtocal_CCoreCryptStore.h"
#include "DeviceIo.h"

BaseAPIEx_CCoreCryptStore::BaseAPIEx_CCoreCryptStore() { codec.reset(new CmdProtocal_CCoreCryptStore); }

BaseAPIEx_CCoreCryptStore::~BaseAPIEx_CCoreCryptStore() = default;

COSRet BaseAPIEx_CCoreCryptStore::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam*,
                                              const CmdControlParam*, ProtocalParam_CCoreCryptStore*,
                                              const CmdSet*, CmdSet*) {
    // The caller's context carries the operation, so a NULL one sends a context of zeros.
    _deviceContext ctx{};
    const COSRet r = init_devctx(static_cast<const _cosDeviceContext*>(cosCtx), &ctx);
    if (r != COSRet::OK) return r;
    // Zero bytes go out and there is no reply buffer; only the converted DeviceIo code comes back.
    return COSCommon_DeviceIoRetConvert(
        DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(dev), &ctx, nullptr, 0, nullptr, nullptr));
}

COSRet BaseAPIEx_CCoreCryptStore::sendOutput(void*, const void*, const CmdCryptParam*, const CmdControlParam*,
                                             ProtocalParam_CCoreCryptStore*, const CmdSet*) {
    // Refused unconditionally, because every operation is one whole sendCommand.
    return COSRet::NOT_SUPPORTED;
}

COSRet BaseAPIEx_CCoreCryptStore::sendInput(void*, const void*, const CmdCryptParam*, const CmdControlParam*,
                                            ProtocalParam_CCoreCryptStore*, CmdSet*) {
    return COSRet::NOT_SUPPORTED;
}
