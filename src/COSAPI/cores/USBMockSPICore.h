#pragma once
// The core of the USB SPI bridge (COS type 141): the bridge transport, a
// device object that offers nothing of its own, and the SPI object that does
// the connection's work.
#include "BaseAPIEx_USBMockSPI.h"
#include "CommonCore.h"

class USBMockSPICore : public CommonCore {
public:
    explicit USBMockSPICore(_COSAPI_COSTYPE cosType);
    ~USBMockSPICore() override;

    COSRet getUserBaseAPI(BaseAPIEx** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getSPIAPI(SPIAPI** out) override;
};
