#pragma once
// Feature holders of device kinds other than the fingerprint modules.
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "COSReturnCode.h"

class COSFeature {
public:
    COSFeature() = default;
    virtual ~COSFeature();
    // Both forms answer NOT_SUPPORTED here.
    virtual COSRet setFeatures(const uint8_t* version, size_t versionLen, const uint8_t* info, size_t infoLen);
    virtual COSRet setFeatures(_COSAPI_COSTYPE cosType, const uint8_t* version, size_t versionLen,
                               const uint8_t* info, size_t infoLen);
};

// The multi-card reader's features: nothing depends on the version yet, so
// setFeatures only checks it.
class COSFeature_USBMultiCard : public COSFeature {
public:
    COSFeature_USBMultiCard();
    using COSFeature::setFeatures;
    // 0 for a version of at least 4 bytes, else ARGUMENTBAD; changes nothing.
    COSRet setFeatures(const uint8_t* version, size_t versionLen, const uint8_t* info, size_t infoLen) override;

    uint8_t littleEndianHost;  // 1 on little-endian hosts
    uint8_t reserved = 0;
};
