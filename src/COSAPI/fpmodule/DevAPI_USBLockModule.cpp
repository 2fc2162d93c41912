#include "DevAPI_USBLockModule.h"

DevAPI_USBLockModule::DevAPI_USBLockModule(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

DevAPI_USBLockModule::~DevAPI_USBLockModule() = default;

COSRet DevAPI_USBLockModule::getSupportedDevInfo(uint32_t*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_USBLockModule::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) { return COSRet::NOT_SUPPORTED; }
