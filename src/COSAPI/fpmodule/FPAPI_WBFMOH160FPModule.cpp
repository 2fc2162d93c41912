#include "FPAPI_WBFMOH160FPModule.h"

FPAPI_WBFMOH160FPModule::FPAPI_WBFMOH160FPModule(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

FPAPI_WBFMOH160FPModule::~FPAPI_WBFMOH160FPModule() = default;
