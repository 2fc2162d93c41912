#include "COSFeature_FPModule.h"

namespace {

// The firmware line: the low four bits of version byte 0.
uint8_t line(const uint8_t* version) { return version[0] & 0x0F; }

// The firmware revision: version bytes 2 and 3, big-endian.
uint16_t revision(const uint8_t* version) { return static_cast<uint16_t>((version[2] << 8) | version[3]); }

// The serial-number byte that names the customer build.
constexpr size_t CUSTOMER_INFO_BYTE = 6;
// Minimum lengths the steps check. The revision reads version bytes up to index 3, and the
// customer byte is index 6 of info, which lies inside the 16 bytes required.
constexpr size_t VERSION_BYTES = 4;
constexpr size_t INFO_BYTES = 16;

struct CustomerByCOSType {
    _COSAPI_COSTYPE cosType;
    int32_t customer;
};

// COS types whose customer is fixed whatever the version. setVudiCustomers searches this table
// before anything else, and the first matching row wins.
constexpr CustomerByCOSType kVudiCustomers[] = {
    {33, 12}, {24, 5}, {53, 4}, {61, 4}, {63, 4}, {66, 16}, {150, 16}, {151, 16}, {75, 32},
};

// Scanned linearly by isSerialCOSType; a COS type not listed counts as non-serial.
constexpr _COSAPI_COSTYPE kSerialCOSTypes[] = {18, 20, 32, 34, 52};

}  // namespace

COSFeature_FPModule::~COSFeature_FPModule() = default;

void COSFeature_FPModule::setBasic() {
    commCryptSupported = true;
    verifyListSupported = true;
    deviceCheckSupported = true;
}

void COSFeature_FPModule::setLate() {
    featureFlag6 = true;
    featureFlag7 = true;
    featureFlag8 = true;
    featureFlag9 = true;
    featureFlag10 = true;
}

COSRet COSFeature_FPModule::isSerialCOSType(_COSAPI_COSTYPE cosType) {
    for (_COSAPI_COSTYPE serial : kSerialCOSTypes) {
        if (serial == cosType) return COSRet::OK;
    }
    return COSRet::IN_DATA_INVALID;
}

COSRet COSFeature_FPModule::setFeatures(_COSAPI_COSTYPE cosType, const uint8_t* version, size_t versionLen,
                                        const uint8_t* info, size_t infoLen) {
    // One byte is enough to pick the firmware line; each step then checks the full lengths it
    // reads itself.
    if (version == nullptr || versionLen == 0) return COSRet::ARGUMENTBAD;
    switch (line(version)) {
        case 1: {
            const COSRet r = setJVQ5Features(version, versionLen, info, infoLen);
            if (r != COSRet::OK) return r;
            // Once pidFromDevice is set, whether by this call or an earlier one, the customer step
            // is skipped and customerCode keeps whatever it held.
            return pidFromDevice ? COSRet::OK : setJVQ5Customers(cosType, version, versionLen, info, infoLen);
        }
        case 2:
        case 3:
        case 4: {
            const COSRet r = setVudiFeatures(version, versionLen, info, infoLen);
            if (r != COSRet::OK) return r;
            return pidFromDevice ? COSRet::OK : setVudiCustomers(cosType, version, versionLen, info, infoLen);
        }
        case 5:
            return setQZHBFeatures(version, versionLen, info, infoLen);
        default:
            return COSRet::OK;
    }
}

COSRet COSFeature_FPModule::setJVQ5Features(const uint8_t* version, size_t versionLen, const uint8_t* info,
                                            size_t infoLen) {
    if (version == nullptr || versionLen < VERSION_BYTES || info == nullptr || infoLen < INFO_BYTES) {
        return COSRet::ARGUMENTBAD;
    }
    // Trace with customer byte '2' and revision 12: setBasic runs (12 >= 2), featureFlag3 is set
    // (12 >= 8) and pidFromDevice is set (12 >= 12). setLate waits for revision 14.
    const uint16_t v = revision(version);
    const uint8_t c = info[CUSTOMER_INFO_BYTE];
    // Customer bytes '0' to '4' unlock features by revision; any other byte gets the basic set and
    // featureFlag3 at once.
    if (c >= '0' && c <= '4') {
        if (v >= 2) setBasic();
        if (v >= 8) featureFlag3 = true;
        // Customer '4' needs revision 10 and the others need 12, so revision 11 sets pidFromDevice
        // for '4' but not for '3'.
        if (v >= (c == '4' ? 10 : 12)) pidFromDevice = true;
    } else {
        setBasic();
        featureFlag3 = true;
        if (v >= 12) pidFromDevice = true;
    }
    // Revision 14 or later adds the late flags whatever the customer byte.
    if (v >= 14) setLate();
    return COSRet::OK;
}

COSRet COSFeature_FPModule::setVudiFeatures(const uint8_t* version, size_t versionLen, const uint8_t*, size_t) {
    if (version == nullptr || versionLen < VERSION_BYTES) return COSRet::ARGUMENTBAD;
    const uint16_t v = revision(version);
    if (v >= 2) setBasic();
    if (v >= 7) featureFlag3 = true;
    if (v >= 11) pidFromDevice = true;
    return COSRet::OK;
}

COSRet COSFeature_FPModule::setQZHBFeatures(const uint8_t* version, size_t versionLen, const uint8_t*, size_t) {
    if (version == nullptr || versionLen < VERSION_BYTES) return COSRet::ARGUMENTBAD;
    setBasic();
    featureFlag3 = true;
    pidFromDevice = true;
    return COSRet::OK;
}

COSRet COSFeature_FPModule::setJVQ5Customers(_COSAPI_COSTYPE cosType, const uint8_t*, size_t, const uint8_t* info,
                                             size_t infoLen) {
    if (info == nullptr || infoLen < INFO_BYTES) return COSRet::ARGUMENTBAD;
    switch (info[CUSTOMER_INFO_BYTE]) {
        case '0':
            customerCode = 0;
            break;
        case '1':
            if (isSerialCOSType(cosType) == COSRet::OK) {
                customerCode = 1;
            } else {
                // A '1' build on a non-serial COS type gets 14 only for COS type 51, and
                // CUSTOMER_UNKNOWN otherwise.
                customerCode = cosType == 51 ? 14 : CUSTOMER_UNKNOWN;
            }
            break;
        case '2':
            customerCode = 3;
            break;
        case '3':
            customerCode = 2;
            break;
        case '4':
            customerCode = 4;
            break;
        default:
            customerCode = CUSTOMER_UNKNOWN;
            break;
    }
    return COSRet::OK;
}

COSRet COSFeature_FPModule::setVudiCustomers(_COSAPI_COSTYPE cosType, const uint8_t* version, size_t versionLen,
                                             const uint8_t*, size_t) {
    if (version == nullptr || versionLen < VERSION_BYTES) return COSRet::ARGUMENTBAD;
    for (const CustomerByCOSType& row : kVudiCustomers) {
        if (row.cosType == cosType) {
            customerCode = row.customer;
            return COSRet::OK;
        }
    }
    // Outside the table, only serial COS types are resolved from the version; every other COS type
    // gets CUSTOMER_UNKNOWN.
    if (isSerialCOSType(cosType) != COSRet::OK) {
        customerCode = CUSTOMER_UNKNOWN;
        return COSRet::OK;
    }
    switch (line(version)) {
        case 3:
            customerCode = 5;
            break;
        case 4:
            customerCode = 6;
            break;
        case 2:
            if (version[1] == 0 || version[1] == 2) {
                customerCode = 13;
            } else if (version[1] == 3) {
                customerCode = 4;
            } else {
                customerCode = CUSTOMER_UNKNOWN;
            }
            break;
        default:
            customerCode = CUSTOMER_UNKNOWN;
            break;
    }
    return COSRet::OK;
}
