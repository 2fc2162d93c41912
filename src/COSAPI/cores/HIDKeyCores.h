#pragma once
// The cores of the keys, readers and e-wallets on HID reports: the keys with
// a fingerprint sensor (COS types 7 and 40), the fingerprint key (16), the
// keyboard key (41), the legacy key (70), the FIDO key (224), the multi-card
// reader (21), the e-wallet loaders (31, 35, 38, 65, 68, 72, 116, 135, 145
// and 163) and the e-wallets (0 and 1).
#include "BaseAPIEx_HIDEWallet.h"
#include "HIDKeyCore.h"
#include "TransportCore.h"

class OrvaneCore : public HIDKeyCore {
public:
    explicit OrvaneCore(_COSAPI_COSTYPE cosType);
    ~OrvaneCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
};

class OrvaneUKeyCore : public OrvaneCore {
public:
    explicit OrvaneUKeyCore(_COSAPI_COSTYPE cosType);
    ~OrvaneUKeyCore() override;
};

class FPModuleCore : public HIDKeyCore {
public:
    explicit FPModuleCore(_COSAPI_COSTYPE cosType);
    ~FPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
};

// The keyboard key never sends a trailing report.
class HIDKeyboardCore : public HIDKeyCore {
public:
    explicit HIDKeyboardCore(_COSAPI_COSTYPE cosType);
    ~HIDKeyboardCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

class HIDLegacyKeyCore : public HIDKeyCore {
public:
    explicit HIDLegacyKeyCore(_COSAPI_COSTYPE cosType);
    ~HIDLegacyKeyCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

class HIDFidoCore : public HIDKeyCore {
public:
    explicit HIDFidoCore(_COSAPI_COSTYPE cosType);
    ~HIDFidoCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

class HIDMultiCardCore : public HIDKeyCore {
public:
    explicit HIDMultiCardCore(_COSAPI_COSTYPE cosType);
    ~HIDMultiCardCore() override;

    COSRet getDevAPI(DevAPI** out) override;
    COSRet getReaderAPI(ReaderAPI** out) override;
};

class EWalletLoaderCore : public HIDKeyCore {
public:
    explicit EWalletLoaderCore(_COSAPI_COSTYPE cosType);
    ~EWalletLoaderCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

class HIDEWalletCore : public TransportCore<BaseAPIEx_HIDEWallet> {
public:
    explicit HIDEWalletCore(_COSAPI_COSTYPE cosType);
    ~HIDEWalletCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
