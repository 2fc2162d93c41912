#pragma once
// The device class of the USB WBF match-on-host modules.
// The COS type selects the module's feature flags.
// Answers NOT_SUPPORTED until the family's operations are written.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_WBFMOHFPModulePure.h"

class DevAPI_WBFMOHFPModule : public DevAPI_WBFMOHFPModulePure {
public:
    DevAPI_WBFMOHFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType);
    ~DevAPI_WBFMOHFPModule() override;

    _COSAPI_COSTYPE cosType() const { return m_cosType; }

protected:
    _COSAPI_COSTYPE m_cosType;
};
