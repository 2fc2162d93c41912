/*
 * Builds one device object per core on the transport type that core names as its SerialLineCore
 * argument; the destructors are defaulted and no device object is given the COS type.
 */
#include "SerialLoaderCores.h"

#include "DevAPI_SerialBlockLoader.h"
#include "DevAPI_SerialFPLoader.h"
#include "DevAPI_SerialLockFPModule.h"
#include "DevAPI_SerialN471Loader.h"
#include "DevAPI_SerialSimple.h"

SerialSimpleFPModuleCore::~SerialSimpleFPModuleCore() = default;
SerialLockFPModuleCore::~SerialLockFPModuleCore() = default;
SerialLock2FPModuleCore::~SerialLock2FPModuleCore() = default;
SerialFPLoaderCore::~SerialFPLoaderCore() = default;
SerialFP2LoaderCore::~SerialFP2LoaderCore() = default;
SerialFPLock2LoaderCore::~SerialFPLock2LoaderCore() = default;
SerialN471LoaderCore::~SerialN471LoaderCore() = default;

COSRet SerialSimpleFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_SerialSimple>(out); }
// The two lock-module versions share BaseAPIEx_SerialLockFPModule and differ only in device class;
// the second lock loader below uses that transport too.
COSRet SerialLockFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_SerialLockFPModule>(out); }
COSRet SerialLock2FPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_SerialLock2FPModule>(out); }
COSRet SerialFPLoaderCore::getDevAPI(DevAPI** out) { return make<DevAPI_SerialFPLoader>(out); }
COSRet SerialFP2LoaderCore::getDevAPI(DevAPI** out) { return make<DevAPI_SerialFP2Loader>(out); }
COSRet SerialFPLock2LoaderCore::getDevAPI(DevAPI** out) { return make<DevAPI_SerialLock2Loader>(out); }
COSRet SerialN471LoaderCore::getDevAPI(DevAPI** out) { return make<DevAPI_SerialN471Loader>(out); }
