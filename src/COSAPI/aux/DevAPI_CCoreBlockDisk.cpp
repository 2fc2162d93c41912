/*
 * Answers the CCore block disk's device-object calls. It reports no information field, sends
 * information queries through the shared mask check once a transport is present, and on connect
 * only runs the transport's lock hook on the device name.
 */
#include "DevAPI_CCoreBlockDisk.h"

#include "CCoreDevInfo.h"

DevAPI_CCoreBlockDisk::DevAPI_CCoreBlockDisk(BaseAPIEx_CCoreCryptStore* transport) : m_transport(transport) {}

DevAPI_CCoreBlockDisk::~DevAPI_CCoreBlockDisk() = default;

COSRet DevAPI_CCoreBlockDisk::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = 0;
    return COSRet::OK;
}

COSRet DevAPI_CCoreBlockDisk::getDeviceInfo(void*, void*, uint32_t mask, _COSAPI_DevInfo* info) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    return CCore_CheckDevInfoMask(*this, mask, info);
}

COSRet DevAPI_CCoreBlockDisk::initdevice(void*, void*, const uint8_t* devName, size_t length) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    return m_transport->initCommunicateMutex(devName, length);
}
