/*
 * Puts the shared data-module operations on a link that uses the WBF key protocol parameters over
 * the shared transport.
 */
#include "FPAPI_WBFMOCDataFPModule.h"

#include "BaseAPIEx_WBFKey.h"
#include "ProtocalParam_WBFKey.h"

FPAPI_WBFMOCDataFPModule::FPAPI_WBFMOCDataFPModule(BaseAPIEx_WBFKey* transport)
    : FPAPI_MOCDataModule(FPModuleLink_Make<ProtocalParam_WBFKey>(transport)),
      m_transport(transport) {}

FPAPI_WBFMOCDataFPModule::~FPAPI_WBFMOCDataFPModule() = default;
