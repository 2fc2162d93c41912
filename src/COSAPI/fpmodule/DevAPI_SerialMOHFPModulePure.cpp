#include "DevAPI_SerialMOHFPModulePure.h"

#include "FPModuleSerialLink.h"

namespace {

// The caller's context throughout, but for the line calibration; most
// commands repeated by the transport.
constexpr FPModuleExchangeRule kRules[] = {
    {FPModuleCommand::DeviceInfo, true, 0, FPModuleCipher::Session},
    {FPModuleCommand::Sign, true, 0, FPModuleCipher::Session},
    {FPModuleCommand::OpenSession, true, 0, FPModuleCipher::Clear},
    {FPModuleCommand::SetSessionKey, true, 0, FPModuleCipher::Clear},
    {FPModuleCommand::EraseFirmware, true, 0, FPModuleCipher::Session},
    {FPModuleCommand::ToLoader, false, 0, FPModuleCipher::Session},
    {FPModuleCommand::WriteSerial, true, 0, FPModuleCipher::Clear},
    {FPModuleCommand::LineSpeed, true, 0, FPModuleCipher::Session},
    {FPModuleCommand::LinkCalibration, true, 800, FPModuleCipher::Session},
};

}  // namespace

FPModuleProfile DevAPI_SerialMOHFPModulePure::profile(bool full) {
    FPModuleProfile p{};
    p.supportedMask = full ? FPMODULE_MASK_MOH : FPMODULE_MASK_NONE;
    p.ownTimeoutMs = 0;
    p.drainAtConnect = false;
    p.capacityFromModule = false;
    p.recordCapacity = 1000;
    p.firstRecordIndex = 0;
    p.pressCountsFromModule = false;
    p.pressCount = 16;
    p.mainPressCount = 15;
    p.productIdAlwaysFromModule = false;
    p.secondLoaderForm = false;
    p.loaderReply = FPModuleLoaderReply::WriteResult;
    p.passThroughPointerCode = COSRet::BASEAPI_INVALID;
    p.exchangeRules = kRules;
    p.exchangeRuleCount = sizeof(kRules) / sizeof(kRules[0]);
    p.keyWithoutCipherFlag = true;
    p.calibrateAtConnect = true;
    return p;
}

DevAPI_SerialMOHFPModulePure::DevAPI_SerialMOHFPModulePure(BaseAPIEx_SerialFPModule* transport)
    : DevAPI_SerialMOHFPModulePure(transport, profile(false)) {}

DevAPI_SerialMOHFPModulePure::DevAPI_SerialMOHFPModulePure(BaseAPIEx_SerialFPModule* transport,
                                                           const FPModuleProfile& profile)
    : DevAPI_FPModule(FPModuleSerialLink_Make(transport), profile), m_transport(transport) {}

DevAPI_SerialMOHFPModulePure::~DevAPI_SerialMOHFPModulePure() = default;

COSRet DevAPI_SerialMOHFPModulePure::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_SerialMOHFPModulePure::clearCOS(void*, void*, ...) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_SerialMOHFPModulePure::toLoader(void*, void*, ...) { return COSRet::NOT_SUPPORTED; }
