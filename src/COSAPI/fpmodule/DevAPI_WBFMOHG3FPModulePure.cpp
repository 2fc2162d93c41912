#include "DevAPI_WBFMOHG3FPModulePure.h"

DevAPI_WBFMOHG3FPModulePure::DevAPI_WBFMOHG3FPModulePure(BaseAPIEx_WBFKey* transport, uint64_t enrollPressCount,
                                                         uint64_t enrollPressCount2)
    : m_transport(transport), m_enrollPressCount(enrollPressCount), m_enrollPressCount2(enrollPressCount2) {}

DevAPI_WBFMOHG3FPModulePure::~DevAPI_WBFMOHG3FPModulePure() = default;

COSRet DevAPI_WBFMOHG3FPModulePure::getSupportedDevInfo(uint32_t*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_WBFMOHG3FPModulePure::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) {
    return COSRet::NOT_SUPPORTED;
}
