#pragma once
// Fingerprint operations of the smart key on the serial line; the worker asks the key for its state.
#include "FPAPI_SKFSerial.h"
#include "FPAPI_SKFKeyWorkers.h"

class FPAPI_SKFAdvSerial final : public FPAPI_SKFKeyWorkersOf<FPAPI_SKFSerial> {
public:
    explicit FPAPI_SKFAdvSerial(BaseAPIEx_SerialFPModule* baseAPI);
    // The workers end while the object is still whole.
    ~FPAPI_SKFAdvSerial() override { endWorkers(); }
};
