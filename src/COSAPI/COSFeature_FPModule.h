#pragma once
// The optional features of a fingerprint-module connection, derived once
// from the module's version bytes, a slice of its serial number and the COS
// type. The module's device, fingerprint and self-test classes consult the
// flags instead of comparing versions themselves.
//
// A later setFeatures only adds flags, never clears one, and changes the
// customer code only when it reaches a customer step.
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "COSReturnCode.h"

class COSFeature_FPModule {
public:
    static constexpr int32_t CUSTOMER_UNKNOWN = 0xFFFF;

    COSFeature_FPModule() = default;
    virtual ~COSFeature_FPModule();

    // version: the module's 4 version bytes; info: 16 bytes of its serial
    // number.
    virtual COSRet setFeatures(_COSAPI_COSTYPE cosType, const uint8_t* version, size_t versionLen,
                               const uint8_t* info, size_t infoLen);

    // 0 for the COS types of the serial-line modules, IN_DATA_INVALID else.
    static COSRet isSerialCOSType(_COSAPI_COSTYPE cosType);

    // The steps of setFeatures, by firmware line.
    COSRet setJVQ5Features(const uint8_t* version, size_t versionLen, const uint8_t* info, size_t infoLen);
    COSRet setVudiFeatures(const uint8_t* version, size_t versionLen, const uint8_t* info, size_t infoLen);
    COSRet setQZHBFeatures(const uint8_t* version, size_t versionLen, const uint8_t* info, size_t infoLen);
    COSRet setJVQ5Customers(_COSAPI_COSTYPE cosType, const uint8_t* version, size_t versionLen,
                            const uint8_t* info, size_t infoLen);
    COSRet setVudiCustomers(_COSAPI_COSTYPE cosType, const uint8_t* version, size_t versionLen,
                            const uint8_t* info, size_t infoLen);

    bool commCryptSupported = false;   // the module takes a link key
    bool verifyListSupported = false;  // candidate-list verification
    bool deviceCheckSupported = false;  // the validity self-test
    bool featureFlag3 = false;
    bool stateReportFlag = false;  // the module reports state polls by itself
    bool pidFromDevice = false;    // the product id is read from the module
    bool featureFlag6 = false;
    // Stands in for the product id while pidFromDevice is clear.
    int32_t customerCode = CUSTOMER_UNKNOWN;
    bool featureFlag7 = false;
    bool featureFlag8 = false;
    bool featureFlag9 = false;
    bool featureFlag10 = false;

private:
    void setBasic();
    void setLate();
};
