#pragma once
// The device class of the USB WBF match-on-host modules of the 96 family.
// The COS type selects the module's feature flags.
// Answers NOT_SUPPORTED until the family's operations are written.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_WBFMOH96FPModulePure.h"

class DevAPI_WBFMOH96FPModule : public DevAPI_WBFMOH96FPModulePure {
public:
    DevAPI_WBFMOH96FPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType);
    ~DevAPI_WBFMOH96FPModule() override;

    _COSAPI_COSTYPE cosType() const { return m_cosType; }

protected:
    _COSAPI_COSTYPE m_cosType;
};
