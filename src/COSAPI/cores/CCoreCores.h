#pragma once
// The cores of the CCore secure-chip devices: the TF card (COS types 39 and
// 43: device, PIN and bank-key objects on the card's APDU transport) and the
// block disk (COS type 44: device and disk objects on the block-storage
// transport).
#include "CommonCore.h"

class CCoreTFCore : public CommonCore {
public:
    using CommonCore::CommonCore;
    ~CCoreTFCore() override;

    // A new BaseAPIEx_CCore.
    COSRet getUserBaseAPI(BaseAPIEx** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getAuthAPI(AuthAPI** out) override;
    COSRet getPNVBAPI(PNVBAPI** out) override;
};

class CCoreBlockDiskCore : public CommonCore {
public:
    using CommonCore::CommonCore;
    ~CCoreBlockDiskCore() override;

    // A new BaseAPIEx_CCoreCryptStore.
    COSRet getUserBaseAPI(BaseAPIEx** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getDiskAPI(DiskAPI** out) override;
};
