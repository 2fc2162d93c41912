#include "FPAPI_SerialMOSFPModule.h"

FPAPI_SerialMOSFPModule::FPAPI_SerialMOSFPModule(BaseAPIEx_SerialFPModule* transport) : m_transport(transport) {}

FPAPI_SerialMOSFPModule::~FPAPI_SerialMOSFPModule() = default;
