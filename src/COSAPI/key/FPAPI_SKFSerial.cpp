/*
 * Builds the serial-line fingerprint object by wrapping the transport in an owned channel, with
 * rules that mark it secure.
 */
#include "FPAPI_SKFSerial.h"

SKFKeyFingerRules FPAPI_SKFSerial::rules() {
    SKFKeyFingerRules r;
    r.secure = true;
    return r;
}

FPAPI_SKFSerial::FPAPI_SKFSerial(BaseAPIEx_SerialFPModule* baseAPI) : FPAPI_SKFSerial(std::unique_ptr<Channel>(new Channel(baseAPI))) {}

FPAPI_SKFSerial::FPAPI_SKFSerial(std::unique_ptr<Channel> channel) : FPAPI_SKFKeyBase(std::move(channel), rules()) {}
