#include "FPAPI_SerialMOH80FPModule.h"

FPAPI_SerialMOH80FPModule::FPAPI_SerialMOH80FPModule(BaseAPIEx_SerialFPModule* transport) : m_transport(transport) {}

FPAPI_SerialMOH80FPModule::~FPAPI_SerialMOH80FPModule() = default;
