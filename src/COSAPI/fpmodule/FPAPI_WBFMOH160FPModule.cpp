/*
 * Builds the 160-family module on the shared capture base in its WITH_FRAMES form, linked through
 * the given transport with the WBF framing; captureFrame only forwards to the base's takeFrame.
 */
#include "FPAPI_WBFMOH160FPModule.h"

#include "BaseAPIEx_WBFKey.h"
#include "ProtocalParam_WBFKey.h"

FPAPI_WBFMOH160FPModule::FPAPI_WBFMOH160FPModule(BaseAPIEx_WBFKey* transport)
    : FPAPI_MOHCaptureModule(FPModuleLink_Make<ProtocalParam_WBFKey>(transport), WITH_FRAMES), m_transport(transport) {}

FPAPI_WBFMOH160FPModule::~FPAPI_WBFMOH160FPModule() = default;

COSRet FPAPI_WBFMOH160FPModule::captureFrame(void* devHandle, void* devCtx, uint8_t mode, uint8_t* out, size_t* outLength) {
    return takeFrame(devHandle, devCtx, mode, out, outLength);
}
