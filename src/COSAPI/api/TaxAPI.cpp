/*
 * Gives every tax-disk operation its default body. Each one ignores all of its arguments, touches
 * no device and returns NOT_SUPPORTED, so a subclass overrides only the operations its key carries
 * out.
 */
#include "TaxAPI.h"

TaxAPI::~TaxAPI() = default;

// Neither the output buffer nor any output length is written, so a caller must check the code
// before reading them.
COSRet TaxAPI::getChallenge(void*, void*, uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }
COSRet TaxAPI::initKey(void*, void*, uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }
COSRet TaxAPI::importManagePubKey(void*, void*, const uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }
COSRet TaxAPI::readProtectPubKey(void*, void*, uint8_t*, size_t*) { return COSRet::NOT_SUPPORTED; }
COSRet TaxAPI::exportKeys(void*, void*, uint8_t, uint8_t*, size_t*) { return COSRet::NOT_SUPPORTED; }

COSRet TaxAPI::internalAuth(void*, void*, const uint8_t*, size_t, uint8_t*, size_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet TaxAPI::openDiskOnline(void*, void*, const uint8_t*, size_t, uint8_t*, size_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet TaxAPI::openDiskOffline(void*, void*, const uint8_t*, size_t, uint8_t*, size_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet TaxAPI::externalAuth(void*, void*, uint8_t, const uint8_t*, size_t, const uint8_t*, size_t) {
    return COSRet::NOT_SUPPORTED;
}

// The state pointer is left as the caller passed it, even when it is null.
COSRet TaxAPI::getAuthState(void*, void*, uint32_t, uint32_t*) { return COSRet::NOT_SUPPORTED; }
COSRet TaxAPI::clearAuthState(void*, void*) { return COSRet::NOT_SUPPORTED; }
// The mode is discarded, and getWorkMode leaves its output untouched.
COSRet TaxAPI::setWorkMode(void*, void*, uint8_t) { return COSRet::NOT_SUPPORTED; }
COSRet TaxAPI::getWorkMode(void*, void*, uint8_t*) { return COSRet::NOT_SUPPORTED; }
