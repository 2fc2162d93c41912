#pragma once
// The multi-slot card reader's device object: only a version, always 0.
// Its card slots are served by ReaderAPI_HIDMultiCard.
#include <memory>

#include "BaseAPIEx_HIDKey.h"
#include "COSFeature.h"
#include "KeyDevice.h"
#include "ProtocalParam_HIDKey.h"

class DevAPI_HIDMultiCard : public KeyDevice<BaseAPIEx_HIDKey, ProtocalParam_HIDKey> {
public:
    static constexpr uint32_t SUPPORTED_DEVINFO = COSAPI_DEVINFO_FIRMWAREVERSION;

    explicit DevAPI_HIDMultiCard(BaseAPIEx_HIDKey* transport);
    ~DevAPI_HIDMultiCard() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;

protected:
    COSRet fillDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;

private:
    std::unique_ptr<COSFeature_USBMultiCard> m_feature;
};
