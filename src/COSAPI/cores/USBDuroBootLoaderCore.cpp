/*
 * Builds the sensor boot loader's core: only a device object, on a WBF key transport with no
 * pause.
 */
#include "USBDuroBootLoaderCore.h"

#include "DevAPI_USBDuroBootLoader.h"

USBDuroBootLoaderCore::USBDuroBootLoaderCore(_COSAPI_COSTYPE cosType) : WBFKeyCore(cosType) {}

USBDuroBootLoaderCore::~USBDuroBootLoaderCore() = default;

COSRet USBDuroBootLoaderCore::getDevAPI(DevAPI** out) { return make<DevAPI_USBDuroBootLoader>(out); }
