#include "FPAPI_WBFMOCDataAdvFPModule.h"

FPAPI_WBFMOCDataAdvFPModule::FPAPI_WBFMOCDataAdvFPModule(BaseAPIEx_WBFKey* transport)
    : FPAPI_WBFMOCDataFPModule(transport) {}

FPAPI_WBFMOCDataAdvFPModule::~FPAPI_WBFMOCDataAdvFPModule() = default;
