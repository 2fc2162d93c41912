#include "TestAPI_SerialFPModule.h"

TestAPI_SerialFPModule::TestAPI_SerialFPModule(BaseAPIEx_SerialFPModule* transport) : m_transport(transport) {}

TestAPI_SerialFPModule::~TestAPI_SerialFPModule() = default;
