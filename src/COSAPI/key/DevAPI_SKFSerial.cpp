/*
 * Builds the serial-line key's device object on the shared smart-key base. It has no clear, its
 * device information and pass-through carry the secure-channel key, and the pass-through goes as a
 * whole APDU.
 */
#include "DevAPI_SKFSerial.h"

#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_SerialFPModule.h"

namespace {

SKFKeyDeviceRules rules() {
    SKFKeyDeviceRules r;
    r.clearsCOS = false;
    r.devInfoSecure = true;
    r.passThroughSecure = true;
    r.passThroughAsApdu = true;
    return r;
}

}  // namespace

DevAPI_SKFSerial::DevAPI_SKFSerial(BaseAPIEx_SerialFPModule* baseAPI) : DevAPI_SKFSerial(std::unique_ptr<Channel>(new Channel(baseAPI))) {}

DevAPI_SKFSerial::DevAPI_SKFSerial(std::unique_ptr<Channel> channel) : DevAPI_SKFKeyBase(std::move(channel), rules()) {}
