#pragma once
// The core of the fingerprint module's loader that presents itself as a
// CCID reader (COS type 60): it makes the reader's transport. The loader's
// device object comes with the CCID device classes; until then a connection
// to it has none, and every operation answers NOT_SUPPORTED.
#include "CommonCore.h"

class CCIDFPLoaderCore : public CommonCore {
public:
    using CommonCore::CommonCore;
    ~CCIDFPLoaderCore() override;

    // A new BaseAPIEx_CCIDKey.
    COSRet getUserBaseAPI(BaseAPIEx** out) override;
};
