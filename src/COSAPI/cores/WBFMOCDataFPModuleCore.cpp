/*
 * Builds the match-on-chip data modules' objects and carries two bytes into them. The full core's
 * getUserBaseAPI first builds the usual WBF transport, then sets its interrupt wait from
 * m_waitInterrupt, and getDevAPI passes m_loaderWaitsReply to the device object. The plain core
 * stores the same bytes but never reads them, so its transport comes from WBFKeyCore unchanged.
 */
#include "WBFMOCDataFPModuleCore.h"

#include "DevAPI_WBFMOCFPModule.h"
#include "FPAPI_WBFMOCDataFPModule.h"

// Defaults: sleepMs 0, loaderWaitsReply 1, waitInterrupt 0; WBFMOCDataFPModuleCore(t) equals
// WBFMOCDataFPModuleCore(t, 0, 1, 0).
WBFMOCDataFPModuleCore::WBFMOCDataFPModuleCore(_COSAPI_COSTYPE cosType) : WBFMOCDataFPModuleCore(cosType, 0, 1, 0) {}

WBFMOCDataFPModuleCore::WBFMOCDataFPModuleCore(_COSAPI_COSTYPE cosType, size_t sleepMs, uint8_t loaderWaitsReply,
                                               uint8_t waitInterrupt)
    : WBFModuleCore(cosType, sleepMs), m_loaderWaitsReply(loaderWaitsReply), m_waitInterrupt(waitInterrupt) {}

WBFMOCDataFPModuleCore::~WBFMOCDataFPModuleCore() = default;

COSRet WBFMOCDataFPModuleCore::getUserBaseAPI(BaseAPIEx** out) {
    const COSRet r = WBFModuleCore::getUserBaseAPI(out);
    // A failure, such as a null out, is returned as is, and nothing is set.
    if (r != COSRet::OK) return r;
    // The cast holds because the base call has just stored a new BaseAPIEx_WBFKey in *out; any
    // non-zero byte, e.g. 2, becomes true.
    static_cast<BaseAPIEx_WBFKey*>(*out)->set_wait_interrupt_before_input(m_waitInterrupt != 0);
    return COSRet::OK;
}

COSRet WBFMOCDataFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_WBFMOCDataFPModule>(out); }

COSRet WBFMOCDataFPModuleCore::getDevAPI(DevAPI** out) {
    // m_loaderWaitsReply goes over as the raw byte, not a bool.
    return make<DevAPI_WBFMOCFPModule>(out, cosType(), m_loaderWaitsReply);
}

// Same defaults as the full core: 0, 1, 0.
WBFMOCDataFPModulePureCore::WBFMOCDataFPModulePureCore(_COSAPI_COSTYPE cosType)
    : WBFMOCDataFPModulePureCore(cosType, 0, 1, 0) {}

WBFMOCDataFPModulePureCore::WBFMOCDataFPModulePureCore(_COSAPI_COSTYPE cosType, size_t sleepMs,
                                                       uint8_t loaderWaitsReply, uint8_t waitInterrupt)
    : WBFModuleCore(cosType, sleepMs), m_loaderWaitsReply(loaderWaitsReply), m_waitInterrupt(waitInterrupt) {}

WBFMOCDataFPModulePureCore::~WBFMOCDataFPModulePureCore() = default;

COSRet WBFMOCDataFPModulePureCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFMOCFPModulePure>(out); }
