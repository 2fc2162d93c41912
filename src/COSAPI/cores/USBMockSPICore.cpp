/*
 * Builds the USB SPI bridge core on its own transport type. getUserBaseAPI hands out a new
 * BaseAPIEx_USBMockSPI, and the device and SPI objects are each made through makeAPI on that same
 * transport type.
 */
#include "USBMockSPICore.h"

#include "DevAPI_USBMockSPI.h"
#include "SPIAPI_WBFFPModule.h"

USBMockSPICore::USBMockSPICore(_COSAPI_COSTYPE cosType) : CommonCore(cosType) {}

USBMockSPICore::~USBMockSPICore() = default;

COSRet USBMockSPICore::getUserBaseAPI(BaseAPIEx** out) {
    // A null out is refused with ARGUMENTBAD before anything is allocated.
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = new BaseAPIEx_USBMockSPI;
    return COSRet::OK;
}

COSRet USBMockSPICore::getDevAPI(DevAPI** out) {
    return makeAPI<BaseAPIEx_USBMockSPI>(out,
                                          [](BaseAPIEx_USBMockSPI* transport) { return new DevAPI_USBMockSPI(transport); });
}

COSRet USBMockSPICore::getSPIAPI(SPIAPI** out) {
    return makeAPI<BaseAPIEx_USBMockSPI>(
        out, [](BaseAPIEx_USBMockSPI* transport) { return new SPIAPI_WBFFPModule(transport); });
}
