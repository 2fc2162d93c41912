/*
 * Builds the USB WBF fingerprint-module self-test object from a link typed by the WBF protocol
 * parameters over the shared transport, with the device check turned on.
 */
#include "TestAPI_WBFFPModule.h"

#include "BaseAPIEx_WBFKey.h"
#include "ProtocalParam_WBFKey.h"

TestAPI_WBFFPModule::TestAPI_WBFFPModule(BaseAPIEx_WBFKey* transport)
    : TestAPI_FPModule(FPModuleLink_Make<ProtocalParam_WBFKey>(transport), DeviceCheck{true, 0}),
      m_transport(transport) {}

TestAPI_WBFFPModule::~TestAPI_WBFFPModule() = default;
