/*
 * Holds the transport it is given and answers NOT_SUPPORTED to both device-information queries,
 * whatever their arguments.
 */
#include "DevAPI_USBDuroBootLoader.h"

DevAPI_USBDuroBootLoader::DevAPI_USBDuroBootLoader(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

DevAPI_USBDuroBootLoader::~DevAPI_USBDuroBootLoader() = default;

COSRet DevAPI_USBDuroBootLoader::getSupportedDevInfo(uint32_t*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_USBDuroBootLoader::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) {
    return COSRet::NOT_SUPPORTED;
}
