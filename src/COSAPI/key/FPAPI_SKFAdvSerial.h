#pragma once
// Fingerprint operations of the smart key on the serial line; the worker asks the key for its state.
#include "FPAPI_SKFSerial.h"
#include "FPAPI_SKFKeyWorkers.h"

class FPAPI_SKFAdvSerial : public FPAPI_SKFKeyWorkersOf<FPAPI_SKFSerial> {
public:
    explicit FPAPI_SKFAdvSerial(BaseAPIEx_SerialFPModule* baseAPI);
};
