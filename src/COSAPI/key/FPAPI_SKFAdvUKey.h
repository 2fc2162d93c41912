#pragma once
// Fingerprint operations of the smart key on the USB key; the worker asks the key for its state.
#include "FPAPI_SKFUKey.h"
#include "FPAPI_SKFKeyWorkers.h"

class FPAPI_SKFAdvUKey final : public FPAPI_SKFKeyWorkersOf<FPAPI_SKFUKey> {
public:
    explicit FPAPI_SKFAdvUKey(BaseAPIEx_WBFKey* baseAPI);
    // The workers end while the object is still whole.
    ~FPAPI_SKFAdvUKey() override { endWorkers(); }
};
