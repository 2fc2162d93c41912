/*
 * Builds the USB lock module's core: a device object on a WBF key transport without pause.
 */
#include "USBLockModuleCore.h"

#include "DevAPI_USBLockModule.h"

USBLockModuleCore::USBLockModuleCore(_COSAPI_COSTYPE cosType) : WBFKeyCore(cosType) {}

USBLockModuleCore::~USBLockModuleCore() = default;

COSRet USBLockModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_USBLockModule>(out); }
