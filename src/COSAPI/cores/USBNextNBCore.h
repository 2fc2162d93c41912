#pragma once
// The core of the USB pass-through device: a device object only.
#include <cstddef>

#include "WBFKeyCore.h"

class USBNextNBCore : public WBFKeyCore {
public:
    explicit USBNextNBCore(_COSAPI_COSTYPE cosType);
    ~USBNextNBCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
