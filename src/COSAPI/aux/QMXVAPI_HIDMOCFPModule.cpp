/*
 * Builds the shared template store on an HID link made from the transport, and keeps the transport
 * for transport().
 */
#include "QMXVAPI_HIDMOCFPModule.h"

#include "BaseAPIEx_HIDKey.h"
#include "FPModuleHIDLink.h"

QMXVAPI_HIDMOCFPModule::QMXVAPI_HIDMOCFPModule(BaseAPIEx_HIDKey* transport) : QMXVAPI_FPModule(FPModuleHIDLink_Make(transport)), m_transport(transport) {}

QMXVAPI_HIDMOCFPModule::~QMXVAPI_HIDMOCFPModule() = default;
