#pragma once
// The cores of the serial match-on-chip modules (COS types 20 and 47).
#include "SerialCore.h"

class SerialMOCFPModuleCore : public SerialModuleCore {
public:
    explicit SerialMOCFPModuleCore(_COSAPI_COSTYPE cosType);
    ~SerialMOCFPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
};

// The same modules with the plain device object alone.
class SerialFPModulePureCore : public SerialLineCore<BaseAPIEx_SerialFPModule> {
public:
    explicit SerialFPModulePureCore(_COSAPI_COSTYPE cosType);
    ~SerialFPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
