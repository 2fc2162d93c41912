/*
 * Bluetooth device object: the constructor only hands the transport to the pass-through base.
 */
#include "DevAPI_Bluetooth.h"

DevAPI_Bluetooth::DevAPI_Bluetooth(BaseAPIEx_Bluetooth* transport) : DevAPI_PassThrough(transport) {}

DevAPI_Bluetooth::~DevAPI_Bluetooth() = default;

COSRet DevAPI_Bluetooth::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) { return COSRet::NOT_SUPPORTED; }
