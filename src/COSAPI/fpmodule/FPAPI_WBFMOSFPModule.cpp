#include "FPAPI_WBFMOSFPModule.h"

FPAPI_WBFMOSFPModule::FPAPI_WBFMOSFPModule(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

FPAPI_WBFMOSFPModule::~FPAPI_WBFMOSFPModule() = default;
