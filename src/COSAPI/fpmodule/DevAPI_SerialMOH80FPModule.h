#pragma once
// The device class of the serial match-on-host modules of the 80 family: the
// plain class with the connect set-up, the module's SM2 signature, key
// material and the link key.
#include "COSAPIDef.h"
#include "DevAPI_FPModuleSession.h"
#include "DevAPI_SerialMOH80FPModulePure.h"

class DevAPI_SerialMOH80FPModule : public DevAPI_FPModuleSession<DevAPI_SerialMOH80FPModulePure> {
public:
    DevAPI_SerialMOH80FPModule(BaseAPIEx_SerialFPModule* transport, _COSAPI_COSTYPE cosType)
        : DevAPI_FPModuleSession(cosType, transport) {}
};
