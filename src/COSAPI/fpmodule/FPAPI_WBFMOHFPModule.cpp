#include "FPAPI_WBFMOHFPModule.h"

FPAPI_WBFMOHFPModule::FPAPI_WBFMOHFPModule(BaseAPIEx_WBFKey* transport, uint8_t) : m_transport(transport) {}

FPAPI_WBFMOHFPModule::~FPAPI_WBFMOHFPModule() = default;
