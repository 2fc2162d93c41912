/*
 * Builds the UART-bridged key's fingerprint object by wrapping the transport in an owned channel.
 * Its rules set the state query to repeat.
 */
#include "FPAPI_SKFUartUKey.h"

SKFKeyFingerRules FPAPI_SKFUartUKey::rules() {
    SKFKeyFingerRules r;
    r.repeatsStateQuery = true;
    return r;
}

FPAPI_SKFUartUKey::FPAPI_SKFUartUKey(BaseAPIEx_WBFKey* baseAPI) : FPAPI_SKFUartUKey(std::unique_ptr<Channel>(new Channel(baseAPI))) {}

FPAPI_SKFUartUKey::FPAPI_SKFUartUKey(std::unique_ptr<Channel> channel) : FPAPI_SKFKeyBase(std::move(channel), rules()) {}
