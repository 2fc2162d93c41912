#include "FPAPI_WBFMOCDataFPModule.h"

#include "FPModuleLink_WBFKey.h"

FPAPI_WBFMOCDataFPModule::FPAPI_WBFMOCDataFPModule(BaseAPIEx_WBFKey* transport)
    : FPAPI_MOCDataModule(std::unique_ptr<FPModuleLink>(new FPModuleLink_WBFKey(transport))),
      m_transport(transport) {}

FPAPI_WBFMOCDataFPModule::~FPAPI_WBFMOCDataFPModule() = default;
