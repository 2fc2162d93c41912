#include "TestAPI_HIDFPModule.h"

TestAPI_HIDFPModule::TestAPI_HIDFPModule(BaseAPIEx_HIDKey* transport) : m_transport(transport) {}

TestAPI_HIDFPModule::~TestAPI_HIDFPModule() = default;
