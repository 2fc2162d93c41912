/*
 * Keeps the WBF transport's pause and makes the transport. Each getUserBaseAPI call creates a
 * fresh BaseAPIEx_WBFKey with m_sleepMs, and the module cores add the self-test object through
 * make.
 */
#include "WBFKeyCore.h"

#include "TestAPI_WBFFPModule.h"

WBFKeyCore::WBFKeyCore(_COSAPI_COSTYPE cosType, size_t sleepMs) : CommonCore(cosType), m_sleepMs(sleepMs) {}

WBFKeyCore::~WBFKeyCore() = default;

COSRet WBFKeyCore::getUserBaseAPI(BaseAPIEx** out) {
    // Null out gives ARGUMENTBAD and allocates nothing.
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = new BaseAPIEx_WBFKey(m_sleepMs);
    return COSRet::OK;
}

WBFModuleCore::~WBFModuleCore() = default;

COSRet WBFModuleCore::getTestAPI(TestAPI** out) { return make<TestAPI_WBFFPModule>(out); }
