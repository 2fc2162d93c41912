/*
 * Builds the 96-family module on the shared capture base in its WITH_FRAMES form, linked through
 * the given transport with the WBF framing; captureFrame only forwards to the base's takeFrame.
 */
#include "FPAPI_WBFMOH96FPModule.h"

#include "BaseAPIEx_WBFKey.h"
#include "ProtocalParam_WBFKey.h"

FPAPI_WBFMOH96FPModule::FPAPI_WBFMOH96FPModule(BaseAPIEx_WBFKey* transport)
    : FPAPI_MOHCaptureModule(FPModuleLink_Make<ProtocalParam_WBFKey>(transport), WITH_FRAMES), m_transport(transport) {}

FPAPI_WBFMOH96FPModule::~FPAPI_WBFMOH96FPModule() = default;

COSRet FPAPI_WBFMOH96FPModule::captureFrame(void* devHandle, void* devCtx, uint8_t mode, uint8_t* out, size_t* outLength) {
    return takeFrame(devHandle, devCtx, mode, out, outLength);
}
