/*
 * Builds the data-module base over a serial link made from the transport, and keeps the unowned
 * transport pointer.
 */
#include "FPAPI_SerialMOCDataFPModule.h"

#include "FPModuleSerialLink.h"

FPAPI_SerialMOCDataFPModule::FPAPI_SerialMOCDataFPModule(BaseAPIEx_SerialFPModule* transport)
    : FPAPI_MOCDataModule(FPModuleSerialLink_Make(transport)), m_transport(transport) {}

FPAPI_SerialMOCDataFPModule::~FPAPI_SerialMOCDataFPModule() = default;
