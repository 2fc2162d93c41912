/*
 * Implements the device object of the USB SPI bridge: it keeps the transport, answers both device
 * queries with NOT_SUPPORTED and initialisation with OK.
 */
#include "DevAPI_USBMockSPI.h"

DevAPI_USBMockSPI::DevAPI_USBMockSPI(BaseAPIEx_USBMockSPI* transport) : m_transport(transport) {}

DevAPI_USBMockSPI::~DevAPI_USBMockSPI() = default;

COSRet DevAPI_USBMockSPI::getSupportedDevInfo(uint32_t*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_USBMockSPI::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_USBMockSPI::initdevice(void*, void*, const uint8_t*, size_t) { return COSRet::OK; }
