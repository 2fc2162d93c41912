/*
 * Hands the abort time-out and zero pause to the worker base, passing no policy of its own.
 */
#include "FPAPI_SerialMOCDataAdvFPModule.h"

FPAPI_SerialMOCDataAdvFPModule::FPAPI_SerialMOCDataAdvFPModule(BaseAPIEx_SerialFPModule* transport)
    : FPMOCWorkerModule(ABORT_TIMEOUT_MS, ENROLL_PAUSE_MS, transport) {}

FPAPI_SerialMOCDataAdvFPModule::~FPAPI_SerialMOCDataAdvFPModule() = default;
