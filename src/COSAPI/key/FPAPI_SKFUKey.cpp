/*
 * Builds the USB-key fingerprint object by wrapping the transport in an owned channel, with rules
 * left at their defaults.
 */
#include "FPAPI_SKFUKey.h"

SKFKeyFingerRules FPAPI_SKFUKey::rules() {
    SKFKeyFingerRules r;
    return r;
}

FPAPI_SKFUKey::FPAPI_SKFUKey(BaseAPIEx_WBFKey* baseAPI) : FPAPI_SKFUKey(std::unique_ptr<Channel>(new Channel(baseAPI))) {}

FPAPI_SKFUKey::FPAPI_SKFUKey(std::unique_ptr<Channel> channel) : FPAPI_SKFKeyBase(std::move(channel), rules()) {}
