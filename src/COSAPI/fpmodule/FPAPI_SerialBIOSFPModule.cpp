#include "FPAPI_SerialBIOSFPModule.h"

FPAPI_SerialBIOSFPModule::FPAPI_SerialBIOSFPModule(BaseAPIEx_SerialFPModule* transport) : m_transport(transport) {}

FPAPI_SerialBIOSFPModule::~FPAPI_SerialBIOSFPModule() = default;
