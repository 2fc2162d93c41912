#pragma once
// The device object of the CCore block disk: its lock hook at connect and no
// device-information field. It passes no commands (the disk's operations
// travel in the device context, see DiskAPI_CCoreBlockDisk).
#include "BaseAPIEx_CCoreCryptStore.h"
#include "DevAPI.h"

class DevAPI_CCoreBlockDisk : public DevAPI {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit DevAPI_CCoreBlockDisk(BaseAPIEx_CCoreCryptStore* transport);
    ~DevAPI_CCoreBlockDisk() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;
    // As DevAPI_CCoreTF: only the (no) supported fields succeed.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;

    BaseAPIEx_CCoreCryptStore* transport() const { return m_transport; }

private:
    BaseAPIEx_CCoreCryptStore* m_transport;
};
