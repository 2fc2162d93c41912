#include "FPAPI_WBFMOCFPModule.h"

#include "FPModuleLink_WBFKey.h"

FPAPI_WBFMOCFPModule::FPAPI_WBFMOCFPModule(BaseAPIEx_WBFKey* transport)
    : FPAPI_MOCModule(std::unique_ptr<FPModuleLink>(new FPModuleLink_WBFKey(transport))), m_transport(transport) {}

FPAPI_WBFMOCFPModule::~FPAPI_WBFMOCFPModule() = default;
