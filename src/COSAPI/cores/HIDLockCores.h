#pragma once
// The cores of the lock-type fingerprint module on HID reports: in its
// normal mode (COS type 183) and in its loader (184). Each makes the
// device object alone; the transport reads a trailing report as each
// command's framing record says (these records say none).
#include "HIDKeyCore.h"

class HIDLockFPModuleCore : public HIDKeyCore {
public:
    explicit HIDLockFPModuleCore(_COSAPI_COSTYPE cosType);
    ~HIDLockFPModuleCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

class HIDLockFPLoaderCore : public HIDKeyCore {
public:
    explicit HIDLockFPLoaderCore(_COSAPI_COSTYPE cosType);
    ~HIDLockFPLoaderCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
