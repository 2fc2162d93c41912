/*
 * Joins the plain-family class to the session template, which receives the COS type and the
 * transport.
 */
#include "DevAPI_WBFMOHFPModule.h"

DevAPI_WBFMOHFPModule::DevAPI_WBFMOHFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_FPModuleSession<DevAPI_WBFMOHFPModulePure>(cosType, transport) {}

DevAPI_WBFMOHFPModule::~DevAPI_WBFMOHFPModule() = default;
