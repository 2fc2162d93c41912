#pragma once
// Fingerprint operations of the smart key on the key behind a UART bridge; the key reports its state by itself and the worker only reads.
#include "FPAPI_SKFUartUKey.h"
#include "FPAPI_SKFKeyWorkers.h"

class FPAPI_SKFAdvUartUKey final : public FPAPI_SKFKeyWorkersOf<FPAPI_SKFUartUKey> {
public:
    explicit FPAPI_SKFAdvUartUKey(BaseAPIEx_WBFKey* baseAPI);
    // The workers end while the object is still whole.
    ~FPAPI_SKFAdvUartUKey() override { endWorkers(); }
};
