#include "DevAPI_WBFMOH96FPModulePure.h"

DevAPI_WBFMOH96FPModulePure::DevAPI_WBFMOH96FPModulePure(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

DevAPI_WBFMOH96FPModulePure::~DevAPI_WBFMOH96FPModulePure() = default;

COSRet DevAPI_WBFMOH96FPModulePure::getSupportedDevInfo(uint32_t*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_WBFMOH96FPModulePure::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) {
    return COSRet::NOT_SUPPORTED;
}
