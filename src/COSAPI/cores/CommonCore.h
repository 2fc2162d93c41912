#pragma once
// The base of the per-family cores. A core knows which transport its device
// family needs and which API objects sit on it: it creates the transport
// once, on the first request, and a new API object on every request of a
// kind it serves. It owns none of them; whoever takes them does.
#include "COSAPIDef.h"
#include "COSReturnCode.h"

class BaseAPIEx;
class EWalletAPI;
class FPAPI;
class AuthAPI;
class DevAPI;
class SKFAPI;
class DiskAPI;
class TestAPI;
class ReaderAPI;
class PNVBAPI;
class TaxAPI;
class PrinterAPI;
class QMXVAPI;
class SPIAPI;

class CommonCore {
public:
    explicit CommonCore(_COSAPI_COSTYPE cosType);
    virtual ~CommonCore();
    CommonCore(const CommonCore&) = delete;
    CommonCore& operator=(const CommonCore&) = delete;

    // Creates the family's transport into *out. Called only through
    // getBaseAPI, which caches it.
    virtual COSRet getUserBaseAPI(BaseAPIEx** out) = 0;
    // The API getters, in the order a connection is assembled. Each leaves
    // *out NULL here: a family without that kind of object.
    virtual COSRet getEWalletAPI(EWalletAPI** out);
    virtual COSRet getFPAPI(FPAPI** out);
    virtual COSRet getAuthAPI(AuthAPI** out);
    virtual COSRet getDevAPI(DevAPI** out);
    virtual COSRet getSKFAPI(SKFAPI** out);
    virtual COSRet getDiskAPI(DiskAPI** out);
    virtual COSRet getTestAPI(TestAPI** out);
    virtual COSRet getReaderAPI(ReaderAPI** out);
    // A kind this system does not have.
    virtual COSRet getReservedAPI(void** out);
    virtual COSRet getPNVBAPI(PNVBAPI** out);
    virtual COSRet getTaxAPI(TaxAPI** out);
    virtual COSRet getPrinterAPI(PrinterAPI** out);
    virtual COSRet getQMXVAPI(QMXVAPI** out);
    virtual COSRet getSPIAPI(SPIAPI** out);

    // The transport: created by getUserBaseAPI on the first request, the
    // same one afterwards.
    COSRet getBaseAPI(BaseAPIEx** out);
    static COSRet getNullAPI(void** out);

    _COSAPI_COSTYPE cosType() const { return m_cosType; }

protected:
    template <typename Api>
    static COSRet nullAPI(Api** out) {
        if (out == nullptr) return COSRet::ARGUMENTBAD;
        *out = nullptr;
        return COSRet::OK;
    }

    // The getter rule of every core: `make` builds the object on the
    // family's transport. When the transport cannot be had, the object *out
    // holds is destroyed and its code returned; a previous value of *out is
    // otherwise overwritten, not destroyed.
    template <typename Transport, typename Api, typename Make>
    COSRet makeAPI(Api** out, Make make) {
        if (out == nullptr) return COSRet::ARGUMENTBAD;
        BaseAPIEx* base = nullptr;
        const COSRet r = getBaseAPI(&base);
        if (r != COSRet::OK) {
            delete *out;
            *out = nullptr;
            return r;
        }
        *out = make(static_cast<Transport*>(base));
        return COSRet::OK;
    }

private:
    BaseAPIEx* m_baseAPI = nullptr;  // not owned
    _COSAPI_COSTYPE m_cosType;
};
