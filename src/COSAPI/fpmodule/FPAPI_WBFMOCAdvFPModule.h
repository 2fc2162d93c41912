#pragma once
// The fingerprint operations of the advanced USB WBF match-on-chip modules.
// The family shares the operations of the class it derives from.
#include "FPAPI_WBFMOCFPModule.h"

class FPAPI_WBFMOCAdvFPModule : public FPAPI_WBFMOCFPModule {
public:
    explicit FPAPI_WBFMOCAdvFPModule(BaseAPIEx_WBFKey* transport);
    ~FPAPI_WBFMOCAdvFPModule() override;
};
