// The disks through the facade: COSAPI_Connect opens the emulated disk's
// node for a COS type, the connection's device object opens the host
// connection (under the link key or in clear, as the COS type's core
// decides), and the PIN, fingerprint, disk and tax objects of the connection
// then work against the disk.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "COSAPI.h"
#include "COSInstance.h"
#include "DiskAPI.h"
#include "FingerprintDisk.h"
#include "ScsiBed.h"
#include "TaxAPI.h"

namespace {

using Bytes = std::vector<uint8_t>;
using scsiemu::DiskFamily;

const Bytes kPin = {'1', '2', '3', '4', '5', '6'};

class DisksFacade : public ::testing::Test {
protected:
    // A disk of the family on a new unit, connected through the facade for
    // the COS type. typedPins: the disk's PIN commands carry the PIN type.
    COSRet connect(DiskFamily family, _COSAPI_COSTYPE cosType, bool typedPins = false) {
        disconnect();
        disk = std::make_unique<scsiemu::FingerprintDisk>(family);
        disk->setTypedPins(typedPins);
        disk->setPin(1, kPin);
        disk->setSlot(3, 30);
        disk->setSlot(8, 80);
        const std::string node = bed.addDevice({"2:0:0:" + std::to_string(m_units++), 0, "VTRN"}, disk->target());
        _COSAPI_ENUM_ELEMENT element{};
        element.cosType = cosType;
        std::strncpy(element.devName, node.c_str(), sizeof element.devName - 1);
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 5000;
        return COSAPI_Connect(&element, &ctx, &handle);
    }
    void disconnect() {
        if (handle != nullptr) EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(handle, &ctx));
        handle = nullptr;
    }
    void TearDown() override { disconnect(); }

    void expectPinAndFingers() {
        EXPECT_EQ(COSRet::OK, COSAPI_VerifyPIN(handle, &ctx, 1, kPin.data(), kPin.size()));
        size_t tries = 0;
        ASSERT_EQ(COSRet::OK, COSAPI_GetRetryCount(handle, &ctx, 1, &tries));
        EXPECT_EQ(5u, tries);
        _COSAPI_FPRecord records[4]{};
        size_t count = 4;
        ASSERT_EQ(COSRet::OK, COSAPI_GetFPList(handle, &ctx, records, &count));
        ASSERT_EQ(2u, count);
        EXPECT_EQ(3u, records[0].index);
        EXPECT_EQ(8u, records[1].index);
    }
    DiskAPI& diskAPI() { return *handle->cosInstance->diskAPI(); }

    scsiemu::ScsiBed bed;
    std::unique_ptr<scsiemu::FingerprintDisk> disk;
    _COSAPIContext* handle = nullptr;
    _cosDeviceContext ctx{};

private:
    int m_units = 0;
};

// The fingerprint disk of COS type 177 speaks in clear, those of 22, 29 and
// 30 under the link key: each connects, and its PIN, fingerprint and disk
// objects work, only against the disk that speaks as its core says. (The
// connection pauses a second for the disk: one COS type per test.)
struct FingerprintDiskCase {
    _COSAPI_COSTYPE cosType;
    DiskFamily family;
};

class FingerprintDisksFacade : public DisksFacade, public ::testing::WithParamInterface<FingerprintDiskCase> {};

TEST_P(FingerprintDisksFacade, FollowTheirLinkChoice) {
    const FingerprintDiskCase c = GetParam();
    ASSERT_EQ(COSRet::OK, connect(c.family, c.cosType));
    EXPECT_TRUE(disk->hostConnected());
    expectPinAndFingers();
    uint8_t state = 9;
    ASSERT_EQ(COSRet::OK, diskAPI().getLockStatus(handle->devHandle, &ctx, 1, &state));
    EXPECT_EQ(1, state);
    disconnect();
    EXPECT_FALSE(disk->hostConnected());
}

INSTANTIATE_TEST_SUITE_P(COSTypes, FingerprintDisksFacade,
                         ::testing::Values(FingerprintDiskCase{177, DiskFamily::Alcor},
                                           FingerprintDiskCase{22, DiskFamily::FingerprintVT},
                                           FingerprintDiskCase{29, DiskFamily::FingerprintVT},
                                           FingerprintDiskCase{30, DiskFamily::FingerprintVT}),
                         [](const ::testing::TestParamInfo<FingerprintDiskCase>& info) {
                             return "COSType" + std::to_string(info.param.cosType);
                         });

// The other way round the host connection cannot be opened, and the facade
// leaves nothing open.
TEST_F(DisksFacade, FingerprintDiskOfTheOtherLinkChoiceDoesNotConnect) {
    EXPECT_NE(COSRet::OK, connect(DiskFamily::FingerprintVT, 177));
    EXPECT_EQ(nullptr, handle);
    EXPECT_FALSE(disk->hostConnected());
    EXPECT_NE(COSRet::OK, connect(DiskFamily::Alcor, 22));
    EXPECT_EQ(nullptr, handle);
    EXPECT_FALSE(disk->hostConnected());
}

// The RZKT disk (17) and the tax disk (59) share their four objects, whose
// PIN commands name the PIN type; only the tax disk's connection has the tax
// application.
TEST_F(DisksFacade, RZKTAndTaxDisks) {
    for (_COSAPI_COSTYPE cosType : {17, 59}) {
        SCOPED_TRACE(cosType);
        ASSERT_EQ(COSRet::OK, connect(DiskFamily::FingerprintVT, cosType, true));
        expectPinAndFingers();
        TaxAPI* tax = handle->cosInstance->taxAPI();
        if (cosType == 17) {
            EXPECT_EQ(nullptr, tax);
        } else {
            ASSERT_NE(nullptr, tax);
            uint8_t challenge[8] = {};
            EXPECT_EQ(COSRet::OK, tax->getChallenge(handle->devHandle, &ctx, challenge, sizeof challenge));
            ASSERT_FALSE(disk->apdus().empty());
        }
        disconnect();
    }
}

TEST_F(DisksFacade, VudiDisk) {
    ASSERT_EQ(COSRet::OK, connect(DiskFamily::Vudi, 13));
    EXPECT_TRUE(disk->authenticated());
    expectPinAndFingers();
    uint8_t state = 9;
    EXPECT_EQ(COSRet::NOT_SUPPORTED, diskAPI().getLockStatus(handle->devHandle, &ctx, 1, &state));
}

// The safe disks (19 and 175) authenticate at the connection; their blocks
// lie at their own places on the disk, and only the second generation has
// PINs. Neither has fingerprint operations.
TEST_F(DisksFacade, SafeDisks) {
    struct Case {
        _COSAPI_COSTYPE cosType;
        uint32_t firstLBA;
        bool pins;
    };
    for (const Case c : {Case{19, 0x80000, false}, Case{175, 0, true}}) {
        SCOPED_TRACE(c.cosType);
        ASSERT_EQ(COSRet::OK, connect(DiskFamily::Safe, c.cosType));
        EXPECT_EQ(1, disk->authenticatedKey());
        _COSAPI_DevInfo info{};
        ASSERT_EQ(COSRet::OK, COSAPI_GetDeviceInfo(handle, &ctx, COSAPI_DEVINFO_SERIALNUMBER, &info));
        EXPECT_STREQ(reinterpret_cast<const char*>(info.pbSerialNumber), "VT209-DISK-0001");
        Bytes block(512);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 3);
        ASSERT_EQ(COSRet::OK, diskAPI().writeBlockData(handle->devHandle, &ctx, 0, block.data(), 1));
        EXPECT_EQ(block, disk->block(c.firstLBA));
        const COSRet pin = COSAPI_VerifyPIN(handle, &ctx, 1, kPin.data(), kPin.size());
        EXPECT_EQ(c.pins ? COSRet::OK : COSRet::NOT_SUPPORTED, pin);
        size_t count = 0;
        EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_GetFPList(handle, &ctx, nullptr, &count));
        disconnect();
    }
}

// The safe disk (19) and the RZKT disk (17) read back at most 31 serial
// characters: a longer serial is refused and nothing is written, where its
// length would otherwise go out cut to its low byte.
TEST_F(DisksFacade, SerialsLongerThanTheDiskReadsAreRefused) {
    struct Case {
        _COSAPI_COSTYPE cosType;
        DiskFamily family;
    };
    for (const Case c : {Case{19, DiskFamily::Safe}, Case{17, DiskFamily::FingerprintVT}}) {
        SCOPED_TRACE(c.cosType);
        ASSERT_EQ(COSRet::OK, connect(c.family, c.cosType));
        const std::string longest(31, 'S');
        ASSERT_EQ(COSRet::OK, COSAPI_FPModule_WriteSN(handle, &ctx, reinterpret_cast<const uint8_t*>(longest.data()),
                                                      longest.size()));
        EXPECT_EQ(longest, disk->serial());
        for (size_t len : {32, 256, 600}) {
            SCOPED_TRACE(len);
            const std::string serial(len, 'x');
            EXPECT_EQ(COSRet::ARGUMENTBAD, COSAPI_FPModule_WriteSN(handle, &ctx,
                                                                   reinterpret_cast<const uint8_t*>(serial.data()),
                                                                   serial.size()));
            EXPECT_EQ(longest, disk->serial());
        }
        disconnect();
    }
}

// The disks' test firmware (26): a device object alone.
TEST_F(DisksFacade, TestFirmware) {
    ASSERT_EQ(COSRet::OK, connect(DiskFamily::FingerprintVT, 26));
    EXPECT_EQ(nullptr, handle->cosInstance->diskAPI());
    size_t count = 0;
    EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_GetFPList(handle, &ctx, nullptr, &count));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_VerifyPIN(handle, &ctx, 1, kPin.data(), kPin.size()));
}

}  // namespace
