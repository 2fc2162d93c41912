/*
 * Builds the module on the pure base, with its COS type and its loader-reply setting.
 */
#include "DevAPI_WBFMOCFPModule.h"

// The two-argument form passes 1, so the switch to loader mode reads and checks the module's
// reply.
DevAPI_WBFMOCFPModule::DevAPI_WBFMOCFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_WBFMOCFPModule(transport, cosType, 1) {}

DevAPI_WBFMOCFPModule::DevAPI_WBFMOCFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType,
                                             uint8_t loaderWaitsReply)
    : DevAPI_WBFMOCFPModulePure(transport), m_cosType(cosType), m_loaderWaitsReply(loaderWaitsReply) {}

DevAPI_WBFMOCFPModule::~DevAPI_WBFMOCFPModule() = default;
