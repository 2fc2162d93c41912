/*
 * Builds the match-on-chip profile and hands it, with a WBF link made over the shared transport,
 * to the DevAPI_FPModule base, which runs the device operations from it. The one-argument
 * constructor delegates with loaderWaitsReply set to 1. Selective suspend goes straight to the
 * base's idle monitor.
 */
#include "DevAPI_WBFMOCFPModulePure.h"

#include "BaseAPIEx_WBFKey.h"
#include "ProtocalParam_WBFKey.h"

FPModuleProfile DevAPI_WBFMOCFPModulePure::profile(uint8_t loaderWaitsReply) {
    FPModuleProfile p{};
    p.supportedMask = FPMODULE_MASK_MOC;
    p.ownTimeoutMs = OWN_TIMEOUT_MS;
    p.drainAtConnect = true;
    p.capacityFromModule = true;
    p.pressCountsFromModule = true;
    p.productIdAlwaysFromModule = false;
    p.secondLoaderForm = true;
    // Any non-zero value selects the awaited form, not only 1.
    p.loaderReply = loaderWaitsReply != 0 ? FPModuleLoaderReply::AwaitedOrLineReset : FPModuleLoaderReply::NotAwaited;
    p.passThroughPointerCode = COSRet::BASEAPI_INVALID;
    return p;
}

DevAPI_WBFMOCFPModulePure::DevAPI_WBFMOCFPModulePure(BaseAPIEx_WBFKey* transport)
    : DevAPI_WBFMOCFPModulePure(transport, 1) {}

DevAPI_WBFMOCFPModulePure::DevAPI_WBFMOCFPModulePure(BaseAPIEx_WBFKey* transport, uint8_t loaderWaitsReply)
    : DevAPI_FPModule(FPModuleLink_Make<ProtocalParam_WBFKey>(transport), profile(loaderWaitsReply)),
      m_transport(transport),
      m_loaderWaitsReply(loaderWaitsReply) {}

DevAPI_WBFMOCFPModulePure::~DevAPI_WBFMOCFPModulePure() = default;

COSRet DevAPI_WBFMOCFPModulePure::setUSBSelectiveSuspend(void* devHandle, void* devCtx, size_t idleMs) {
    return armSelectiveSuspend(devHandle, devCtx, idleMs);
}
