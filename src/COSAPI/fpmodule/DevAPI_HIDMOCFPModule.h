#pragma once
// The device class of the match-on-chip modules on HID reports: the plain
// class with device information (capacity, first slot and press counts from
// the module; no chip id), the connect set-up, the link key, the store
// format, the module's SM2 signature, the firmware erase and the switch to
// loader mode (first form only, its status awaited). The COS type selects
// the module's feature flags.
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_FPModuleSession.h"
#include "DevAPI_HIDMOCFPModulePure.h"

class DevAPI_HIDMOCFPModule : public DevAPI_FPModuleSession<DevAPI_HIDMOCFPModulePure> {
public:
    DevAPI_HIDMOCFPModule(BaseAPIEx_HIDKey* transport, _COSAPI_COSTYPE cosType);
    ~DevAPI_HIDMOCFPModule() override;

    // Erases the record store (0xB2); the three arguments are not read.
    COSRet formatDevice(void* devHandle, void* devCtx, uint8_t type, const uint8_t* data, size_t length) override;
};
