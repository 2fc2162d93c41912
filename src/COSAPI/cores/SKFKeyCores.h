#pragma once
// The cores of the smart keys: the keys on HID reports (COS types 9 and
// 140), the USB keys (169, 196; with worker-polled fingerprint states 217
// and 220), the keys behind a UART bridge (193; worker-polled 218), the SPI
// key (210) and the keys on a serial line (195; worker-polled 219). Each
// gives its connection the key's device, fingerprint and smart-key objects
// on one transport.
#include <cstdint>

#include "BaseAPIEx_SPIKey.h"
#include "BaseAPIEx_SerialFPModule.h"
#include "HIDKeyCore.h"
#include "TransportCore.h"
#include "WBFKeyCore.h"

// The key on HID reports. Its transport reads a trailing report after every
// reply when trailingReport is non-zero and never when it is 0.
class SKFCore : public HIDKeyCore {
public:
    SKFCore(_COSAPI_COSTYPE cosType, uint8_t trailingReport);
    ~SKFCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getSKFAPI(SKFAPI** out) override;
};

// The HID key whose fingerprint side only takes the abort.
class SKFMOSKeyCore : public HIDKeyCore {
public:
    explicit SKFMOSKeyCore(_COSAPI_COSTYPE cosType);
    ~SKFMOSKeyCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getSKFAPI(SKFAPI** out) override;
};

class SKFUKeyCore : public WBFKeyCore {
public:
    explicit SKFUKeyCore(_COSAPI_COSTYPE cosType);
    ~SKFUKeyCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getSKFAPI(SKFAPI** out) override;
};

class SKFAdvUKeyCore : public SKFUKeyCore {
public:
    explicit SKFAdvUKeyCore(_COSAPI_COSTYPE cosType);
    ~SKFAdvUKeyCore() override;

    COSRet getFPAPI(FPAPI** out) override;
};

// The key behind the UART bridge: the USB WBF transport in cascade mode.
class SKFUartUKeyCore : public WBFKeyCore {
public:
    explicit SKFUartUKeyCore(_COSAPI_COSTYPE cosType);
    ~SKFUartUKeyCore() override;

    COSRet getUserBaseAPI(BaseAPIEx** out) override;
    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getSKFAPI(SKFAPI** out) override;
};

class SKFAdvUartUKeyCore : public SKFUartUKeyCore {
public:
    explicit SKFAdvUartUKeyCore(_COSAPI_COSTYPE cosType);
    ~SKFAdvUartUKeyCore() override;

    COSRet getFPAPI(FPAPI** out) override;
};

// The key behind an SPI bridge: its transport pauses 200 ms after each reply.
class SKFSPIKeyCore : public CommonCore {
public:
    static constexpr uint64_t POST_REPLY_SLEEP_MS = 200;

    explicit SKFSPIKeyCore(_COSAPI_COSTYPE cosType);
    ~SKFSPIKeyCore() override;

    COSRet getUserBaseAPI(BaseAPIEx** out) override;
    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getSKFAPI(SKFAPI** out) override;

private:
    template <typename Made, typename Api>
    COSRet make(Api** out);
};

class SKFSerialCore : public TransportCore<BaseAPIEx_SerialFPModule> {
public:
    explicit SKFSerialCore(_COSAPI_COSTYPE cosType);
    ~SKFSerialCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getSKFAPI(SKFAPI** out) override;
};

class SKFAdvSerialCore : public SKFSerialCore {
public:
    explicit SKFAdvSerialCore(_COSAPI_COSTYPE cosType);
    ~SKFAdvSerialCore() override;

    COSRet getFPAPI(FPAPI** out) override;
};
