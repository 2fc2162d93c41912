#include "TestAPI_BrennModule.h"

TestAPI_BrennModule::TestAPI_BrennModule(BaseAPIEx_BrennModule* transport) : m_transport(transport) {}

TestAPI_BrennModule::~TestAPI_BrennModule() = default;
