#pragma once
// The core of the sensor's own boot loader, through which firmware is downloaded: a device object only.
#include <cstddef>

#include "WBFKeyCore.h"

class USBDuroBootLoaderCore : public WBFKeyCore {
public:
    explicit USBDuroBootLoaderCore(_COSAPI_COSTYPE cosType);
    ~USBDuroBootLoaderCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
