/*
 * Gives the bank store its base bodies: each operation leaves its parameters unnamed, the handle
 * and context included, and returns NOT_SUPPORTED, so a caller gets that code even for NULL
 * buffers or zero lengths. Output parameters, such as the uint32_t length pointers, are never
 * written, so after a call they hold whatever the caller put there.
 */
#include "PNVBAPI.h"

PNVBAPI::~PNVBAPI() = default;

// A subclass that overrides one key operation but not its companions, such as genKeyPair without
// exportPubKey, still answers NOT_SUPPORTED for the companions.
COSRet PNVBAPI::getKeyID(void*, void*, uint32_t, uint8_t*, uint32_t*) { return COSRet::NOT_SUPPORTED; }
COSRet PNVBAPI::keyLoaded(void*, void*, uint32_t, uint8_t*) { return COSRet::NOT_SUPPORTED; }
COSRet PNVBAPI::genKeyPair(void*, void*, uint32_t, uint32_t, uint32_t) { return COSRet::NOT_SUPPORTED; }
COSRet PNVBAPI::exportPubKey(void*, void*, uint32_t, uint8_t*, uint32_t*) { return COSRet::NOT_SUPPORTED; }

COSRet PNVBAPI::importMainKey(void*, void*, const uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t) {
    return COSRet::NOT_SUPPORTED;
}

COSRet PNVBAPI::importWorkKey(void*, void*, const uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint8_t,
                              uint8_t) {
    return COSRet::NOT_SUPPORTED;
}

COSRet PNVBAPI::encryptWithWorkKey(void*, void*, const uint8_t*, uint32_t, const uint8_t*, uint8_t*, uint32_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet PNVBAPI::decryptWithWorkKey(void*, void*, const uint8_t*, uint32_t, const uint8_t*, uint8_t*, uint32_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet PNVBAPI::destroySEKey(void*, void*) { return COSRet::NOT_SUPPORTED; }
COSRet PNVBAPI::whoAmI(void*, void*, uint8_t*, uint32_t*) { return COSRet::NOT_SUPPORTED; }
COSRet PNVBAPI::getFlashID(void*, void*, uint8_t*, uint32_t*) { return COSRet::NOT_SUPPORTED; }
COSRet PNVBAPI::writeCert(void*, void*, uint32_t, const uint8_t*, uint32_t) { return COSRet::NOT_SUPPORTED; }
COSRet PNVBAPI::deleteCert(void*, void*, uint32_t) { return COSRet::NOT_SUPPORTED; }
COSRet PNVBAPI::readCert(void*, void*, uint32_t, uint8_t*, uint32_t*) { return COSRet::NOT_SUPPORTED; }
COSRet PNVBAPI::getFreeSpaceSize(void*, void*, uint32_t*) { return COSRet::NOT_SUPPORTED; }
COSRet PNVBAPI::deleteAllCerts(void*, void*) { return COSRet::NOT_SUPPORTED; }
