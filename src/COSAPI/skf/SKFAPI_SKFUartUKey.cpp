/*
 * Builds the UART-bridge channel with its own command set and module-packet raw form.
 */
#include "SKFAPI_SKFUartUKey.h"

SKFAPI_SKFUartUKey::SKFAPI_SKFUartUKey(BaseAPIEx_WBFKey* baseAPI) : SKFChannel(baseAPI) {}
