#pragma once
// The fingerprint operations of the advanced serial match-on-chip modules.
// The family shares the operations of the class it derives from.
#include "FPAPI_SerialMOCFPModule.h"

class FPAPI_SerialMOCAdvFPModule : public FPAPI_SerialMOCFPModule {
public:
    explicit FPAPI_SerialMOCAdvFPModule(BaseAPIEx_SerialFPModule* transport);
    ~FPAPI_SerialMOCAdvFPModule() override;
};
