#pragma once
// The fingerprint operations of the advanced serial match-on-chip modules
// that keep a slot identity table.
// The family shares the operations of the class it derives from.
#include "FPAPI_SerialMOCDataFPModule.h"

class FPAPI_SerialMOCDataAdvFPModule : public FPAPI_SerialMOCDataFPModule {
public:
    explicit FPAPI_SerialMOCDataAdvFPModule(BaseAPIEx_SerialFPModule* transport);
    ~FPAPI_SerialMOCDataAdvFPModule() override;
};
