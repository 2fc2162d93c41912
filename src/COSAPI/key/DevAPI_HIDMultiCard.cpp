/*
 * Provides the multi-slot reader's device object: the only field it fills is a firmware version of
 * 0, set without any exchange.
 */
#include "DevAPI_HIDMultiCard.h"

// m_feature is created here and freed with the object.
DevAPI_HIDMultiCard::DevAPI_HIDMultiCard(BaseAPIEx_HIDKey* transport)
    : KeyDevice(transport), m_feature(new COSFeature_USBMultiCard) {}
DevAPI_HIDMultiCard::~DevAPI_HIDMultiCard() = default;

COSRet DevAPI_HIDMultiCard::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = SUPPORTED_DEVINFO;
    return COSRet::OK;
}

COSRet DevAPI_HIDMultiCard::fillDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    (void)devHandle;
    (void)devCtx;
    // The reader reports no version of its own.
    if ((mask & COSAPI_DEVINFO_FIRMWAREVERSION) != 0) info->firmwareVersion = 0;
    return COSRet::OK;
}
