#pragma once
// The plain device class of the USB WBF match-on-host modules of the 160 family:
// device information with the family's constant counts, the switch to loader
// mode, the firmware erase and the raw pass-through.
#include "DevAPI_WBFMOHModule.h"

class DevAPI_WBFMOH160FPModulePure : public DevAPI_WBFMOHModule {
public:
    explicit DevAPI_WBFMOH160FPModulePure(BaseAPIEx_WBFKey* transport);
    ~DevAPI_WBFMOH160FPModulePure() override;
};
