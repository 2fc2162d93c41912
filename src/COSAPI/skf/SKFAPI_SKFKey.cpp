/*
 * Builds the HID-key channel, adding nothing to SKFChannel's behaviour.
 */
#include "SKFAPI_SKFKey.h"

SKFAPI_SKFKey::SKFAPI_SKFKey(BaseAPIEx_HIDKey* baseAPI) : SKFChannel(baseAPI) {}
