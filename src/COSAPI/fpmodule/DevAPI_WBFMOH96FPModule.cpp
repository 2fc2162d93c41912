/*
 * Joins the 96-family plain class to the session template, which receives the COS type and the
 * transport.
 */
#include "DevAPI_WBFMOH96FPModule.h"

DevAPI_WBFMOH96FPModule::DevAPI_WBFMOH96FPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_FPModuleSession<DevAPI_WBFMOH96FPModulePure>(cosType, transport) {}

DevAPI_WBFMOH96FPModule::~DevAPI_WBFMOH96FPModule() = default;
