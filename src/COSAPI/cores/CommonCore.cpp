/*
 * Supplies the base behaviour of every core. Each API kind has a default getter that returns OK
 * with a null object. getBaseAPI creates the family's transport through the subclass's
 * getUserBaseAPI on the first request and hands back that same pointer afterwards.
 */
#include "CommonCore.h"

CommonCore::CommonCore(_COSAPI_COSTYPE cosType) : m_cosType(cosType) {}

// The transport belongs to whoever took it from getBaseAPI.
CommonCore::~CommonCore() = default;

// Each default returns OK with *out set to null; only a null out pointer gives ARGUMENTBAD. A
// caller therefore detects a missing kind by the null object, not by the return code.
COSRet CommonCore::getEWalletAPI(EWalletAPI** out) { return nullAPI(out); }
COSRet CommonCore::getFPAPI(FPAPI** out) { return nullAPI(out); }
COSRet CommonCore::getAuthAPI(AuthAPI** out) { return nullAPI(out); }
COSRet CommonCore::getDevAPI(DevAPI** out) { return nullAPI(out); }
COSRet CommonCore::getSKFAPI(SKFAPI** out) { return nullAPI(out); }
COSRet CommonCore::getDiskAPI(DiskAPI** out) { return nullAPI(out); }
COSRet CommonCore::getTestAPI(TestAPI** out) { return nullAPI(out); }
COSRet CommonCore::getReaderAPI(ReaderAPI** out) { return nullAPI(out); }
COSRet CommonCore::getReservedAPI(void** out) { return nullAPI(out); }
COSRet CommonCore::getPNVBAPI(PNVBAPI** out) { return nullAPI(out); }
COSRet CommonCore::getTaxAPI(TaxAPI** out) { return nullAPI(out); }
COSRet CommonCore::getPrinterAPI(PrinterAPI** out) { return nullAPI(out); }
COSRet CommonCore::getQMXVAPI(QMXVAPI** out) { return nullAPI(out); }
COSRet CommonCore::getSPIAPI(SPIAPI** out) { return nullAPI(out); }

COSRet CommonCore::getBaseAPI(BaseAPIEx** out) {
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    // A failed creation leaves the cache empty, so the next request tries again.
    if (m_baseAPI == nullptr) {
        BaseAPIEx* made = nullptr;
        const COSRet r = getUserBaseAPI(&made);
        if (r != COSRet::OK) return r;
        // Cached only after success; later calls return this pointer and never call getUserBaseAPI
        // again.
        m_baseAPI = made;
    }
    *out = m_baseAPI;
    return COSRet::OK;
}

// Static, so it needs no core, and gives the same null result as the default getters.
COSRet CommonCore::getNullAPI(void** out) { return nullAPI(out); }
