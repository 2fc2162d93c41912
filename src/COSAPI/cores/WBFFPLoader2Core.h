#pragma once
// The core of the second-generation loader of the USB WBF modules (COS types 185, 189, 200 and 204): a device object
// only.
#include <cstddef>

#include "WBFKeyCore.h"

class WBFFPLoader2Core : public WBFKeyCore {
public:
    // No pause.
    explicit WBFFPLoader2Core(_COSAPI_COSTYPE cosType);
    // sleepMs: the transport's pause after each successful write and read.
    WBFFPLoader2Core(_COSAPI_COSTYPE cosType, size_t sleepMs);
    ~WBFFPLoader2Core() override;

    COSRet getDevAPI(DevAPI** out) override;
};
