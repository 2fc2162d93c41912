#pragma once
// Device operations of the smart keys: the key's device information into the
// facade's record, the clear of the key's user COS and the raw pass-through.
// One implementation serves the five channels; each class states its
// channel and the few rules in which it differs (SKFKeyDeviceRules).
#include <memory>

#include "DevAPI.h"
#include "RecvParser_SKF.h"
#include "RecvParser_SModule.h"
#include "SKFAPI_SKFCore.h"
#include "SKFKeyChannel.h"

struct SKFKeyDeviceRules {
    // The key clears its user COS on command (80 ED).
    bool clearsCOS = true;
    // The clear's reply is read into a reply buffer; otherwise only its
    // status word is kept.
    bool clearKeepsReply = true;
    // The device-information APDU carries the secure-channel key.
    bool devInfoSecure = false;
    // The pass-through carries the secure-channel key.
    bool passThroughSecure = false;
    // The pass-through goes as a whole APDU (the serial line carries it like
    // one inside its packet) instead of a byte stream.
    bool passThroughAsApdu = false;
    // Where the key reads the APDU in the caller's bytes: for the rule of
    // commands that must reach it once (SKFAPI_SKFCore::rawCommandGoesOnce).
    SKFAPI_SKFCore::RawForm rawForm = SKFAPI_SKFCore::RawForm::Apdu;
};

class DevAPI_SKFKeyBase : public DevAPI {
public:
    // The mask bits every smart key fills.
    static constexpr uint32_t SUPPORTED_MASK = 0x129818;
    // The fixed values of a smart key's fingerprint store.
    static constexpr uint32_t RECORD_CAPACITY = 10;
    static constexpr uint32_t FIRST_RECORD_INDEX = 0;
    static constexpr uint32_t PRESS_COUNT = 10;
    static constexpr uint32_t PRESS_COUNT_SECOND = 8;
    // The module command that reads the version string.
    static constexpr uint8_t VERSION_STRING_COMMAND = 0xA9;

    ~DevAPI_SKFKeyBase() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
    COSRet clearCOS(void* devHandle, void* devCtx, ...) override;
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override;

    COSRet clearUserCOS(void* devHandle, void* devCtx);
    COSRet passThrough(void* devHandle, void* devCtx, const uint8_t* cmd, size_t cmdLen, uint8_t* out,
                       size_t* outLen);

protected:
    DevAPI_SKFKeyBase(std::unique_ptr<SKFKeyChannel> channel, SKFKeyDeviceRules rules);

    std::unique_ptr<SKFKeyChannel> m_baseAPI;
    std::unique_ptr<RecvParser_SKF> m_recvParser;
    std::unique_ptr<RecvParser_SModule> m_moduleParser;

private:
    COSRet readVersionString(void* devHandle, void* devCtx, _COSAPI_DevInfo* info);

    SKFKeyDeviceRules m_rules;
};
