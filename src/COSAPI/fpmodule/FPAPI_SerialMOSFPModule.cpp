/*
 * Builds the serial image-only module: the shared capture operations in image-only mode over a
 * serial link.
 */
#include "FPAPI_SerialMOSFPModule.h"

#include "FPModuleSerialLink.h"

FPAPI_SerialMOSFPModule::FPAPI_SerialMOSFPModule(BaseAPIEx_SerialFPModule* transport)
    : FPAPI_MOHCaptureModule(FPModuleSerialLink_Make(transport), IMAGE_ONLY), m_transport(transport) {}

FPAPI_SerialMOSFPModule::~FPAPI_SerialMOSFPModule() = default;
