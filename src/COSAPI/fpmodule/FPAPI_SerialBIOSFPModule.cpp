/*
 * Builds the serial BIOS module over a serial link made from the shared transport, keeping that
 * pointer.
 */
#include "FPAPI_SerialBIOSFPModule.h"

#include "FPModuleSerialLink.h"

FPAPI_SerialBIOSFPModule::FPAPI_SerialBIOSFPModule(BaseAPIEx_SerialFPModule* transport)
    : FPAPI_MOHCaptureModule(FPModuleSerialLink_Make(transport), IMAGE_ONLY_CALLER_CALIBRATION), m_transport(transport) {}

FPAPI_SerialBIOSFPModule::~FPAPI_SerialBIOSFPModule() = default;
