/*
 * Builds the SPI-key fingerprint object by wrapping the transport in an owned channel, with rules
 * left at their defaults.
 */
#include "FPAPI_SKFSPIKey.h"

SKFKeyFingerRules FPAPI_SKFSPIKey::rules() {
    SKFKeyFingerRules r;
    return r;
}

FPAPI_SKFSPIKey::FPAPI_SKFSPIKey(BaseAPIEx_SPIKey* baseAPI) : FPAPI_SKFSPIKey(std::unique_ptr<Channel>(new Channel(baseAPI))) {}

FPAPI_SKFSPIKey::FPAPI_SKFSPIKey(std::unique_ptr<Channel> channel) : FPAPI_SKFKeyBase(std::move(channel), rules()) {}
