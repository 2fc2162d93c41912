#include "FPAPI_SerialMOHFPModule.h"

FPAPI_SerialMOHFPModule::FPAPI_SerialMOHFPModule(BaseAPIEx_SerialFPModule* transport, uint8_t)
    : m_transport(transport) {}

FPAPI_SerialMOHFPModule::~FPAPI_SerialMOHFPModule() = default;
