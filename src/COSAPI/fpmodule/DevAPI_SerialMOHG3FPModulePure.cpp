#include "DevAPI_SerialMOHG3FPModulePure.h"

#include "FPModuleSerialLink.h"

namespace {

constexpr FPModuleExchangeRule kRules[] = {
    {FPModuleCommand::DeviceInfo, false, 300, FPModuleCipher::Session},
    {FPModuleCommand::ProductInfo, false, 300, FPModuleCipher::Session},
    {FPModuleCommand::VersionString, false, 300, FPModuleCipher::Session},
};

// The device information carries the counts in 32 bits.
uint32_t count32(uint64_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

}  // namespace

FPModuleProfile DevAPI_SerialMOHG3FPModulePure::profile(uint64_t enrollPressCount, uint64_t enrollPressCount2) {
    FPModuleProfile p{};
    p.supportedMask = FPMODULE_MASK_MOH;
    p.ownTimeoutMs = 0;
    p.drainAtConnect = false;
    p.capacityFromModule = false;
    p.recordCapacity = 1000;
    p.firstRecordIndex = 0;
    p.pressCountsFromModule = false;
    p.pressCount = count32(enrollPressCount2);
    p.mainPressCount = count32(enrollPressCount);
    p.productIdAlwaysFromModule = false;
    p.secondLoaderForm = false;
    p.loaderReply = FPModuleLoaderReply::Awaited;
    p.passThroughPointerCode = COSRet::BASEAPI_INVALID;
    p.exchangeRules = kRules;
    p.exchangeRuleCount = sizeof(kRules) / sizeof(kRules[0]);
    p.keyWithoutCipherFlag = false;
    p.calibrateAtConnect = false;
    return p;
}

DevAPI_SerialMOHG3FPModulePure::DevAPI_SerialMOHG3FPModulePure(BaseAPIEx_SerialFPModule* transport,
                                                               uint64_t enrollPressCount, uint64_t enrollPressCount2)
    : DevAPI_FPModule(FPModuleSerialLink_Make(transport), profile(enrollPressCount, enrollPressCount2)),
      m_transport(transport),
      m_enrollPressCount(enrollPressCount),
      m_enrollPressCount2(enrollPressCount2) {}

DevAPI_SerialMOHG3FPModulePure::~DevAPI_SerialMOHG3FPModulePure() = default;
