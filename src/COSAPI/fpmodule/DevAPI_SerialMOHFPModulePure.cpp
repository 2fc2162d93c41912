/*
 * Builds the plain match-on-host device on the shared transport with the family's plain profile.
 */
#include "DevAPI_SerialMOHFPModulePure.h"

DevAPI_SerialMOHFPModulePure::DevAPI_SerialMOHFPModulePure(BaseAPIEx_SerialFPModule* transport)
    : DevAPI_SerialFPModule(transport, profile(SerialFPModuleFamily::MOH, true)) {}

DevAPI_SerialMOHFPModulePure::~DevAPI_SerialMOHFPModulePure() = default;
