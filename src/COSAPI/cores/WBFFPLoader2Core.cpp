/*
 * Builds the second loader's core: a device object on a WBF transport with an optional pause.
 */
#include "WBFFPLoader2Core.h"

#include "DevAPI_WBFFPLoader2.h"

// Delegates with sleepMs 0, so the transport never pauses.
WBFFPLoader2Core::WBFFPLoader2Core(_COSAPI_COSTYPE cosType) : WBFFPLoader2Core(cosType, 0) {}

WBFFPLoader2Core::WBFFPLoader2Core(_COSAPI_COSTYPE cosType, size_t sleepMs) : WBFKeyCore(cosType, sleepMs) {}

WBFFPLoader2Core::~WBFFPLoader2Core() = default;

COSRet WBFFPLoader2Core::getDevAPI(DevAPI** out) { return make<DevAPI_WBFFPLoader2>(out); }
