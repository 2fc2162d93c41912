#pragma once
// The device class of the USB WBF match-on-host modules of the 160 family.
// The COS type selects the module's feature flags.
// Answers NOT_SUPPORTED until the family's operations are written.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_WBFMOH160FPModulePure.h"

class DevAPI_WBFMOH160FPModule : public DevAPI_WBFMOH160FPModulePure {
public:
    DevAPI_WBFMOH160FPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType);
    ~DevAPI_WBFMOH160FPModule() override;

    _COSAPI_COSTYPE cosType() const { return m_cosType; }

protected:
    _COSAPI_COSTYPE m_cosType;
};
