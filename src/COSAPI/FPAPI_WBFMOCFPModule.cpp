/*
 * Keeps the transport pointer it is given; the defaulted destructor leaves it undeleted.
 */
#include "FPAPI_WBFMOCFPModule.h"

FPAPI_WBFMOCFPModule::FPAPI_WBFMOCFPModule(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

FPAPI_WBFMOCFPModule::~FPAPI_WBFMOCFPModule() = default;
