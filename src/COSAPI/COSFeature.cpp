/*
 * Gives the base feature holder its NOT_SUPPORTED defaults, and gives the multi-card holder a host
 * byte-order flag that is set once at construction and a setFeatures that only checks the length
 * of the version.
 */
#include "COSFeature.h"

#include "CommBinOp.h"

COSFeature::~COSFeature() = default;

COSRet COSFeature::setFeatures(const uint8_t*, size_t, const uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }

COSRet COSFeature::setFeatures(_COSAPI_COSTYPE, const uint8_t*, size_t, const uint8_t*, size_t) {
    return COSRet::NOT_SUPPORTED;
}

COSFeature_USBMultiCard::COSFeature_USBMultiCard()
    : littleEndianHost(static_cast<uint8_t>(CommUtil_IsLittleEndian() != 0 ? 1 : 0)) {}

COSRet COSFeature_USBMultiCard::setFeatures(const uint8_t* version, size_t versionLen, const uint8_t*, size_t) {
    return version != nullptr && versionLen > 3 ? COSRet::OK : COSRet::ARGUMENTBAD;
}
