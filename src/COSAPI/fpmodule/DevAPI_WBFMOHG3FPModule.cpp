#include "DevAPI_WBFMOHG3FPModule.h"

DevAPI_WBFMOHG3FPModule::DevAPI_WBFMOHG3FPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType,
                                                 uint64_t enrollPressCount, uint64_t enrollPressCount2)
    : DevAPI_WBFMOHG3FPModulePure(transport, enrollPressCount, enrollPressCount2), m_cosType(cosType) {}

DevAPI_WBFMOHG3FPModule::~DevAPI_WBFMOHG3FPModule() = default;
