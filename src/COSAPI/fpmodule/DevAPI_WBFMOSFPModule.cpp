#include "DevAPI_WBFMOSFPModule.h"

DevAPI_WBFMOSFPModule::DevAPI_WBFMOSFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_WBFMOSFPModulePure(transport, cosType) {}

DevAPI_WBFMOSFPModule::~DevAPI_WBFMOSFPModule() = default;
