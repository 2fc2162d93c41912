/*
 * Builds the WBF loader's core: one device object on a WBF transport with no pause.
 */
#include "WBFFPLoaderCore.h"

#include "DevAPI_WBFFPLoader.h"

WBFFPLoaderCore::WBFFPLoaderCore(_COSAPI_COSTYPE cosType) : WBFKeyCore(cosType) {}

WBFFPLoaderCore::~WBFFPLoaderCore() = default;

COSRet WBFFPLoaderCore::getDevAPI(DevAPI** out) { return make<DevAPI_WBFFPLoader>(out); }
