#include "DevAPI_WBFFPLoader.h"

DevAPI_WBFFPLoader::DevAPI_WBFFPLoader(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

DevAPI_WBFFPLoader::~DevAPI_WBFFPLoader() = default;

COSRet DevAPI_WBFFPLoader::getSupportedDevInfo(uint32_t*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_WBFFPLoader::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) { return COSRet::NOT_SUPPORTED; }
