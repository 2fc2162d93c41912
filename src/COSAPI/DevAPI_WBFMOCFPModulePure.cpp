/*
 * Base that stores the transport and answers NOT_SUPPORTED to both device-information queries,
 * leaving their arguments unread.
 */
#include "DevAPI_WBFMOCFPModulePure.h"

DevAPI_WBFMOCFPModulePure::DevAPI_WBFMOCFPModulePure(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

DevAPI_WBFMOCFPModulePure::~DevAPI_WBFMOCFPModulePure() = default;

COSRet DevAPI_WBFMOCFPModulePure::getSupportedDevInfo(uint32_t*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_WBFMOCFPModulePure::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) {
    return COSRet::NOT_SUPPORTED;
}
