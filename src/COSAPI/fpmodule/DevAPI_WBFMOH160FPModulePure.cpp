#include "DevAPI_WBFMOH160FPModulePure.h"

DevAPI_WBFMOH160FPModulePure::DevAPI_WBFMOH160FPModulePure(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

DevAPI_WBFMOH160FPModulePure::~DevAPI_WBFMOH160FPModulePure() = default;

COSRet DevAPI_WBFMOH160FPModulePure::getSupportedDevInfo(uint32_t*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_WBFMOH160FPModulePure::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) {
    return COSRet::NOT_SUPPORTED;
}
