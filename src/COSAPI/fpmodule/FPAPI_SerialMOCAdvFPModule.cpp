#include "FPAPI_SerialMOCAdvFPModule.h"

FPAPI_SerialMOCAdvFPModule::FPAPI_SerialMOCAdvFPModule(BaseAPIEx_SerialFPModule* transport)
    : FPAPI_SerialMOCFPModule(transport) {}

FPAPI_SerialMOCAdvFPModule::~FPAPI_SerialMOCAdvFPModule() = default;
