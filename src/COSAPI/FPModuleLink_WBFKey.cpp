/*
 * Carries one module command through the USB WBF transport, with the transport's active crypt
 * parameter and default framing, and reports the transport's module feature set.
 */
#include "FPModuleLink_WBFKey.h"

#include "BaseAPIEx_WBFKey.h"
#include "CmdSet_SModule.h"
#include "ProtocalParam_WBFKey.h"

COSRet FPModuleLink_WBFKey::exchange(void* devHandle, const _cosDeviceContext* ctx, const CmdSet_SModule& command,
                                     CmdSet_SModule& reply) {
    // Without a transport nothing is sent and the caller gets BASEAPI_INVALID.
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    // Default framing for every command: the module's brand header, no
    // pause after the write.
    ProtocalParam_WBFKey param;
    return m_transport->sendCommand(devHandle, ctx, m_transport->activeCryptParam, nullptr, &param, &command,
                                    &reply);
}

const COSFeature_FPModule* FPModuleLink_WBFKey::features() const {
    // NULL both when there is no transport and when the transport holds no feature set yet.
    return m_transport != nullptr ? m_transport->moduleFeatures : nullptr;
}
