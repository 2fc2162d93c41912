#pragma once
// The plain device class of the serial match-on-host modules of the 80
// family: device information (the family's capacity, first slot and press
// counts), the switch to loader mode, awaited and in clear, the firmware
// erase with the family's own guard block, and the raw pass-through. Every
// command is one exchange with the caller's context.
#include "DevAPI_SerialFPModule.h"

class DevAPI_SerialMOH80FPModulePure : public DevAPI_SerialFPModule {
public:
    // The transport is shared with the connection's other objects, never
    // owned.
    explicit DevAPI_SerialMOH80FPModulePure(BaseAPIEx_SerialFPModule* transport);
    ~DevAPI_SerialMOH80FPModulePure() override;

    // 0xFE with the 80 family's guard block.
    COSRet clearUserCOS(void* devHandle, void* devCtx) override;
};
