#include "DevAPI_SKFUartUKey.h"

#include "CmdSet_UartUKeyEx.h"
#include "ProtocalParam_WBFKey.h"

namespace {

SKFKeyDeviceRules rules() {
    SKFKeyDeviceRules r;
    r.clearsCOS = false;
    // The bridged key reads module packets: the caller's bytes are one.
    r.rawForm = SKFAPI_SKFCore::RawForm::ModulePacket;
    return r;
}

}  // namespace

DevAPI_SKFUartUKey::DevAPI_SKFUartUKey(BaseAPIEx_WBFKey* baseAPI) : DevAPI_SKFUartUKey(std::unique_ptr<Channel>(new Channel(baseAPI))) {}

DevAPI_SKFUartUKey::DevAPI_SKFUartUKey(std::unique_ptr<Channel> channel) : DevAPI_SKFKeyBase(std::move(channel), rules()) {}
