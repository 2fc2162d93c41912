/*
 * Supplies the profile the Brenn classes run under and builds the generic module class over a
 * Brenn link made from the transport. The plain and full profiles differ only in the info mask and
 * whether the loader switch is refused.
 */
#include "DevAPI_BrennModulePure.h"

#include "FPModuleBrennLink.h"

FPModuleProfile DevAPI_BrennModulePure::profile(bool plain) {
    FPModuleProfile p{};
    p.supportedMask = plain ? FPMODULE_MASK_NONE : FPMODULE_MASK_BRENN;
    p.ownTimeoutMs = 0;
    p.drainAtConnect = false;
    p.capacityFromModule = true;
    p.pressCountsFromModule = true;
    p.productIdAlwaysFromModule = false;
    p.secondLoaderForm = false;
    // The module restarts into its loader at once: the write is the result.
    p.loaderReply = FPModuleLoaderReply::WriteResult;
    // A null command or length pointer in a pass-through is reported as BASEAPI_INVALID rather
    // than ARGUMENTBAD.
    p.passThroughPointerCode = COSRet::BASEAPI_INVALID;
    p.exchangeRules = nullptr;
    p.exchangeRuleCount = 0;
    p.keyWithoutCipherFlag = false;
    p.calibrateAtConnect = false;
    p.withoutFirmwareErase = true;
    // The plain class refuses the loader switch. The full one allows the first form only, because
    // secondLoaderForm is false.
    p.withoutLoaderSwitch = plain;
    p.keyAlwaysSent = true;
    return p;
}

// The public constructor always takes the plain profile. The full profile reaches the base only
// through the protected one.
DevAPI_BrennModulePure::DevAPI_BrennModulePure(BaseAPIEx_BrennModule* transport)
    : DevAPI_BrennModulePure(transport, profile(true)) {}

DevAPI_BrennModulePure::DevAPI_BrennModulePure(BaseAPIEx_BrennModule* transport, const FPModuleProfile& profile)
    : DevAPI_FPModule(FPModuleBrennLink_Make(transport), profile), m_transport(transport) {}

DevAPI_BrennModulePure::~DevAPI_BrennModulePure() = default;

// The variadic arguments are never read.
COSRet DevAPI_BrennModulePure::sendCommandEx(void*, void*, _COSAPI_CMDSET_TYPE, ...) { return COSRet::NOT_SUPPORTED; }
