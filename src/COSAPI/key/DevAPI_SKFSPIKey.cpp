/*
 * Builds the SPI key's device object on the shared smart-key base. Every rule is left at its
 * default except one: the clear keeps only its status word.
 */
#include "DevAPI_SKFSPIKey.h"

#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_SPIKey.h"

namespace {

SKFKeyDeviceRules rules() {
    SKFKeyDeviceRules r;
    r.clearKeepsReply = false;
    return r;
}

}  // namespace

DevAPI_SKFSPIKey::DevAPI_SKFSPIKey(BaseAPIEx_SPIKey* baseAPI) : DevAPI_SKFSPIKey(std::unique_ptr<Channel>(new Channel(baseAPI))) {}

DevAPI_SKFSPIKey::DevAPI_SKFSPIKey(std::unique_ptr<Channel> channel) : DevAPI_SKFKeyBase(std::move(channel), rules()) {}

// The variadic arguments are ignored, because the user-COS clear takes only the handle and the
// context.
COSRet DevAPI_SKFSPIKey::clearCOS(void* devHandle, void* devCtx, ...) { return clearUserCOS(devHandle, devCtx); }
