/*
 * Builds the image-only module on the shared capture base in its IMAGE_ONLY form, over the
 * transport's WBF link.
 */
#include "FPAPI_WBFMOSFPModule.h"

#include "BaseAPIEx_WBFKey.h"
#include "ProtocalParam_WBFKey.h"

FPAPI_WBFMOSFPModule::FPAPI_WBFMOSFPModule(BaseAPIEx_WBFKey* transport)
    : FPAPI_MOHCaptureModule(FPModuleLink_Make<ProtocalParam_WBFKey>(transport), IMAGE_ONLY), m_transport(transport) {}

FPAPI_WBFMOSFPModule::~FPAPI_WBFMOSFPModule() = default;
