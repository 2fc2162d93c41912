/*
 * UART-bridged smart key; keyReports true, so its workers only read the key's reports.
 */
#include "FPAPI_SKFAdvUartUKey.h"

FPAPI_SKFAdvUartUKey::FPAPI_SKFAdvUartUKey(BaseAPIEx_WBFKey* baseAPI) : FPAPI_SKFKeyWorkersOf<FPAPI_SKFUartUKey>(baseAPI, true) {}
