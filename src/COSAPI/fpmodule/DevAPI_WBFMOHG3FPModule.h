#pragma once
// The device class of the USB WBF match-on-host G3 modules.
// The COS type selects the module's feature flags.
// Answers NOT_SUPPORTED until the family's operations are written.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_WBFMOHG3FPModulePure.h"

class DevAPI_WBFMOHG3FPModule : public DevAPI_WBFMOHG3FPModulePure {
public:
    DevAPI_WBFMOHG3FPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType, uint64_t enrollPressCount,
                            uint64_t enrollPressCount2);
    ~DevAPI_WBFMOHG3FPModule() override;

    _COSAPI_COSTYPE cosType() const { return m_cosType; }

protected:
    _COSAPI_COSTYPE m_cosType;
};
