#pragma once
// The device class of the USB WBF image-only modules.
// The COS type selects the module's feature flags.
// Answers NOT_SUPPORTED until the family's operations are written.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_WBFMOSFPModulePure.h"

class DevAPI_WBFMOSFPModule : public DevAPI_WBFMOSFPModulePure {
public:
    DevAPI_WBFMOSFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType);
    ~DevAPI_WBFMOSFPModule() override;
};
