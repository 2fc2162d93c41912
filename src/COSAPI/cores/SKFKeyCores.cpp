/*
 * Builds the smart keys' device, fingerprint and smart-key objects on one transport per core: HID
 * reports, the USB WBF transport, an SPI transport with a fixed pause after replies, or the serial
 * fingerprint-module line. The Adv cores replace only the fingerprint object and inherit the rest,
 * transport included. The UART bridge core switches its inherited WBF transport to cascade mode
 * right after making it.
 */
#include "SKFKeyCores.h"

#include "DevAPI_SKFKey.h"
#include "DevAPI_SKFSPIKey.h"
#include "DevAPI_SKFSerial.h"
#include "DevAPI_SKFUKey.h"
#include "DevAPI_SKFUartUKey.h"
#include "FPAPI_HIDMOSSKFModule.h"
#include "FPAPI_SKFAdvSerial.h"
#include "FPAPI_SKFAdvUKey.h"
#include "FPAPI_SKFAdvUartUKey.h"
#include "FPAPI_SKFKey.h"
#include "FPAPI_SKFSPIKey.h"
#include "FPAPI_SKFSerial.h"
#include "FPAPI_SKFUKey.h"
#include "FPAPI_SKFUartUKey.h"
#include "SKFAPI_SKFKey.h"
#include "SKFAPI_SKFSPIKey.h"
#include "SKFAPI_SKFSerial.h"
#include "SKFAPI_SKFUKey.h"
#include "SKFAPI_SKFUartUKey.h"

// The trailing-report flag goes unchanged to the shared HID key core; SKFMOSKeyCore passes the COS
// type alone.
SKFCore::SKFCore(_COSAPI_COSTYPE cosType, uint8_t trailingReport) : HIDKeyCore(cosType, trailingReport) {}
SKFCore::~SKFCore() = default;
COSRet SKFCore::getFPAPI(FPAPI** out) { return make<FPAPI_SKFKey>(out); }
COSRet SKFCore::getDevAPI(DevAPI** out) { return make<DevAPI_SKFKey>(out); }
COSRet SKFCore::getSKFAPI(SKFAPI** out) { return make<SKFAPI_SKFKey>(out); }

// Same device and smart-key classes as SKFCore; only the fingerprint object differs.
SKFMOSKeyCore::SKFMOSKeyCore(_COSAPI_COSTYPE cosType) : HIDKeyCore(cosType) {}
SKFMOSKeyCore::~SKFMOSKeyCore() = default;
COSRet SKFMOSKeyCore::getFPAPI(FPAPI** out) { return make<FPAPI_HIDMOSSKFModule>(out); }
COSRet SKFMOSKeyCore::getDevAPI(DevAPI** out) { return make<DevAPI_SKFKey>(out); }
COSRet SKFMOSKeyCore::getSKFAPI(SKFAPI** out) { return make<SKFAPI_SKFKey>(out); }

SKFUKeyCore::SKFUKeyCore(_COSAPI_COSTYPE cosType) : WBFKeyCore(cosType) {}
SKFUKeyCore::~SKFUKeyCore() = default;
COSRet SKFUKeyCore::getFPAPI(FPAPI** out) { return make<FPAPI_SKFUKey>(out); }
COSRet SKFUKeyCore::getDevAPI(DevAPI** out) { return make<DevAPI_SKFUKey>(out); }
COSRet SKFUKeyCore::getSKFAPI(SKFAPI** out) { return make<SKFAPI_SKFUKey>(out); }

SKFAdvUKeyCore::SKFAdvUKeyCore(_COSAPI_COSTYPE cosType) : SKFUKeyCore(cosType) {}
SKFAdvUKeyCore::~SKFAdvUKeyCore() = default;
// Device and smart-key objects and the WBF transport come unchanged from SKFUKeyCore.
COSRet SKFAdvUKeyCore::getFPAPI(FPAPI** out) { return make<FPAPI_SKFAdvUKey>(out); }

SKFUartUKeyCore::SKFUartUKeyCore(_COSAPI_COSTYPE cosType) : WBFKeyCore(cosType) {}
SKFUartUKeyCore::~SKFUartUKeyCore() = default;

COSRet SKFUartUKeyCore::getUserBaseAPI(BaseAPIEx** out) {
    // A failing base call returns its code as is, so *out is cast and changed only after the base
    // reports OK; the cast relies on WBFKeyCore making a BaseAPIEx_WBFKey.
    const COSRet r = WBFKeyCore::getUserBaseAPI(out);
    if (r != COSRet::OK) return r;
    // The bridge passes the key's frames on in chunks of its own.
    static_cast<BaseAPIEx_WBFKey*>(*out)->set_cascade_communicate(true);
    return COSRet::OK;
}

COSRet SKFUartUKeyCore::getFPAPI(FPAPI** out) { return make<FPAPI_SKFUartUKey>(out); }
COSRet SKFUartUKeyCore::getDevAPI(DevAPI** out) { return make<DevAPI_SKFUartUKey>(out); }
COSRet SKFUartUKeyCore::getSKFAPI(SKFAPI** out) { return make<SKFAPI_SKFUartUKey>(out); }

SKFAdvUartUKeyCore::SKFAdvUartUKeyCore(_COSAPI_COSTYPE cosType) : SKFUartUKeyCore(cosType) {}
SKFAdvUartUKeyCore::~SKFAdvUartUKeyCore() = default;
// The cascade-mode transport is inherited, so this fingerprint object also talks through the
// bridge.
COSRet SKFAdvUartUKeyCore::getFPAPI(FPAPI** out) { return make<FPAPI_SKFAdvUartUKey>(out); }

SKFSPIKeyCore::SKFSPIKeyCore(_COSAPI_COSTYPE cosType) : CommonCore(cosType) {}
SKFSPIKeyCore::~SKFSPIKeyCore() = default;

COSRet SKFSPIKeyCore::getUserBaseAPI(BaseAPIEx** out) {
    // A null out is refused before allocation; the transport is built with POST_REPLY_SLEEP_MS.
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = new BaseAPIEx_SPIKey(POST_REPLY_SLEEP_MS);
    return COSRet::OK;
}

// Each object is built with the SPI transport pointer that makeAPI passes to the lambda as its
// only constructor argument.
template <typename Made, typename Api>
COSRet SKFSPIKeyCore::make(Api** out) {
    return makeAPI<BaseAPIEx_SPIKey>(out, [](BaseAPIEx_SPIKey* transport) { return new Made(transport); });
}

COSRet SKFSPIKeyCore::getFPAPI(FPAPI** out) { return make<FPAPI_SKFSPIKey>(out); }
COSRet SKFSPIKeyCore::getDevAPI(DevAPI** out) { return make<DevAPI_SKFSPIKey>(out); }
COSRet SKFSPIKeyCore::getSKFAPI(SKFAPI** out) { return make<SKFAPI_SKFSPIKey>(out); }

// The transport type is TransportCore's argument, BaseAPIEx_SerialFPModule; none of these objects
// is given the COS type.
SKFSerialCore::SKFSerialCore(_COSAPI_COSTYPE cosType) : TransportCore(cosType) {}
SKFSerialCore::~SKFSerialCore() = default;
COSRet SKFSerialCore::getFPAPI(FPAPI** out) { return make<FPAPI_SKFSerial>(out); }
COSRet SKFSerialCore::getDevAPI(DevAPI** out) { return make<DevAPI_SKFSerial>(out); }
COSRet SKFSerialCore::getSKFAPI(SKFAPI** out) { return make<SKFAPI_SKFSerial>(out); }

SKFAdvSerialCore::SKFAdvSerialCore(_COSAPI_COSTYPE cosType) : SKFSerialCore(cosType) {}
SKFAdvSerialCore::~SKFAdvSerialCore() = default;
// Transport, device and smart-key objects come from SKFSerialCore.
COSRet SKFAdvSerialCore::getFPAPI(FPAPI** out) { return make<FPAPI_SKFAdvSerial>(out); }
