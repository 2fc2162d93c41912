/*
 * Builds the USB-key channel; only its MAC marker differs from the defaults.
 */
#include "SKFAPI_SKFUKey.h"

SKFAPI_SKFUKey::SKFAPI_SKFUKey(BaseAPIEx_WBFKey* baseAPI) : SKFChannel(baseAPI) {}
