/*
 * Builds the serial fingerprint-module self-test object from a serial link over the shared
 * transport, with the device check turned on and bounded by DEVICE_CHECK_TIMEOUT_MS.
 */
#include "TestAPI_SerialFPModule.h"

#include "FPModuleSerialLink.h"

TestAPI_SerialFPModule::TestAPI_SerialFPModule(BaseAPIEx_SerialFPModule* transport)
    : TestAPI_FPModule(FPModuleSerialLink_Make(transport), DeviceCheck{true, DEVICE_CHECK_TIMEOUT_MS}), m_transport(transport) {}

TestAPI_SerialFPModule::~TestAPI_SerialFPModule() = default;
