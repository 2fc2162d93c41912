#pragma once
// The device class of the serial match-on-host, image-only and BIOS modules:
// the plain class with device information (the family's capacity, first
// slot and press counts), the connect set-up, which first calibrates the
// line, the module's SM2 signature, the firmware erase, the loader switch,
// the serial number, the module's line speed and the link key. The COS type
// selects the module's feature flags.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_SerialFPModuleSlots.h"
#include "DevAPI_SerialMOHFPModulePure.h"

class DevAPI_SerialMOHFPModule : public DevAPI_SerialFPModuleSlots<DevAPI_SerialMOHFPModulePure> {
public:
    DevAPI_SerialMOHFPModule(BaseAPIEx_SerialFPModule* transport, _COSAPI_COSTYPE cosType);
    ~DevAPI_SerialMOHFPModule() override;

    // The family takes no key material.
    COSRet importCommCryptKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length) override;

    // Lets the module tune its receiver to the line (0xA5); the result is the
    // exchange's, whatever the module's status.
    COSRet calibrate_communication(void* devHandle, void* devCtx);
};
