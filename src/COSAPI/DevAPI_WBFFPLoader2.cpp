/*
 * Keeps the given transport; both device-information queries answer NOT_SUPPORTED without reading
 * their arguments.
 */
#include "DevAPI_WBFFPLoader2.h"

DevAPI_WBFFPLoader2::DevAPI_WBFFPLoader2(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

DevAPI_WBFFPLoader2::~DevAPI_WBFFPLoader2() = default;

COSRet DevAPI_WBFFPLoader2::getSupportedDevInfo(uint32_t*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_WBFFPLoader2::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) { return COSRet::NOT_SUPPORTED; }
