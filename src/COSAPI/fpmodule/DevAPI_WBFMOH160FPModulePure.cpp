/*
 * Builds the 160-family device from the shared MOH profile, which fixes its press counts at 10 and
 * 8.
 */
#include "DevAPI_WBFMOH160FPModulePure.h"

DevAPI_WBFMOH160FPModulePure::DevAPI_WBFMOH160FPModulePure(BaseAPIEx_WBFKey* transport)
    : DevAPI_WBFMOHModule(transport, profile(WBFMOHFamily::MOH160)) {}

DevAPI_WBFMOH160FPModulePure::~DevAPI_WBFMOH160FPModulePure() = default;
