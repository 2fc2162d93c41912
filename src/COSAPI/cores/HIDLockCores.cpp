/*
 * Builds the device objects of the lock-type fingerprint module in its normal and loader modes;
 * each core passes only its COS type to the shared key core, and neither device object is given
 * the COS type.
 */
#include "HIDLockCores.h"

#include "DevAPI_HIDLockFPLoader.h"
#include "DevAPI_HIDLockFPModule.h"

HIDLockFPModuleCore::HIDLockFPModuleCore(_COSAPI_COSTYPE cosType) : HIDKeyCore(cosType) {}

HIDLockFPModuleCore::~HIDLockFPModuleCore() = default;

COSRet HIDLockFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_HIDLockFPModule>(out); }

HIDLockFPLoaderCore::HIDLockFPLoaderCore(_COSAPI_COSTYPE cosType) : HIDKeyCore(cosType) {}

HIDLockFPLoaderCore::~HIDLockFPLoaderCore() = default;

COSRet HIDLockFPLoaderCore::getDevAPI(DevAPI** out) { return make<DevAPI_HIDLockFPLoader>(out); }
