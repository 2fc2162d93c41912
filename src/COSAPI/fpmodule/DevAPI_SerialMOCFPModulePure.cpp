/*
 * Builds the plain match-on-chip device on the shared transport with the family's plain profile.
 */
#include "DevAPI_SerialMOCFPModulePure.h"

DevAPI_SerialMOCFPModulePure::DevAPI_SerialMOCFPModulePure(BaseAPIEx_SerialFPModule* transport)
    : DevAPI_SerialFPModule(transport, profile(SerialFPModuleFamily::MOC, true)) {}

DevAPI_SerialMOCFPModulePure::~DevAPI_SerialMOCFPModulePure() = default;
