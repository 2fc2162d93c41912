#include "DevAPI_SerialMOCFPModulePure.h"

#include "FPModuleSerialLink.h"

namespace {

// Device information and the connect set-up under short time-outs of their
// own, nearly everything repeated by the transport; the loader switch under
// the session key and not awaited.
constexpr FPModuleExchangeRule kRules[] = {
    {FPModuleCommand::DeviceInfo, true, 300, FPModuleCipher::Session},
    {FPModuleCommand::PressCount, true, 300, FPModuleCipher::Session},
    {FPModuleCommand::ProductInfo, false, 300, FPModuleCipher::Session},
    {FPModuleCommand::VersionString, false, 300, FPModuleCipher::Session},
    {FPModuleCommand::FormatStore, true, 1000, FPModuleCipher::Session},
    {FPModuleCommand::Sign, true, 800, FPModuleCipher::Session},
    {FPModuleCommand::OpenSession, true, 300, FPModuleCipher::Clear},
    {FPModuleCommand::SetSessionKey, true, 800, FPModuleCipher::Clear},
    {FPModuleCommand::ImportKeyMaterial, true, 800, FPModuleCipher::Clear},
    {FPModuleCommand::EraseFirmware, true, 0, FPModuleCipher::Session},
    {FPModuleCommand::ToLoader, false, 0, FPModuleCipher::Session},
    {FPModuleCommand::WriteSerial, true, 0, FPModuleCipher::Clear},
    {FPModuleCommand::LineSpeed, true, 0, FPModuleCipher::Session},
    {FPModuleCommand::LinkCalibration, true, 300, FPModuleCipher::Session},
};

}  // namespace

FPModuleProfile DevAPI_SerialMOCFPModulePure::profile(bool full) {
    FPModuleProfile p{};
    p.supportedMask = full ? FPMODULE_MASK_MOH : FPMODULE_MASK_NONE;
    p.ownTimeoutMs = 0;
    p.drainAtConnect = false;
    p.capacityFromModule = true;
    p.pressCountsFromModule = true;
    p.productIdAlwaysFromModule = false;
    p.secondLoaderForm = false;
    p.loaderReply = FPModuleLoaderReply::WriteResult;
    p.passThroughPointerCode = COSRet::BASEAPI_INVALID;
    p.exchangeRules = kRules;
    p.exchangeRuleCount = sizeof(kRules) / sizeof(kRules[0]);
    p.keyWithoutCipherFlag = true;
    p.calibrateAtConnect = false;
    return p;
}

DevAPI_SerialMOCFPModulePure::DevAPI_SerialMOCFPModulePure(BaseAPIEx_SerialFPModule* transport)
    : DevAPI_SerialMOCFPModulePure(transport, profile(false)) {}

DevAPI_SerialMOCFPModulePure::DevAPI_SerialMOCFPModulePure(BaseAPIEx_SerialFPModule* transport,
                                                           const FPModuleProfile& profile)
    : DevAPI_FPModule(FPModuleSerialLink_Make(transport), profile), m_transport(transport) {}

DevAPI_SerialMOCFPModulePure::~DevAPI_SerialMOCFPModulePure() = default;

COSRet DevAPI_SerialMOCFPModulePure::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_SerialMOCFPModulePure::clearCOS(void*, void*, ...) { return COSRet::NOT_SUPPORTED; }
