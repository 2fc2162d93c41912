/*
 * Builds the module on the shared capture base in its WITH_FRAMES form over the given transport
 * with the WBF framing; the constructor's byte is ignored, and captureFrame forwards to takeFrame.
 */
#include "FPAPI_WBFMOHFPModule.h"

#include "BaseAPIEx_WBFKey.h"
#include "ProtocalParam_WBFKey.h"

FPAPI_WBFMOHFPModule::FPAPI_WBFMOHFPModule(BaseAPIEx_WBFKey* transport, uint8_t)
    : FPAPI_MOHCaptureModule(FPModuleLink_Make<ProtocalParam_WBFKey>(transport), WITH_FRAMES), m_transport(transport) {}

FPAPI_WBFMOHFPModule::~FPAPI_WBFMOHFPModule() = default;

COSRet FPAPI_WBFMOHFPModule::captureFrame(void* devHandle, void* devCtx, uint8_t mode, uint8_t* out, size_t* outLength) {
    return takeFrame(devHandle, devCtx, mode, out, outLength);
}
