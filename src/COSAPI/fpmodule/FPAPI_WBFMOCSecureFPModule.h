#pragma once
// The fingerprint operations of the USB WBF match-on-chip modules with a secure connection.
// The family shares the operations of the class it derives from.
#include "FPAPI_WBFMOCDataFPModule.h"

class FPAPI_WBFMOCSecureFPModule : public FPAPI_WBFMOCDataFPModule {
public:
    explicit FPAPI_WBFMOCSecureFPModule(BaseAPIEx_WBFKey* transport);
    ~FPAPI_WBFMOCSecureFPModule() override;
};
