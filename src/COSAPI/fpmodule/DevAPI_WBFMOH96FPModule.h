#pragma once
// The device class of the USB WBF match-on-host modules of the 96 family: the
// plain class with the connect set-up and the link session.
#include "DevAPI_FPModuleSession.h"
#include "DevAPI_WBFMOH96FPModulePure.h"

class DevAPI_WBFMOH96FPModule : public DevAPI_FPModuleSession<DevAPI_WBFMOH96FPModulePure> {
public:
    DevAPI_WBFMOH96FPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType);
    ~DevAPI_WBFMOH96FPModule() override;
};
