/*
 * Puts the shared match-on-chip operations on a link that uses the WBF key protocol parameters
 * over the transport.
 */
#include "FPAPI_WBFMOCFPModule.h"

#include "BaseAPIEx_WBFKey.h"
#include "ProtocalParam_WBFKey.h"

FPAPI_WBFMOCFPModule::FPAPI_WBFMOCFPModule(BaseAPIEx_WBFKey* transport)
    : FPAPI_MOCModule(FPModuleLink_Make<ProtocalParam_WBFKey>(transport)), m_transport(transport) {}

FPAPI_WBFMOCFPModule::~FPAPI_WBFMOCFPModule() = default;
