#pragma once
// The device class of the serial match-on-host modules for the G3 host
// algorithm: the plain class with the connect set-up, the module's SM2
// signature, key material and the link key.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_FPModuleSession.h"
#include "DevAPI_SerialMOHG3FPModulePure.h"

class DevAPI_SerialMOHG3FPModule : public DevAPI_FPModuleSession<DevAPI_SerialMOHG3FPModulePure> {
public:
    // The press counts as for the plain class.
    DevAPI_SerialMOHG3FPModule(BaseAPIEx_SerialFPModule* transport, _COSAPI_COSTYPE cosType,
                               uint64_t enrollPressCount, uint64_t enrollPressCount2)
        : DevAPI_FPModuleSession(cosType, transport, enrollPressCount, enrollPressCount2) {}
};
