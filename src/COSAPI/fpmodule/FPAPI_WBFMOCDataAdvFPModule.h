#pragma once
// The fingerprint operations of the USB WBF match-on-chip data modules whose
// state is polled by a worker thread of the object.
#include "FPMOCWorkerModule.h"
#include "FPAPI_WBFMOCDataFPModule.h"

class FPAPI_WBFMOCDataAdvFPModule : public FPMOCWorkerModule<FPAPI_WBFMOCDataFPModule> {
public:
    static constexpr uint64_t ABORT_TIMEOUT_MS = 32;
    static constexpr uint64_t ENROLL_PAUSE_MS = 0;

    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_WBFMOCDataAdvFPModule(BaseAPIEx_WBFKey* transport);
    ~FPAPI_WBFMOCDataAdvFPModule() override;
};
