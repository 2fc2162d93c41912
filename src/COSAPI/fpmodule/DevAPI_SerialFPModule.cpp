/*
 * Builds the profiles of the serial fingerprint-module families. Each profile starts from shared
 * defaults, and the family then sets where capacity and press counts come from, how a loader
 * switch is answered and which exchange rules apply. A rule row gives a command, whether the
 * transport repeats it, its own time-out in milliseconds (0 keeps the caller's context) and
 * whether it goes in clear or under the session cipher. A command with no row runs once under the
 * caller's context.
 */
#include "DevAPI_SerialFPModule.h"

#include "FPModuleSerialLink.h"

namespace {

// Match-on-chip: device information and the connect set-up under short
// time-outs of their own, nearly everything repeated by the transport.
constexpr FPModuleExchangeRule kMOCRules[] = {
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

// Match-on-host: the caller's context throughout, but for the line
// calibration; most commands repeated by the transport.
constexpr FPModuleExchangeRule kMOHRules[] = {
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

// G3: device information under 300 ms of its own; every command a single
// exchange. (The 80 family has no rule: single exchanges, caller's context.)
constexpr FPModuleExchangeRule kMOHG3Rules[] = {
    {FPModuleCommand::DeviceInfo, false, 300, FPModuleCipher::Session},
    {FPModuleCommand::ProductInfo, false, 300, FPModuleCipher::Session},
    {FPModuleCommand::VersionString, false, 300, FPModuleCipher::Session},
};

// N comes from the array itself, so the count always matches the table. The tables are static, so
// the stored pointer outlives the profile.
template <size_t N>
void setRules(FPModuleProfile& p, const FPModuleExchangeRule (&rules)[N]) {
    p.exchangeRules = rules;
    p.exchangeRuleCount = N;
}

// The match-on-host families' fixed capacity, first slot and press counts.
void familyValues(FPModuleProfile& p, uint32_t mainPressCount, uint32_t pressCount) {
    p.capacityFromModule = false;
    // The match-on-host families report 1000 records starting at slot 0, whatever the module
    // holds.
    p.recordCapacity = 1000;
    p.firstRecordIndex = 0;
    p.pressCountsFromModule = false;
    p.mainPressCount = mainPressCount;
    p.pressCount = pressCount;
}

}  // namespace

// mainPressCount and pressCount are read only for MOHG3; the other families fix their own.
FPModuleProfile DevAPI_SerialFPModule::profile(SerialFPModuleFamily family, bool plain, uint32_t mainPressCount,
                                               uint32_t pressCount) {
    FPModuleProfile p{};
    p.supportedMask = FPMODULE_MASK_MOH;
    p.ownTimeoutMs = 0;
    p.drainAtConnect = false;
    p.productIdAlwaysFromModule = false;
    p.secondLoaderForm = false;
    p.passThroughPointerCode = COSRet::BASEAPI_INVALID;
    // MOH80 sets no rules, so its exchangeRules stays empty from the zeroed profile and every
    // command is a single exchange under the caller's context.
    switch (family) {
        case SerialFPModuleFamily::MOC:
            p.capacityFromModule = true;
            p.pressCountsFromModule = true;
            // MOC and MOH take the switch's write result as their answer; MOH80 and MOHG3 await
            // the module's reply.
            p.loaderReply = FPModuleLoaderReply::WriteResult;
            p.keyWithoutCipherFlag = true;
            setRules(p, kMOCRules);
            break;
        case SerialFPModuleFamily::MOH:
            familyValues(p, 15, 16);
            p.loaderReply = FPModuleLoaderReply::WriteResult;
            p.keyWithoutCipherFlag = true;
            p.calibrateAtConnect = true;
            // A plain MOH also loses the loader switch; a plain MOC keeps it.
            p.withoutLoaderSwitch = plain;
            setRules(p, kMOHRules);
            break;
        case SerialFPModuleFamily::MOH80:
            familyValues(p, 16, 16);
            p.loaderReply = FPModuleLoaderReply::Awaited;
            break;
        case SerialFPModuleFamily::MOHG3:
            familyValues(p, mainPressCount, pressCount);
            p.loaderReply = FPModuleLoaderReply::Awaited;
            setRules(p, kMOHG3Rules);
            break;
    }
    // plain matters only for MOC and MOH: both lose device information and the firmware erase.
    // MOH80 and MOHG3 come out the same either way.
    if (plain && (family == SerialFPModuleFamily::MOC || family == SerialFPModuleFamily::MOH)) {
        p.supportedMask = FPMODULE_MASK_NONE;
        p.withoutFirmwareErase = true;
    }
    return p;
}

DevAPI_SerialFPModule::DevAPI_SerialFPModule(BaseAPIEx_SerialFPModule* transport, const FPModuleProfile& profile)
    : DevAPI_FPModule(FPModuleSerialLink_Make(transport), profile), m_transport(transport) {}

DevAPI_SerialFPModule::~DevAPI_SerialFPModule() = default;
