/*
 * Builds the shared template store on a link made for the WBF key's protocol parameters, and keeps
 * the transport for transport().
 */
#include "QMXVAPI_WBFMOH160FPModule.h"

#include "BaseAPIEx_WBFKey.h"
#include "ProtocalParam_WBFKey.h"

QMXVAPI_WBFMOH160FPModule::QMXVAPI_WBFMOH160FPModule(BaseAPIEx_WBFKey* transport) : QMXVAPI_FPModule(FPModuleLink_Make<ProtocalParam_WBFKey>(transport)), m_transport(transport) {}

QMXVAPI_WBFMOH160FPModule::~QMXVAPI_WBFMOH160FPModule() = default;
