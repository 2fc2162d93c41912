#include "DevAPI_WBFMOSFPModulePure.h"

DevAPI_WBFMOSFPModulePure::DevAPI_WBFMOSFPModulePure(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType)
    : m_transport(transport), m_cosType(cosType) {}

DevAPI_WBFMOSFPModulePure::~DevAPI_WBFMOSFPModulePure() = default;

COSRet DevAPI_WBFMOSFPModulePure::getSupportedDevInfo(uint32_t*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_WBFMOSFPModulePure::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) {
    return COSRet::NOT_SUPPORTED;
}
