/*
 * Stores the transport pointer it is given; the defaulted destructor adds no cleanup.
 */
#include "FPAPI_WBFMOCDataFPModule.h"

FPAPI_WBFMOCDataFPModule::FPAPI_WBFMOCDataFPModule(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

FPAPI_WBFMOCDataFPModule::~FPAPI_WBFMOCDataFPModule() = default;
