/*
 * Implements the creation of the HID core's transport and the HID fingerprint-module core's
 * self-test getter.
 */
#include "HIDKeyCore.h"

#include "TestAPI_HIDFPModule.h"

// Without the trailing-report flag, getUserBaseAPI uses the transport's default constructor.
HIDKeyCore::HIDKeyCore(_COSAPI_COSTYPE cosType) : CommonCore(cosType) {}

// Setting the flag makes getUserBaseAPI pass trailingReport to the transport even when it is 0.
HIDKeyCore::HIDKeyCore(_COSAPI_COSTYPE cosType, uint8_t trailingReport)
    : CommonCore(cosType), m_hasTrailingReport(true), m_trailingReport(trailingReport) {}

HIDKeyCore::~HIDKeyCore() = default;

COSRet HIDKeyCore::getUserBaseAPI(BaseAPIEx** out) {
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = m_hasTrailingReport ? new BaseAPIEx_HIDKey(m_trailingReport) : new BaseAPIEx_HIDKey;
    return COSRet::OK;
}

HIDModuleCore::~HIDModuleCore() = default;

// Builds TestAPI_HIDFPModule on the cached HID transport, the same one the module's other objects
// use.
COSRet HIDModuleCore::getTestAPI(TestAPI** out) { return make<TestAPI_HIDFPModule>(out); }
