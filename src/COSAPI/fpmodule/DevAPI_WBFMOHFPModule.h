#pragma once
// The device class of the USB WBF match-on-host modules of the plain family: the
// plain class with the connect set-up and the link session.
#include "DevAPI_FPModuleSession.h"
#include "DevAPI_WBFMOHFPModulePure.h"

class DevAPI_WBFMOHFPModule : public DevAPI_FPModuleSession<DevAPI_WBFMOHFPModulePure> {
public:
    DevAPI_WBFMOHFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType);
    ~DevAPI_WBFMOHFPModule() override;
};
