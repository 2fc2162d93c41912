/*
 * Builds the USB key's device object on the shared smart-key base with every rule at its default,
 * so the key clears its COS and keeps the clear's reply.
 */
#include "DevAPI_SKFUKey.h"

#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_WBFKey.h"

namespace {

SKFKeyDeviceRules rules() {
    return SKFKeyDeviceRules();
}

}  // namespace

DevAPI_SKFUKey::DevAPI_SKFUKey(BaseAPIEx_WBFKey* baseAPI) : DevAPI_SKFUKey(std::unique_ptr<Channel>(new Channel(baseAPI))) {}

DevAPI_SKFUKey::DevAPI_SKFUKey(std::unique_ptr<Channel> channel) : DevAPI_SKFKeyBase(std::move(channel), rules()) {}
