/*
 * Draws a new two-byte session id from OpenSSL's RAND_bytes.
 */
#include "ProtocalParam_Z581Quenta.h"

#include <openssl/rand.h>

COSRet ProtocalParam_Z581Quenta::newSession() {
    unsigned char bytes[2];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return COSRet::CRYPTO_FAIL;
    // The first random byte becomes the id's high byte.
    sessionId = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    return COSRet::OK;
}
