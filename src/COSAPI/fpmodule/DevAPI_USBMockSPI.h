#pragma once
// The device object of a USB SPI bridge connection: it offers nothing of its
// own (no device information, no pass-through); the connection's work is
// done by its SPI object.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI.h"

class BaseAPIEx_USBMockSPI;

class DevAPI_USBMockSPI : public DevAPI {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit DevAPI_USBMockSPI(BaseAPIEx_USBMockSPI* transport);
    ~DevAPI_USBMockSPI() override;

    // NOT_SUPPORTED, whatever the arguments.
    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // Nothing to prepare: OK.
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;

    BaseAPIEx_USBMockSPI* transport() const { return m_transport; }

private:
    BaseAPIEx_USBMockSPI* m_transport;
};
