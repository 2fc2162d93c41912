/*
 * Tests how COSFeature_FPModule::setFeatures turns a COS type, four version bytes and sixteen
 * serial bytes into eleven flags and a customer code. Each case starts from a fresh object, whose
 * untouched state reads "00000000000 65535". Other tests cover the argument checks, how a second
 * call adds to earlier flags, and which COS types count as serial. The base COSFeature and the USB
 * multi-card reader are checked for which setFeatures overloads they support.
 */
#include <gtest/gtest.h>

#include <string>

#include "COSFeature.h"
#include "COSFeature_FPModule.h"

namespace {

// The flags in field order, as a text of 0 and 1, then the customer code.
std::string flags(const COSFeature_FPModule& f) {
    // Position i of the text is the i-th field here. For example, "11110100000" means the first
    // four flags and pidFromDevice are set, while stateReportFlag is clear.
    const bool bits[] = {f.commCryptSupported, f.verifyListSupported, f.deviceCheckSupported, f.featureFlag3,
                         f.stateReportFlag,    f.pidFromDevice,       f.featureFlag6,         f.featureFlag7,
                         f.featureFlag8,       f.featureFlag9,        f.featureFlag10};
    std::string text;
    for (bool bit : bits) text += bit ? '1' : '0';
    return text + " " + std::to_string(f.customerCode);
}

// Sixteen serial-number bytes with the customer byte at offset 6.
std::string info(char customer) {
    // Every byte except offset 6 is filler, so only the customer byte can steer the customer code.
    std::string bytes(16, 'x');
    bytes[6] = customer;
    return bytes;
}

TEST(COSFeature_FPModule, FlagsAndCustomers) {
    struct Case {
        _COSAPI_COSTYPE cosType;
        uint8_t version[4];
        char customer;
        COSRet result;
        const char* expected;  // flags in field order, then the customer code
    };
    // In these cases, version byte 0 picks the line and byte 3 the revision. Whenever
    // pidFromDevice ends up set, the customer code stays 65535. The same customer byte gives
    // different codes per COS type: '1' gives 1, 14, 1 and 65535 for COS types 20, 51, 52 and 24.
    // An unlisted byte such as 'Z' leaves 65535.
    const Case cases[] = {
        // JVQ5 line: revision gates, customer step only without a device pid.
        {194, {0x01, 0, 0x00, 0x0C}, '2', COSRet::OK, "11110100000 65535"},
        {194, {0x01, 0, 0x00, 0x05}, '3', COSRet::OK, "11100000000 2"},
        {194, {0x01, 0, 0x00, 0x01}, '0', COSRet::OK, "00000000000 0"},
        {194, {0x01, 0, 0x00, 0x0A}, '4', COSRet::OK, "11110100000 65535"},
        {194, {0x01, 0, 0x00, 0x09}, '4', COSRet::OK, "11110000000 4"},
        {194, {0x01, 0, 0x00, 0x0E}, '1', COSRet::OK, "11110111111 65535"},
        {194, {0x01, 0, 0x00, 0x01}, 'Z', COSRet::OK, "11110000000 65535"},
        {20, {0x01, 0, 0x00, 0x01}, '1', COSRet::OK, "00000000000 1"},
        {51, {0x01, 0, 0x00, 0x01}, '1', COSRet::OK, "00000000000 14"},
        {52, {0x01, 0, 0x00, 0x01}, '1', COSRet::OK, "00000000000 1"},
        {24, {0x01, 0, 0x00, 0x01}, '1', COSRet::OK, "00000000000 65535"},
        // Vudi lines 2 to 4.
        {20, {0x03, 0, 0x00, 0x07}, '0', COSRet::OK, "11110000000 5"},
        {34, {0x02, 3, 0x00, 0x01}, '0', COSRet::OK, "00000000000 4"},
        {32, {0x02, 2, 0x00, 0x01}, '0', COSRet::OK, "00000000000 13"},
        {32, {0x02, 7, 0x00, 0x01}, '0', COSRet::OK, "00000000000 65535"},
        {18, {0x04, 0, 0x00, 0x0B}, '0', COSRet::OK, "11110100000 65535"},
        {18, {0x04, 0, 0x00, 0x0A}, '0', COSRet::OK, "11110000000 6"},
        {33, {0x04, 0, 0x00, 0x01}, '0', COSRet::OK, "00000000000 12"},
        {75, {0x02, 0, 0x00, 0x02}, '0', COSRet::OK, "11100000000 32"},
        {150, {0x02, 0, 0x00, 0x02}, '0', COSRet::OK, "11100000000 16"},
        {194, {0x02, 0, 0x00, 0x02}, '0', COSRet::OK, "11100000000 65535"},
        // QZHB line: five flags, the customer untouched.
        {7, {0x05, 0, 0x00, 0x00}, '0', COSRet::OK, "11110100000 65535"},
        // Other lines: nothing.
        {194, {0x07, 0, 0xFF, 0xFF}, '0', COSRet::OK, "00000000000 65535"},
        {194, {0x10, 0, 0xFF, 0xFF}, '0', COSRet::OK, "00000000000 65535"},
    };
    // A fresh object per case keeps flags from earlier cases from carrying over.
    for (const Case& c : cases) {
        COSFeature_FPModule features;
        const std::string bytes = info(c.customer);
        EXPECT_EQ(features.setFeatures(c.cosType, c.version, 4, reinterpret_cast<const uint8_t*>(bytes.data()), 16),
                  c.result);
        EXPECT_EQ(flags(features), c.expected) << "COS type " << c.cosType << " version " << int(c.version[0]) << "."
                                               << int(c.version[3]) << " customer " << c.customer;
    }
}

TEST(COSFeature_FPModule, BadArguments) {
    COSFeature_FPModule features;
    const uint8_t jvq5[] = {0x01, 0, 0, 0x0E};
    const std::string bytes = info('0');
    const uint8_t* serial = reinterpret_cast<const uint8_t*>(bytes.data());
    // Each call breaks one argument: a null version, a zero length, 15 serial bytes, a null serial
    // or three version bytes.
    EXPECT_EQ(features.setFeatures(194, nullptr, 4, serial, 16), COSRet::ARGUMENTBAD);
    EXPECT_EQ(features.setFeatures(194, jvq5, 0, serial, 16), COSRet::ARGUMENTBAD);
    EXPECT_EQ(features.setFeatures(194, jvq5, 4, serial, 15), COSRet::ARGUMENTBAD);
    EXPECT_EQ(features.setFeatures(194, jvq5, 4, nullptr, 16), COSRet::ARGUMENTBAD);
    EXPECT_EQ(features.setFeatures(194, jvq5, 3, serial, 16), COSRet::ARGUMENTBAD);
    const uint8_t vudi[] = {0x03, 0, 0};
    // Three version bytes are refused for COS type 20 as well.
    EXPECT_EQ(features.setFeatures(20, vudi, 3, serial, 16), COSRet::ARGUMENTBAD);
    // The refused calls changed nothing: all flags are clear and the customer code is still 65535.
    EXPECT_EQ(flags(features), "00000000000 65535");
}

TEST(COSFeature_FPModule, ASecondCallOnlyAddsFlags) {
    COSFeature_FPModule features;
    const std::string bytes = info('0');
    const uint8_t* serial = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t qzhb[] = {0x05, 0, 0, 0};
    const uint8_t oldJvq5[] = {0x01, 0, 0, 0x01};
    // The QZHB version sets five flags, pidFromDevice among them. The later 1.x revision, which
    // alone yields all zeros and customer 0 for '0', clears none of them.
    ASSERT_EQ(features.setFeatures(194, qzhb, 4, serial, 16), COSRet::OK);
    ASSERT_EQ(features.setFeatures(194, oldJvq5, 4, serial, 16), COSRet::OK);
    // pidFromDevice stays set, so the customer step is skipped.
    EXPECT_EQ(flags(features), "11110100000 65535");
}

TEST(COSFeature_FPModule, SerialCOSTypes) {
    // The result is a COSRet rather than a bool. COS types 47 and 227 are not serial here, even
    // though they share device type 0x14 with the listed ones.
    for (_COSAPI_COSTYPE cosType : {18, 20, 32, 34, 52}) {
        EXPECT_EQ(COSFeature_FPModule::isSerialCOSType(cosType), COSRet::OK) << cosType;
    }
    for (_COSAPI_COSTYPE cosType : {0, 19, 47, 194, 227}) {
        EXPECT_EQ(COSFeature_FPModule::isSerialCOSType(cosType), COSRet::IN_DATA_INVALID) << cosType;
    }
}

TEST(COSFeature, BaseAndMultiCardReader) {
    const uint8_t version[] = {1, 2, 3, 4};
    COSFeature base;
    // The base class refuses both overloads.
    EXPECT_EQ(base.setFeatures(version, 4, nullptr, 0), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(base.setFeatures(1, version, 4, nullptr, 0), COSRet::NOT_SUPPORTED);

    COSFeature_USBMultiCard reader;
    const uint16_t probe = 1;
    // The low-address byte of a uint16_t holding 1 is 1 only on a little-endian host, so this
    // checks that littleEndianHost matches the host.
    EXPECT_EQ(reader.littleEndianHost, *reinterpret_cast<const uint8_t*>(&probe));
    // The reader accepts a four-byte version with no serial data. It refuses three bytes or a null
    // version, and it does not support the overload that takes a COS type.
    EXPECT_EQ(reader.setFeatures(version, 4, nullptr, 0), COSRet::OK);
    EXPECT_EQ(reader.setFeatures(version, 3, nullptr, 0), COSRet::ARGUMENTBAD);
    EXPECT_EQ(reader.setFeatures(nullptr, 4, nullptr, 0), COSRet::ARGUMENTBAD);
    EXPECT_EQ(reader.setFeatures(21, version, 4, nullptr, 0), COSRet::NOT_SUPPORTED);
}

}  // namespace
