#pragma once
// The device class of the serial match-on-chip modules: the plain class with
// device information (capacity, first slot and press counts from the
// module), the connect set-up, the store format, the module's SM2
// signature, the firmware erase, the serial number, the module's line speed,
// the line calibration and the link key. The COS type selects the module's
// feature flags.
//
// A session key is taken on the host even when the module does not announce
// the link cipher: such a module was built with the key, so only the host
// needs to learn it.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_SerialFPModuleSlots.h"
#include "DevAPI_SerialMOCFPModulePure.h"

class DevAPI_SerialMOCFPModule : public DevAPI_SerialFPModuleSlots<DevAPI_SerialMOCFPModulePure> {
public:
    DevAPI_SerialMOCFPModule(BaseAPIEx_SerialFPModule* transport, _COSAPI_COSTYPE cosType);
    ~DevAPI_SerialMOCFPModule() override;

    // Erases the record store (0xB2); the three arguments are not read.
    COSRet formatDevice(void* devHandle, void* devCtx, uint8_t type, const uint8_t* data, size_t length) override;

    // Lets the module tune its receiver to the line (0xA5). The module's
    // answer does not matter: 0 unless the transport is missing.
    COSRet calibrate_communication(void* devHandle, void* devCtx);
};
