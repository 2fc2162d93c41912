#include "DevAPI_WBFMOH160FPModule.h"

DevAPI_WBFMOH160FPModule::DevAPI_WBFMOH160FPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_WBFMOH160FPModulePure(transport), m_cosType(cosType) {}

DevAPI_WBFMOH160FPModule::~DevAPI_WBFMOH160FPModule() = default;
