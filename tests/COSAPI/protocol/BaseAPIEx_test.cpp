/*
 * Checks that BaseAPIEx::init_devctx and init_cosctx copy every field of a device context,
 * including the serial settings and the reserved3 bytes. With a null source they zero the
 * destination, and with a null destination they fail with ARGUMENTBAD. sameFields compares the
 * contexts field by field and is used with both destination types.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "BaseAPIEx.h"

namespace {

// Every field gets a distinct non-zero value so that a field left uncopied shows up. The parameter
// field points at the context itself.
_cosDeviceContext sampleContext() {
    _cosDeviceContext c{};
    c.mode = 3;
    c.subCommand = 8;
    c.parameter = &c;
    c.reserved1 = 1;
    c.serial = {115200, 1, 3, 2, 1};
    c.timeoutFlag = 1;
    c.timeoutMs = 128;
    c.reserved2 = 2;
    c.logicalUnitFlag = 1;
    c.logicalUnit = 0x01020304;
    std::memset(c.reserved3, 0x5C, sizeof(c.reserved3));
    return c;
}

bool sameFields(const _deviceContext& a, const _deviceContext& b) {
    return a.mode == b.mode && a.subCommand == b.subCommand && a.parameter == b.parameter &&
           a.reserved1 == b.reserved1 && a.serial.baudRate == b.serial.baudRate &&
           a.serial.flowControl == b.serial.flowControl && a.serial.dataBits == b.serial.dataBits &&
           a.serial.parity == b.serial.parity && a.serial.stopBits == b.serial.stopBits &&
           a.timeoutFlag == b.timeoutFlag && a.timeoutMs == b.timeoutMs && a.reserved2 == b.reserved2 &&
           a.logicalUnitFlag == b.logicalUnitFlag && a.logicalUnit == b.logicalUnit &&
           std::memcmp(a.reserved3, b.reserved3, sizeof(a.reserved3)) == 0;
}

TEST(BaseAPIEx, ContextCopies) {
    const _cosDeviceContext src = sampleContext();

    _deviceContext dev;
    // Filling the destination with 0xFF first means that any field the copy skips stays 0xFF and
    // fails the comparison.
    std::memset(&dev, 0xFF, sizeof(dev));
    EXPECT_EQ(COSRet::OK, BaseAPIEx::init_devctx(&src, &dev));
    EXPECT_TRUE(sameFields(src, dev));

    _cosDeviceContext cos;
    std::memset(&cos, 0xFF, sizeof(cos));
    EXPECT_EQ(COSRet::OK, BaseAPIEx::init_cosctx(&src, &cos));
    EXPECT_TRUE(sameFields(src, cos));

    // Copying a context onto itself changes nothing.
    _cosDeviceContext same = src;
    EXPECT_EQ(COSRet::OK, BaseAPIEx::init_cosctx(&same, &same));
    EXPECT_TRUE(sameFields(src, same));
}

TEST(BaseAPIEx, NullSourceGivesZeros) {
    // A value-initialised context gives the all-zero fields that a null source must produce.
    const _cosDeviceContext zero{};
    _deviceContext dev;
    std::memset(&dev, 0xFF, sizeof(dev));
    EXPECT_EQ(COSRet::OK, BaseAPIEx::init_devctx(nullptr, &dev));
    EXPECT_TRUE(sameFields(zero, dev));

    _cosDeviceContext cos;
    std::memset(&cos, 0xFF, sizeof(cos));
    EXPECT_EQ(COSRet::OK, BaseAPIEx::init_cosctx(nullptr, &cos));
    EXPECT_TRUE(sameFields(zero, cos));
}

TEST(BaseAPIEx, NullDestinationIsRefused) {
    const _cosDeviceContext src = sampleContext();
    EXPECT_EQ(COSRet::ARGUMENTBAD, BaseAPIEx::init_devctx(&src, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, BaseAPIEx::init_cosctx(&src, nullptr));
}

}  // namespace
