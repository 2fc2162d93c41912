/*
 * Builds the pass-through device's core: one device object on a pause-free WBF transport.
 */
#include "USBNextNBCore.h"

#include "DevAPI_NextNB.h"

USBNextNBCore::USBNextNBCore(_COSAPI_COSTYPE cosType) : WBFKeyCore(cosType) {}

USBNextNBCore::~USBNextNBCore() = default;

COSRet USBNextNBCore::getDevAPI(DevAPI** out) { return make<DevAPI_NextNB>(out); }
