#pragma once
// The fingerprint operations of the USB WBF match-on-chip modules without
// identity table whose state is polled by a worker thread of the object.
#include "FPMOCWorkerModule.h"
#include "FPAPI_WBFMOCFPModule.h"

class FPAPI_WBFMOCAdvFPModule : public FPMOCWorkerModule<FPAPI_WBFMOCFPModule> {
public:
    static constexpr uint64_t ABORT_TIMEOUT_MS = 32;
    static constexpr uint64_t ENROLL_PAUSE_MS = 0;

    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_WBFMOCAdvFPModule(BaseAPIEx_WBFKey* transport);
    ~FPAPI_WBFMOCAdvFPModule() override;
};
