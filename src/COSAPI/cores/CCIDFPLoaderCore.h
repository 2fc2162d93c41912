#pragma once
// The core of the fingerprint module's loader that presents itself as a
// CCID reader (COS type 60): the reader's transport and the loader's device
// object.
#include "CommonCore.h"

class CCIDFPLoaderCore : public CommonCore {
public:
    using CommonCore::CommonCore;
    ~CCIDFPLoaderCore() override;

    // A new BaseAPIEx_CCIDKey.
    COSRet getUserBaseAPI(BaseAPIEx** out) override;
    COSRet getDevAPI(DevAPI** out) override;
};
