/*
 * Joins the G3 plain class to the session template, passing both press counts along with the COS
 * type and the transport.
 */
#include "DevAPI_WBFMOHG3FPModule.h"

DevAPI_WBFMOHG3FPModule::DevAPI_WBFMOHG3FPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType,
                                                 uint64_t mainPressCount, uint64_t pressCount)
    : DevAPI_FPModuleSession<DevAPI_WBFMOHG3FPModulePure>(cosType, transport, mainPressCount, pressCount) {}

DevAPI_WBFMOHG3FPModule::~DevAPI_WBFMOHG3FPModule() = default;
