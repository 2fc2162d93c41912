/*
 * Builds each match-on-host family's profile from one common set of fields and a per-family
 * switch. It then gives the profile, with a WBF link over the shared transport, to the
 * DevAPI_FPModule base. The family classes only choose the family, and for G3 the press counts.
 */
#include "DevAPI_WBFMOHModule.h"

#include "BaseAPIEx_WBFKey.h"
#include "ProtocalParam_WBFKey.h"

FPModuleProfile DevAPI_WBFMOHModule::profile(WBFMOHFamily family, uint32_t pressCount, uint32_t mainPressCount) {
    FPModuleProfile p{};
    p.supportedMask = FPMODULE_MASK_MOH;
    p.ownTimeoutMs = 0;
    p.drainAtConnect = false;
    p.capacityFromModule = false;
    p.recordCapacity = RECORD_CAPACITY;
    p.firstRecordIndex = FIRST_RECORD_INDEX;
    p.pressCountsFromModule = false;
    p.productIdAlwaysFromModule = false;
    p.secondLoaderForm = false;
    p.loaderReply = FPModuleLoaderReply::Awaited;
    p.passThroughPointerCode = COSRet::BASEAPI_INVALID;
    // The switch has no default. A value outside the four families keeps both press counts at the
    // zero of the value-initialised profile.
    switch (family) {
        case WBFMOHFamily::MOH160:
            p.pressCount = 10;
            p.mainPressCount = 8;
            break;
        case WBFMOHFamily::MOH96:
            p.pressCount = 12;
            p.mainPressCount = 12;
            p.productIdAlwaysFromModule = true;
            break;
        case WBFMOHFamily::MOH:
            p.pressCount = 16;
            p.mainPressCount = 15;
            break;
        case WBFMOHFamily::MOHG3:
            // G3 replaces the MOH mask set above with the MOC mask. Its record capacity and first
            // index stay the family constants.
            p.supportedMask = FPMODULE_MASK_MOC;
            p.pressCount = pressCount;
            p.mainPressCount = mainPressCount;
            p.secondLoaderForm = true;
            break;
    }
    return p;
}

DevAPI_WBFMOHModule::DevAPI_WBFMOHModule(BaseAPIEx_WBFKey* transport, const FPModuleProfile& profile)
    : DevAPI_FPModule(FPModuleLink_Make<ProtocalParam_WBFKey>(transport), profile), m_transport(transport) {}

DevAPI_WBFMOHModule::~DevAPI_WBFMOHModule() = default;
