/*
 * Builds the worker-polled WBF match-on-chip module: 32 ms abort time-out, no enrolment pause.
 */
#include "FPAPI_WBFMOCAdvFPModule.h"

FPAPI_WBFMOCAdvFPModule::FPAPI_WBFMOCAdvFPModule(BaseAPIEx_WBFKey* transport)
    : FPMOCWorkerModule(ABORT_TIMEOUT_MS, ENROLL_PAUSE_MS, transport) {}

FPAPI_WBFMOCAdvFPModule::~FPAPI_WBFMOCAdvFPModule() = default;
