#pragma once
// The device class of the USB WBF match-on-host modules of the 160 family: the
// plain class with the connect set-up and the link session.
#include "DevAPI_FPModuleSession.h"
#include "DevAPI_WBFMOH160FPModulePure.h"

class DevAPI_WBFMOH160FPModule : public DevAPI_FPModuleSession<DevAPI_WBFMOH160FPModulePure> {
public:
    DevAPI_WBFMOH160FPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType);
    ~DevAPI_WBFMOH160FPModule() override;
};
