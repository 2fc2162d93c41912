/*
 * Serial-line smart key; keyReports false, so its workers poll the key for state.
 */
#include "FPAPI_SKFAdvSerial.h"

FPAPI_SKFAdvSerial::FPAPI_SKFAdvSerial(BaseAPIEx_SerialFPModule* baseAPI) : FPAPI_SKFKeyWorkersOf<FPAPI_SKFSerial>(baseAPI, false) {}
