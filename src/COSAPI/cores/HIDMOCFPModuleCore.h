#pragma once
// The cores of the match-on-chip modules on HID reports: the modules
// (COS types 24, 36, 48, 51, 53, 58, 61, 66, 71, 111 and 112) and the same
// modules with the plain device object alone (45 and 131); the modules with
// a partner's template store (136) and their plain form.
#include <cstdint>

#include "HIDKeyCore.h"

class HIDMOCFPModuleCore : public HIDModuleCore {
public:
    using HIDModuleCore::HIDModuleCore;
    ~HIDMOCFPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
};

class HIDFPModulePureCore : public HIDKeyCore {
public:
    using HIDKeyCore::HIDKeyCore;
    ~HIDFPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

class HIDQMXVMOCFPModuleCore : public HIDModuleCore {
public:
    explicit HIDQMXVMOCFPModuleCore(_COSAPI_COSTYPE cosType);
    ~HIDQMXVMOCFPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getQMXVAPI(QMXVAPI** out) override;
};

// Without fingerprint operations and template store.
class HIDQMXVMOCFPModulePureCore : public HIDModuleCore {
public:
    explicit HIDQMXVMOCFPModulePureCore(_COSAPI_COSTYPE cosType);
    ~HIDQMXVMOCFPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
