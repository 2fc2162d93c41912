/*
 * Puts the shared capture operations, frames included, on a serial link over the shared transport;
 * the reserved byte is taken unnamed and dropped, and captureFrame hands each request straight to
 * takeFrame.
 */
#include "FPAPI_SerialMOHFPModule.h"

#include "FPModuleSerialLink.h"

FPAPI_SerialMOHFPModule::FPAPI_SerialMOHFPModule(BaseAPIEx_SerialFPModule* transport, uint8_t)
    : FPAPI_MOHCaptureModule(FPModuleSerialLink_Make(transport), WITH_FRAMES), m_transport(transport) {}

FPAPI_SerialMOHFPModule::~FPAPI_SerialMOHFPModule() = default;

COSRet FPAPI_SerialMOHFPModule::captureFrame(void* devHandle, void* devCtx, uint8_t mode, uint8_t* out, size_t* outLength) {
    return takeFrame(devHandle, devCtx, mode, out, outLength);
}
