#pragma once
// The fingerprint operations of the USB WBF match-on-chip modules with a secure connection.
// Answers NOT_SUPPORTED until the family's operations are written.
#include "FPAPI_WBFMOCDataFPModule.h"

class FPAPI_WBFMOCSecureFPModule : public FPAPI_WBFMOCDataFPModule {
public:
    explicit FPAPI_WBFMOCSecureFPModule(BaseAPIEx_WBFKey* transport);
    ~FPAPI_WBFMOCSecureFPModule() override;
};
