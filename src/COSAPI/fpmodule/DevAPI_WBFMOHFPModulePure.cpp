#include "DevAPI_WBFMOHFPModulePure.h"

DevAPI_WBFMOHFPModulePure::DevAPI_WBFMOHFPModulePure(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

DevAPI_WBFMOHFPModulePure::~DevAPI_WBFMOHFPModulePure() = default;

COSRet DevAPI_WBFMOHFPModulePure::getSupportedDevInfo(uint32_t*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_WBFMOHFPModulePure::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) {
    return COSRet::NOT_SUPPORTED;
}
