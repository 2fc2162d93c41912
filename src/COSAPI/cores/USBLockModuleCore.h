#pragma once
// The core of the USB lock module: a device object only.
#include <cstddef>

#include "WBFKeyCore.h"

class USBLockModuleCore : public WBFKeyCore {
public:
    explicit USBLockModuleCore(_COSAPI_COSTYPE cosType);
    ~USBLockModuleCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
