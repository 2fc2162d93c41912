#include "TestAPI_WBFFPModule.h"

TestAPI_WBFFPModule::TestAPI_WBFFPModule(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

TestAPI_WBFFPModule::~TestAPI_WBFFPModule() = default;
