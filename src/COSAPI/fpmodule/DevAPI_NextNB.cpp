#include "DevAPI_NextNB.h"

DevAPI_NextNB::DevAPI_NextNB(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

DevAPI_NextNB::~DevAPI_NextNB() = default;

COSRet DevAPI_NextNB::getSupportedDevInfo(uint32_t*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_NextNB::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) { return COSRet::NOT_SUPPORTED; }
