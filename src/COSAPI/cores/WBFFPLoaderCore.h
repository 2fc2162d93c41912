#pragma once
// The core of the loader of the USB WBF modules: a device object only.
#include <cstddef>

#include "WBFKeyCore.h"

class WBFFPLoaderCore : public WBFKeyCore {
public:
    explicit WBFFPLoaderCore(_COSAPI_COSTYPE cosType);
    ~WBFFPLoaderCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
