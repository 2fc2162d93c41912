/*
 * Builds the plain 80-family device and erases its firmware with that family's guard block. The
 * guard block is read from the current secrets on each call rather than held by the object.
 */
#include "DevAPI_SerialMOH80FPModulePure.h"

#include "FPModuleSecrets.h"

DevAPI_SerialMOH80FPModulePure::DevAPI_SerialMOH80FPModulePure(BaseAPIEx_SerialFPModule* transport)
    : DevAPI_SerialFPModule(transport, profile(SerialFPModuleFamily::MOH80, true)) {}

DevAPI_SerialMOH80FPModulePure::~DevAPI_SerialMOH80FPModulePure() = default;

COSRet DevAPI_SerialMOH80FPModulePure::clearUserCOS(void* devHandle, void* devCtx) {
    return eraseFirmware(devHandle, devCtx, FPModuleSecrets_Current().clearGuardBlock80.data());
}
