/*
 * Joins the 160-family plain class to the session template, which receives the COS type and the
 * transport.
 */
#include "DevAPI_WBFMOH160FPModule.h"

DevAPI_WBFMOH160FPModule::DevAPI_WBFMOH160FPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_FPModuleSession<DevAPI_WBFMOH160FPModulePure>(cosType, transport) {}

DevAPI_WBFMOH160FPModule::~DevAPI_WBFMOH160FPModule() = default;
