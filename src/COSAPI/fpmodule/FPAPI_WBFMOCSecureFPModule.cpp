#include "FPAPI_WBFMOCSecureFPModule.h"

FPAPI_WBFMOCSecureFPModule::FPAPI_WBFMOCSecureFPModule(BaseAPIEx_WBFKey* transport)
    : FPAPI_WBFMOCDataFPModule(transport) {}

FPAPI_WBFMOCSecureFPModule::~FPAPI_WBFMOCSecureFPModule() = default;
