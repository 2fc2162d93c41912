/*
 * Builds the worker-polled WBF data module: 32 ms abort time-out, no enrolment pause.
 */
#include "FPAPI_WBFMOCDataAdvFPModule.h"

FPAPI_WBFMOCDataAdvFPModule::FPAPI_WBFMOCDataAdvFPModule(BaseAPIEx_WBFKey* transport)
    : FPMOCWorkerModule(ABORT_TIMEOUT_MS, ENROLL_PAUSE_MS, transport) {}

FPAPI_WBFMOCDataAdvFPModule::~FPAPI_WBFMOCDataAdvFPModule() = default;
