#pragma once
// The fingerprint operations of the advanced USB WBF match-on-chip data modules.
// The family shares the operations of the class it derives from.
#include "FPAPI_WBFMOCDataFPModule.h"

class FPAPI_WBFMOCDataAdvFPModule : public FPAPI_WBFMOCDataFPModule {
public:
    explicit FPAPI_WBFMOCDataAdvFPModule(BaseAPIEx_WBFKey* transport);
    ~FPAPI_WBFMOCDataAdvFPModule() override;
};
