/*
 * Builds the smart-key device on a HID transport: a channel over it plus default rules, handed to
 * DevAPI_SKFKeyBase.
 */
#include "DevAPI_SKFKey.h"

#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_HIDSKFKey.h"

namespace {

SKFKeyDeviceRules rules() {
    return SKFKeyDeviceRules();
}

}  // namespace

DevAPI_SKFKey::DevAPI_SKFKey(BaseAPIEx_HIDKey* baseAPI) : DevAPI_SKFKey(std::unique_ptr<Channel>(new Channel(baseAPI))) {}

DevAPI_SKFKey::DevAPI_SKFKey(std::unique_ptr<Channel> channel) : DevAPI_SKFKeyBase(std::move(channel), rules()) {}
