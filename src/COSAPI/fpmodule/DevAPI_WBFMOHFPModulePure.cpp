/*
 * Builds the plain-family device from the shared profile, whose press counts are 16 and 15.
 */
#include "DevAPI_WBFMOHFPModulePure.h"

DevAPI_WBFMOHFPModulePure::DevAPI_WBFMOHFPModulePure(BaseAPIEx_WBFKey* transport)
    : DevAPI_WBFMOHModule(transport, profile(WBFMOHFamily::MOH)) {}

DevAPI_WBFMOHFPModulePure::~DevAPI_WBFMOHFPModulePure() = default;
