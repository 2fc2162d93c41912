#include "DevAPI_SerialMOH80FPModulePure.h"

#include "FPModuleSecrets.h"
#include "FPModuleSerialLink.h"

FPModuleProfile DevAPI_SerialMOH80FPModulePure::profile() {
    FPModuleProfile p{};
    p.supportedMask = FPMODULE_MASK_MOH;
    p.ownTimeoutMs = 0;
    p.drainAtConnect = false;
    p.capacityFromModule = false;
    p.recordCapacity = 1000;
    p.firstRecordIndex = 0;
    p.pressCountsFromModule = false;
    p.pressCount = 16;
    p.mainPressCount = 16;
    p.productIdAlwaysFromModule = false;
    p.secondLoaderForm = false;
    p.loaderReply = FPModuleLoaderReply::Awaited;
    p.passThroughPointerCode = COSRet::BASEAPI_INVALID;
    // Every command one plain exchange under its own cipher, with the
    // caller's context.
    p.exchangeRules = nullptr;
    p.exchangeRuleCount = 0;
    p.keyWithoutCipherFlag = false;
    p.calibrateAtConnect = false;
    return p;
}

DevAPI_SerialMOH80FPModulePure::DevAPI_SerialMOH80FPModulePure(BaseAPIEx_SerialFPModule* transport)
    : DevAPI_FPModule(FPModuleSerialLink_Make(transport), profile()), m_transport(transport) {}

DevAPI_SerialMOH80FPModulePure::~DevAPI_SerialMOH80FPModulePure() = default;

COSRet DevAPI_SerialMOH80FPModulePure::clearUserCOS(void* devHandle, void* devCtx) {
    return eraseFirmware(devHandle, devCtx, FPModuleSecrets_Current().clearGuardBlock80.data());
}
