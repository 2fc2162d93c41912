#pragma once
// The fingerprint operations of the serial match-on-chip data modules whose
// state is polled by a worker thread of the object.
#include "FPMOCWorkerModule.h"
#include "FPAPI_SerialMOCDataFPModule.h"

class FPAPI_SerialMOCDataAdvFPModule : public FPMOCWorkerModule<FPAPI_SerialMOCDataFPModule> {
public:
    static constexpr uint64_t ABORT_TIMEOUT_MS = 32;
    static constexpr uint64_t ENROLL_PAUSE_MS = 0;

    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_SerialMOCDataAdvFPModule(BaseAPIEx_SerialFPModule* transport);
    ~FPAPI_SerialMOCDataAdvFPModule() override;
};
