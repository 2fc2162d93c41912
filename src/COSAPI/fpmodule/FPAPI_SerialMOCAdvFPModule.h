#pragma once
// The fingerprint operations of the serial match-on-chip modules without
// identity table whose state is polled by a worker thread of the object.
// The start commands go as one plain exchange under the caller's context,
// the enrolment only after a pause the module needs; every other command is
// the base family's.
#include "FPMOCWorkerModule.h"
#include "FPAPI_SerialMOCFPModule.h"

class FPAPI_SerialMOCAdvFPModule : public FPMOCWorkerModule<FPAPI_SerialMOCFPModule> {
public:
    static constexpr uint64_t ABORT_TIMEOUT_MS = 64;
    static constexpr uint64_t ENROLL_PAUSE_MS = 500;
    static constexpr FPMOCCommandPolicy ADV_POLICY = {true, 300, 300, 0, 0, 800, 500, CALIBRATE_TIMEOUT_MS,
                                                      IMAGE_TIMEOUT_MS, 32, 0, 0, true, true};

    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_SerialMOCAdvFPModule(BaseAPIEx_SerialFPModule* transport);
    ~FPAPI_SerialMOCAdvFPModule() override;
};
