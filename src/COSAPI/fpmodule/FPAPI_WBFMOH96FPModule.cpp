#include "FPAPI_WBFMOH96FPModule.h"

FPAPI_WBFMOH96FPModule::FPAPI_WBFMOH96FPModule(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

FPAPI_WBFMOH96FPModule::~FPAPI_WBFMOH96FPModule() = default;
