/*
 * USB smart key; keyReports false, so its workers poll the key for state.
 */
#include "FPAPI_SKFAdvUKey.h"

FPAPI_SKFAdvUKey::FPAPI_SKFAdvUKey(BaseAPIEx_WBFKey* baseAPI) : FPAPI_SKFKeyWorkersOf<FPAPI_SKFUKey>(baseAPI, false) {}
