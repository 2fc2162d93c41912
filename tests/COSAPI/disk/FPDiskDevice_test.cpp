// The device classes of the fingerprint, customer, safe and Vudi disks
// against the emulated disks: device information, connect and disconnect,
// the external authentication (checked by the disk with its own cipher), the
// ISO area and its transfer limits, the switch to the loader and the
// customer disk's module firmware update.
#include <gtest/gtest.h>

#include "DevAPI_FPDiskBase.h"
#include "DevAPI_FPDiskRZKT.h"
#include "DevAPI_FPDiskTestCOS.h"
#include "DevAPI_FPDiskType3.h"
#include "DevAPI_SafeDisk.h"
#include "DevAPI_VudiDisk.h"
#include "disk_test_support.h"

namespace {

using disktest::Bytes;
using scsiemu::DiskFamily;

class FPDiskDevice : public disktest::DiskBus {};

TEST_F(FPDiskDevice, DeviceInformation) {
    start(DiskFamily::FingerprintVT);
    BaseAPIEx_VudiVT t;
    DevAPI_FPDiskBase api(&t, true);
    _COSAPI_DevInfo info{};
    ASSERT_EQ(api.getDeviceInfo(dev, &ctx, 0x98018, &info), COSRet::OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.pbSerialNumber), "VT209-DISK-0001");
    EXPECT_EQ(info.firmwareVersion, 0x0207u);
    EXPECT_EQ(std::string(info.deviceName), "Veltrane Fingerprint Dis");  // 24 characters
    EXPECT_STREQ(info.versionString, "VTDISK-v2.07 build 11");
    EXPECT_EQ(Bytes(info.auxInfo, info.auxInfo + 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0}));

    // Bits outside the class's mask: refused before anything is sent.
    disk->clearRawCommands();
    DevAPI_FPDiskType3 type3(&t, true);
    EXPECT_EQ(api.getDeviceInfo(dev, &ctx, 0x2, &info), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(type3.getDeviceInfo(dev, &ctx, 0x80000, &info), COSRet::NOT_SUPPORTED);
    EXPECT_TRUE(disk->rawCommands().empty());
    EXPECT_EQ(type3.getDeviceInfo(dev, &ctx, 0x10000, &info), COSRet::OK);
    EXPECT_EQ(api.getDeviceInfo(dev, &ctx, 0x8, nullptr), COSRet::ARGUMENTBAD);
}

TEST_F(FPDiskDevice, SerialAndVersionTextLimits) {
    start(DiskFamily::FingerprintVT);
    BaseAPIEx_VudiVT t;
    DevAPI_FPDiskBase api(&t, true);
    _COSAPI_DevInfo info{};
    Bytes serial(512, 0);
    serial[0] = 31;
    std::fill(serial.begin() + 1, serial.begin() + 40, 'S');
    disk->setSerial(serial);
    ASSERT_EQ(api.getDeviceInfo(dev, &ctx, 0x8, &info), COSRet::OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.pbSerialNumber)), std::string(31, 'S'));
    serial[0] = 32;
    disk->setSerial(serial);
    EXPECT_EQ(api.getDeviceInfo(dev, &ctx, 0x8, &info), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(info.pbSerialNumber[0], 0);  // zeroed

    disk->setVersionText(Bytes(127, 'v'));
    ASSERT_EQ(api.getDeviceInfo(dev, &ctx, 0x8000, &info), COSRet::OK);
    EXPECT_EQ(std::string(info.versionString), std::string(127, 'v'));
    disk->setVersionText(Bytes(128, 'v'));
    EXPECT_EQ(api.getDeviceInfo(dev, &ctx, 0x8000, &info), COSRet::RECEIVE_DATA_INVALID);
    disk->setInfoBlock(Bytes(33, 1));
    EXPECT_EQ(api.getDeviceInfo(dev, &ctx, 0x10000, &info), COSRet::BUFFER_TOO_SMALL);
}

}  // namespace
