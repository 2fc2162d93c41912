#pragma once
// The device class of the USB WBF match-on-host G3 modules, whose images go to the host's G3 algorithm: the plain class with
// the connect set-up and the link session.
#include "DevAPI_FPModuleSession.h"
#include "DevAPI_WBFMOHG3FPModulePure.h"

class DevAPI_WBFMOHG3FPModule : public DevAPI_FPModuleSession<DevAPI_WBFMOHG3FPModulePure> {
public:
    DevAPI_WBFMOHG3FPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType, uint64_t mainPressCount,
                            uint64_t pressCount);
    ~DevAPI_WBFMOHG3FPModule() override;
};
