/*
 * Builds the self-tests on a Brenn link. DeviceCheck{false, 0} asks every module and keeps the
 * caller's timeout.
 */
#include "TestAPI_BrennModule.h"

#include "FPModuleBrennLink.h"

TestAPI_BrennModule::TestAPI_BrennModule(BaseAPIEx_BrennModule* transport)
    : TestAPI_FPModule(FPModuleBrennLink_Make(transport), DeviceCheck{false, 0}), m_transport(transport) {}

TestAPI_BrennModule::~TestAPI_BrennModule() = default;
