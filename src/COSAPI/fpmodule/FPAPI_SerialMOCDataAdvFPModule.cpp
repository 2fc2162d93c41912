#include "FPAPI_SerialMOCDataAdvFPModule.h"

FPAPI_SerialMOCDataAdvFPModule::FPAPI_SerialMOCDataAdvFPModule(BaseAPIEx_SerialFPModule* transport)
    : FPAPI_SerialMOCDataFPModule(transport) {}

FPAPI_SerialMOCDataAdvFPModule::~FPAPI_SerialMOCDataAdvFPModule() = default;
