/*
 * Hands the abort time-out, enrolment pause and ADV_POLICY to the worker base, which does the
 * rest.
 */
#include "FPAPI_SerialMOCAdvFPModule.h"

FPAPI_SerialMOCAdvFPModule::FPAPI_SerialMOCAdvFPModule(BaseAPIEx_SerialFPModule* transport)
    : FPMOCWorkerModule(ABORT_TIMEOUT_MS, ENROLL_PAUSE_MS, transport, ADV_POLICY) {}

FPAPI_SerialMOCAdvFPModule::~FPAPI_SerialMOCAdvFPModule() = default;
