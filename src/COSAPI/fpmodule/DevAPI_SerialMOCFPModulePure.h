#pragma once
// The plain device class of the serial match-on-chip modules: the switch to
// loader mode and the raw pass-through, without device information, link
// session or firmware erase.
#include "DevAPI_SerialFPModule.h"

class DevAPI_SerialMOCFPModulePure : public DevAPI_SerialFPModule {
public:
    // The transport is shared with the connection's other objects, never
    // owned.
    explicit DevAPI_SerialMOCFPModulePure(BaseAPIEx_SerialFPModule* transport);
    ~DevAPI_SerialMOCFPModulePure() override;

protected:
    using DevAPI_SerialFPModule::DevAPI_SerialFPModule;
};
