/*
 * Builds the HID smart key: a channel over BaseAPIEx_HIDKey and rules that turn on only
 * listHonoursType, leaving secure crypt and the repeated state query off.
 */
#include "FPAPI_SKFKey.h"

SKFKeyFingerRules FPAPI_SKFKey::rules() {
    SKFKeyFingerRules r;
    r.listHonoursType = true;
    return r;
}

FPAPI_SKFKey::FPAPI_SKFKey(BaseAPIEx_HIDKey* baseAPI) : FPAPI_SKFKey(std::unique_ptr<Channel>(new Channel(baseAPI))) {}

FPAPI_SKFKey::FPAPI_SKFKey(std::unique_ptr<Channel> channel) : FPAPI_SKFKeyBase(std::move(channel), rules()) {}
