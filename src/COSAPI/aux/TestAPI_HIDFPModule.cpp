/*
 * Wraps the shared HID transport in a fingerprint-module link and passes it to the self-test base
 * with the device check turned on.
 */
#include "TestAPI_HIDFPModule.h"

#include "FPModuleHIDLink.h"

TestAPI_HIDFPModule::TestAPI_HIDFPModule(BaseAPIEx_HIDKey* transport)
    : TestAPI_FPModule(FPModuleHIDLink_Make(transport), DeviceCheck{true, 0}), m_transport(transport) {}

TestAPI_HIDFPModule::~TestAPI_HIDFPModule() = default;
