#include "FPAPI_WBFMOCAdvFPModule.h"

FPAPI_WBFMOCAdvFPModule::FPAPI_WBFMOCAdvFPModule(BaseAPIEx_WBFKey* transport) : FPAPI_WBFMOCFPModule(transport) {}

FPAPI_WBFMOCAdvFPModule::~FPAPI_WBFMOCAdvFPModule() = default;
