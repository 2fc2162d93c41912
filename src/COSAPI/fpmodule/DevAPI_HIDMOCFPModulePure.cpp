/*
 * Builds the profiles of the two HID match-on-chip classes and the link they talk over. The plain
 * class differs from the full one only in its profile: a plain profile reports no device
 * information and turns off firmware erase and the loader switch. Everything else, the loader
 * reply awaited and the short pause before the session opens, is the same for both.
 */
#include "DevAPI_HIDMOCFPModulePure.h"

#include "FPModuleHIDLink.h"

namespace {

// The module pauses briefly after the connect's reads before it opens the
// link session.
constexpr uint32_t SESSION_OPEN_PAUSE_MS = 10;

}  // namespace

FPModuleProfile DevAPI_HIDMOCFPModulePure::profile(bool plain) {
    FPModuleProfile p{};
    // plain true gives FPMODULE_MASK_NONE, false the match-on-host mask.
    p.supportedMask = plain ? FPMODULE_MASK_NONE : FPMODULE_MASK_MOH;
    p.ownTimeoutMs = 0;
    p.drainAtConnect = false;
    p.capacityFromModule = true;
    p.pressCountsFromModule = true;
    p.productIdAlwaysFromModule = false;
    p.secondLoaderForm = false;
    // The module answers the switch before it restarts into its loader.
    p.loaderReply = FPModuleLoaderReply::Awaited;
    p.passThroughPointerCode = COSRet::BASEAPI_INVALID;
    p.keyWithoutCipherFlag = false;
    p.calibrateAtConnect = false;
    p.sessionOpenPauseMs = SESSION_OPEN_PAUSE_MS;
    p.withoutFirmwareErase = plain;
    p.withoutLoaderSwitch = plain;
    return p;
}

// The public constructor always yields the plain class; the full one comes in through the
// protected constructor with profile(false).
DevAPI_HIDMOCFPModulePure::DevAPI_HIDMOCFPModulePure(BaseAPIEx_HIDKey* transport)
    : DevAPI_HIDMOCFPModulePure(transport, profile(true)) {}

DevAPI_HIDMOCFPModulePure::DevAPI_HIDMOCFPModulePure(BaseAPIEx_HIDKey* transport, const FPModuleProfile& profile)
    : DevAPI_FPModule(FPModuleHIDLink_Make(transport), profile), m_transport(transport) {}

DevAPI_HIDMOCFPModulePure::~DevAPI_HIDMOCFPModulePure() = default;

COSRet DevAPI_HIDMOCFPModulePure::initdevice(void*, void*, const uint8_t* devName, size_t length) {
    // Without a transport behind the link no lock is made.
    if (!link().present()) return COSRet::BASEAPI_INVALID;
    return link().initCommunicateMutex(devName, length);
}
