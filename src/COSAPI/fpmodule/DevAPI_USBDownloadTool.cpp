#include "DevAPI_USBDownloadTool.h"

DevAPI_USBDownloadTool::DevAPI_USBDownloadTool(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

DevAPI_USBDownloadTool::~DevAPI_USBDownloadTool() = default;

COSRet DevAPI_USBDownloadTool::getSupportedDevInfo(uint32_t*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_USBDownloadTool::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) { return COSRet::NOT_SUPPORTED; }
