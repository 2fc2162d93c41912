#include "DevAPI_WBFMOH160FPModule.h"

DevAPI_WBFMOH160FPModule::DevAPI_WBFMOH160FPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_WBFMOHFullModule<DevAPI_WBFMOH160FPModulePure>(transport, cosType) {}

DevAPI_WBFMOH160FPModule::~DevAPI_WBFMOH160FPModule() = default;
