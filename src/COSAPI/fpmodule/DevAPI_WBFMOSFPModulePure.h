#pragma once
// The plain device class of the USB WBF secure modules (MOS): match-on-host
// modules whose link is keyed afresh at every connect and which prove that
// they hold the system's module authentication key. The plain class has no
// connect set-up: device information, the loader switch (first form only,
// its status awaited), the firmware erase, the store format, the module's
// signature, the link key and key material, and the pass-through.
//
// Every operation passes the caller's context unchanged. Record capacity
// (1000), first record index (0) and both press counts (6) are constants of
// the family; the product id comes from the module only when the feature set
// says so, and the modules have no chip id.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_FPModule.h"

class BaseAPIEx_WBFKey;

class DevAPI_WBFMOSFPModulePure : public DevAPI_FPModule {
public:
    static constexpr uint32_t RECORD_CAPACITY = 1000;
    static constexpr uint32_t PRESS_COUNT = 6;

    // The transport is shared with the connection's other objects, never owned.
    DevAPI_WBFMOSFPModulePure(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType);
    ~DevAPI_WBFMOSFPModulePure() override;

    // Erases the record store (0xB2); the three arguments are not read.
    COSRet formatDevice(void* devHandle, void* devCtx, uint8_t type, const uint8_t* data, size_t length) override;
    COSRet signWithSM2(void* devHandle, void* devCtx, const uint8_t* in, size_t inLength, uint8_t* out,
                       size_t* outLength) override;
    // Without a connect set-up the connection holds no feature set, so a key
    // changes nothing here and 0 comes back.
    COSRet setCommCryptKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length) override;
    COSRet importCommCryptKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length) override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }
    _COSAPI_COSTYPE cosType() const { return m_cosType; }

    static FPModuleProfile profile();

protected:
    BaseAPIEx_WBFKey* m_transport;
    _COSAPI_COSTYPE m_cosType;
};
