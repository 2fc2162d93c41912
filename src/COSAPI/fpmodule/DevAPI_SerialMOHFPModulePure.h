#pragma once
// The plain device class of the serial match-on-host, image-only and BIOS
// modules: the raw pass-through alone.
#include "DevAPI_SerialFPModule.h"

class DevAPI_SerialMOHFPModulePure : public DevAPI_SerialFPModule {
public:
    // The transport is shared with the connection's other objects, never
    // owned.
    explicit DevAPI_SerialMOHFPModulePure(BaseAPIEx_SerialFPModule* transport);
    ~DevAPI_SerialMOHFPModulePure() override;

protected:
    using DevAPI_SerialFPModule::DevAPI_SerialFPModule;
};
