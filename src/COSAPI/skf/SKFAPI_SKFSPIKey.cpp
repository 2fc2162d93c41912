/*
 * Builds the SPI-bridge channel; only its MAC marker differs from the defaults.
 */
#include "SKFAPI_SKFSPIKey.h"

SKFAPI_SKFSPIKey::SKFAPI_SKFSPIKey(BaseAPIEx_SPIKey* baseAPI) : SKFChannel(baseAPI) {}
