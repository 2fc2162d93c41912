#pragma once
// The plain device class of the USB WBF match-on-host modules of the plain family:
// device information with the family's constant counts, the switch to loader
// mode, the firmware erase and the raw pass-through.
#include "DevAPI_WBFMOHModule.h"

class DevAPI_WBFMOHFPModulePure : public DevAPI_WBFMOHModule {
public:
    explicit DevAPI_WBFMOHFPModulePure(BaseAPIEx_WBFKey* transport);
    ~DevAPI_WBFMOHFPModulePure() override;
};
