#pragma once
// The device class of the customer's match-on-chip module on USB mass
// storage: the plain class with device information (serial number, version,
// capacity and first slot from the module, press counts, product id), the
// connect set-up, the store format, the module's SM2 signature, the switch to
// its loader (first form only, not awaited) and the link key. The COS type
// selects the module's feature flags.
//
// A session key always goes to the module, wrapped under the key-wrap key,
// whatever the feature set says of the link cipher.
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_BrennModulePure.h"
#include "DevAPI_FPModuleSession.h"

class DevAPI_BrennModule : public DevAPI_FPModuleSession<DevAPI_BrennModulePure> {
public:
    DevAPI_BrennModule(BaseAPIEx_BrennModule* transport, _COSAPI_COSTYPE cosType);
    ~DevAPI_BrennModule() override;

    // Erases the record store (0xB2); the three arguments are not read.
    COSRet formatDevice(void* devHandle, void* devCtx, uint8_t type, const uint8_t* data, size_t length) override;
    // The connect set-up; the transport keeps a pointer to this object.
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
};
