/*
 * Base bodies of the PIN operations. Each ignores its arguments and returns NOT_SUPPORTED, so a
 * derived device class overrides only the operations its device has.
 */
#include "AuthAPI.h"

AuthAPI::~AuthAPI() = default;

COSRet AuthAPI::initPIN(void*, void*, uint8_t, const uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }
COSRet AuthAPI::verifyPIN(void*, void*, uint8_t, const uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }

COSRet AuthAPI::changePIN(void*, void*, uint8_t, const uint8_t*, size_t, const uint8_t*, size_t) {
    return COSRet::NOT_SUPPORTED;
}

// The two typed data blocks are not read here either.
COSRet AuthAPI::reloadPIN(void*, void*, uint8_t, const uint8_t*, size_t, uint8_t, const uint8_t*, size_t) {
    return COSRet::NOT_SUPPORTED;
}

COSRet AuthAPI::getRetryCount(void*, void*, uint8_t, size_t*) { return COSRet::NOT_SUPPORTED; }
COSRet AuthAPI::getPINInitState(void*, void*, uint8_t, uint8_t*) { return COSRet::NOT_SUPPORTED; }
COSRet AuthAPI::clearPINState(void*, void*, uint8_t) { return COSRet::NOT_SUPPORTED; }
// Out-parameters such as state and count are left untouched whenever NOT_SUPPORTED comes back.
COSRet AuthAPI::getPINVerifyState(void*, void*, uint8_t, uint8_t*) { return COSRet::NOT_SUPPORTED; }
