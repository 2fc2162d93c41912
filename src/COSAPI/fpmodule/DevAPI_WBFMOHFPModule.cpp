#include "DevAPI_WBFMOHFPModule.h"

DevAPI_WBFMOHFPModule::DevAPI_WBFMOHFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_WBFMOHFullModule<DevAPI_WBFMOHFPModulePure>(transport, cosType) {}

DevAPI_WBFMOHFPModule::~DevAPI_WBFMOHFPModule() = default;
