// The device classes of the fingerprint, customer, safe and Vudi disks
// against the emulated disks: device information, connect and disconnect,
// the external authentication (checked by the disk with its own cipher), the
// ISO area and its transfer limits, the switch to the loader and the
// customer disk's module firmware update.
#include <gtest/gtest.h>

#include <cstdint>

#include "DevAPI_FPDiskBase.h"
#include "DevAPI_FPDiskRZKT.h"
#include "DevAPI_FPDiskTestCOS.h"
#include "DevAPI_FPDiskType3.h"
#include "DevAPI_SafeDisk.h"
#include "DevAPI_VudiDisk.h"
#include "DiskSettings.h"
#include "disk_test_support.h"

namespace {

using disktest::Bytes;
using scsiemu::DiskFamily;

// Tests the device classes of each disk family against the emulated disk started by the fixture,
// checking both the returned codes and, through rawOf, the exact commands the disk received. Most
// tests cover the fingerprint base class: device information and its size limits, connect and
// disconnect with and without enciphered control blocks, the challenge and answer that the
// emulated disk checks against its configured keys, and ISO transfers bounded by sector counts.
// Each DiskSettings_Set that changes the disk's keys or guard bytes for one check is followed by
// DiskSettings_Reset, so later checks see the defaults again. The customer, safe and Vudi classes
// are then run through their serial writes, module updates, APDU pass-through and own information
// layouts.
class FPDiskDevice : public disktest::DiskBus {};

TEST_F(FPDiskDevice, DeviceInformation) {
    start(DiskFamily::FingerprintVT);
    BaseAPIEx_VudiVT t;
    DevAPI_FPDiskBase api(&t, true);
    _COSAPI_DevInfo info{};
    // A single mask asks for several items at once, and each is compared with the emulated disk's
    // defaults.
    ASSERT_EQ(api.getDeviceInfo(dev, &ctx, 0x98018, &info), COSRet::OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.pbSerialNumber), "VT209-DISK-0001");
    EXPECT_EQ(info.firmwareVersion, 0x0207u);
    EXPECT_EQ(std::string(info.deviceName), "Veltrane Fingerprint Dis");  // 24 characters
    EXPECT_STREQ(info.versionString, "VTDISK-v2.07 build 11");
    // Nine bytes are compared so that the byte after the eight-byte block is also seen to be zero.
    EXPECT_EQ(Bytes(info.auxInfo, info.auxInfo + 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0}));

    // Bits outside the class's mask: refused before anything is sent.
    disk->clearRawCommands();
    DevAPI_FPDiskType3 type3(&t, true);
    // The base class refuses 0x2, and type 3 refuses 0x80000 but accepts 0x10000; the empty log
    // shows the refusals sent nothing.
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
    // Byte 0 is the length, so 31 copies only the first 31 of the 39 'S' bytes and terminates
    // them; at 32 the call is refused and the field is left zeroed.
    serial[0] = 31;
    std::fill(serial.begin() + 1, serial.begin() + 40, 'S');
    disk->setSerial(serial);
    ASSERT_EQ(api.getDeviceInfo(dev, &ctx, 0x8, &info), COSRet::OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.pbSerialNumber)), std::string(31, 'S'));
    serial[0] = 32;
    disk->setSerial(serial);
    EXPECT_EQ(api.getDeviceInfo(dev, &ctx, 0x8, &info), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(info.pbSerialNumber[0], 0);  // zeroed

    // Version text of up to 127 bytes is copied, and 128 is refused as bad reply data; an
    // information block of 33 bytes does not fit its field.
    disk->setVersionText(Bytes(127, 'v'));
    ASSERT_EQ(api.getDeviceInfo(dev, &ctx, 0x8000, &info), COSRet::OK);
    EXPECT_EQ(std::string(info.versionString), std::string(127, 'v'));
    disk->setVersionText(Bytes(128, 'v'));
    EXPECT_EQ(api.getDeviceInfo(dev, &ctx, 0x8000, &info), COSRet::RECEIVE_DATA_INVALID);
    disk->setInfoBlock(Bytes(33, 1));
    EXPECT_EQ(api.getDeviceInfo(dev, &ctx, 0x10000, &info), COSRet::BUFFER_TOO_SMALL);

    // Replies without data: an empty text and an empty block, nothing copied.
    std::fill(std::begin(info.versionString), std::end(info.versionString), 'x');
    std::fill(std::begin(info.auxInfo), std::end(info.auxInfo), 0xEE);
    disk->setVersionText(Bytes{});
    disk->setInfoBlock(Bytes{});
    // 0x18000 combines the version-text bit 0x8000 and the information-block bit 0x10000 used
    // above, so both empty replies are handled in one call.
    ASSERT_EQ(api.getDeviceInfo(dev, &ctx, 0x18000, &info), COSRet::OK);
    EXPECT_STREQ(info.versionString, "");
    EXPECT_EQ(Bytes(info.auxInfo, info.auxInfo + sizeof info.auxInfo), Bytes(sizeof info.auxInfo, 0));
}

TEST_F(FPDiskDevice, ConnectAndDisconnectUnderTheLinkKeyOrInClear) {
    // With the use-crypt flag the control blocks are enciphered: a disk that
    // speaks in clear cannot read them, one with the key can.
    struct Case {
        DiskFamily family;
        bool useCrypt;
        bool connects;
    };
    for (const Case& c : {Case{DiskFamily::FingerprintVT, true, true}, Case{DiskFamily::Alcor, false, true},
                          Case{DiskFamily::Alcor, true, false}, Case{DiskFamily::FingerprintVT, false, false}}) {
        // The trace value is the family index times ten plus 1 when use-crypt is set.
        SCOPED_TRACE(static_cast<int>(c.family) * 10 + c.useCrypt);
        start(c.family);
        BaseAPIEx_VudiVT t;
        DevAPI_FPDiskBase api(&t, c.useCrypt);
        api.setConnectPause(0);
        const COSRet r = api.initdevice(dev, &ctx, nullptr, 0);
        EXPECT_EQ(r == COSRet::OK, c.connects);
        EXPECT_EQ(api.thirdPartyConnected(), c.connects);
        EXPECT_EQ(disk->hostConnected(), c.connects);
        // Exactly one link command goes out at connect, whether or not the disk could read it.
        const auto links = rawOf(0x3B, 0x03);
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].cdb, (Bytes{0x3B, 0x03, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x4F, 0x00}));
        // Disconnect ends the host connection only when one was opened.
        EXPECT_EQ(api.uninitdevice(dev, &ctx), COSRet::OK);
        dev = nullptr;
        EXPECT_FALSE(disk->hostConnected());
        // A second link command is sent at disconnect only when the connect succeeded.
        EXPECT_EQ(rawOf(0x3B, 0x03).size(), c.connects ? 2u : 1u);
    }
}

TEST_F(FPDiskDevice, ExternalAuthenticationCheckedByTheDisk) {
    start(DiskFamily::FingerprintVT);
    BaseAPIEx_VudiVT t;
    DevAPI_FPDiskBase api(&t, true);
    // Key indexes 0 and 1 both authenticate, and the disk records which key it accepted.
    for (uint8_t key : {0, 1}) {
        ASSERT_EQ(api.externalAuth(dev, &ctx, static_cast<int>(key)), COSRet::OK);
        EXPECT_EQ(disk->authenticatedKey(), key);
    }
    // Key index 2 reads the challenge, then nothing is written.
    disk->clearRawCommands();
    EXPECT_EQ(api.externalAuth(dev, &ctx, 2), COSRet::ARGUMENTBAD);
    EXPECT_EQ(rawOf(0x3C, 0x06).size(), 1u);
    EXPECT_TRUE(rawOf(0x3B, 0x07).empty());

    // A disk holding other keys refuses the answer.
    DiskSettings other = DiskSettings_Current();
    // Flipping one bit of the disk's key 0 makes the host's answer fail the disk's check; the
    // reset restores the default keys for the rest of the test.
    other.authKeys[0][0] ^= 1;
    DiskSettings_Set(other);
    EXPECT_NE(api.externalAuth(dev, &ctx, 0), COSRet::OK);
    DiskSettings_Reset();

    // Two answers never share their nonce, even within one second.
    uint8_t challenge[32] = {};
    uint8_t a[64], b[64];
    size_t na = sizeof a, nb = sizeof b;
    // generateAuthData is static: from a key index and a 32-byte challenge it writes a 64-byte
    // answer, and the first 32 bytes of two answers differ.
    ASSERT_EQ(DevAPI_FPDiskBase::generateAuthData(0, challenge, 32, a, &na), COSRet::OK);
    ASSERT_EQ(DevAPI_FPDiskBase::generateAuthData(0, challenge, 32, b, &nb), COSRet::OK);
    EXPECT_EQ(na, 64u);
    EXPECT_NE(Bytes(a, a + 32), Bytes(b, b + 32));
    // A capacity of 63 is one byte short, and a 31-byte challenge is refused as a bad argument.
    size_t small = 63;
    EXPECT_EQ(DevAPI_FPDiskBase::generateAuthData(0, challenge, 32, a, &small), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(DevAPI_FPDiskBase::generateAuthData(0, challenge, 31, a, &na), COSRet::ARGUMENTBAD);
    EXPECT_EQ(api.innerExternalAuth(dev, &ctx, 0, a, 512), COSRet::ARGUMENTBAD);

    uint8_t out[8];
    size_t n = sizeof out;
    ASSERT_EQ(api.getChallenge(dev, &ctx, out, &n), COSRet::OK);
    EXPECT_EQ(n, 8u);
    n = 481;  // 32 + 481 bytes are more than a sector holds
    EXPECT_EQ(api.getChallenge(dev, &ctx, out, &n), COSRet::RECEIVE_DATA_INVALID);
    // A null output buffer is refused for the challenge.
    EXPECT_EQ(api.getChallenge(dev, &ctx, nullptr, &n), COSRet::ARGUMENTBAD);
}

TEST_F(FPDiskDevice, IsoAreaAndItsLimits) {
    start(DiskFamily::FingerprintVT);
    BaseAPIEx_VudiVT t;
    DevAPI_FPDiskBase api(&t, true);
    const uint8_t one = 0x5A;
    // Offset 1024 is ISO sector 2, and the single byte is written as a whole sector padded with
    // zeros; the CDB carries sector 2 in byte 3 and the count 1 in byte 7.
    ASSERT_EQ(api.writeISO(dev, &ctx, size_t{1024}, &one, size_t{1}), COSRet::OK);
    EXPECT_EQ(disk->isoSector(2), disktest::sectorOf({0x5A}));
    auto writes = rawOf(0x3B, 0x05);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].cdb, (Bytes{0x3B, 0x05, 0x00, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Offset 100 does not fall on a sector boundary, so the write is refused.
    EXPECT_EQ(api.writeISO(dev, &ctx, size_t{100}, &one, size_t{1}), COSRet::ARGUMENTBAD);

    // 199 sectors are one write; 200 are refused before anything goes out.
    Bytes big(200 * 512, 0x33);
    ASSERT_EQ(api.writeISO(dev, &ctx, size_t{0}, big.data(), size_t{199 * 512}), COSRet::OK);
    EXPECT_EQ(disk->isoSector(198), Bytes(512, 0x33));
    disk->clearRawCommands();
    EXPECT_EQ(api.writeISO(dev, &ctx, size_t{0}, big.data(), big.size()), COSRet::BUFFER_TOO_SMALL);
    EXPECT_TRUE(disk->rawCommands().empty());

    // A read of one byte reads its whole sector; the offset's remainder is
    // dropped.
    uint8_t b = 0;
    size_t n = 1;
    // Offset 1100 reads sector 2 (1100 / 512 = 2, with 76 left over and dropped), whose first byte
    // is now 0x33 from the large write, not the earlier 0x5A; n stays 1.
    ASSERT_EQ(api.readISO(dev, &ctx, size_t{1100}, &b, &n), COSRet::OK);
    EXPECT_EQ(b, 0x33);
    EXPECT_EQ(n, 1u);
    auto reads = rawOf(0x3C, 0x02);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].cdb, (Bytes{0x3C, 0x02, 0x00, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // 200 sectors in one read; 201 refused.
    Bytes back(200 * 512);
    n = back.size();
    ASSERT_EQ(api.readISO(dev, &ctx, size_t{0}, back.data(), &n), COSRet::OK);
    // Only the first 199 sectors were written with 0x33, so only they are compared.
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 199 * 512), Bytes(199 * 512, 0x33));
    n = back.size() + 1;
    EXPECT_EQ(api.readISO(dev, &ctx, size_t{0}, back.data(), &n), COSRet::BUFFER_TOO_SMALL);
    n = 0;
    // A length of zero is refused.
    EXPECT_EQ(api.readISO(dev, &ctx, size_t{0}, back.data(), &n), COSRet::ARGUMENTBAD);
    n = 4;
    EXPECT_EQ(api.readISO(dev, &ctx, size_t{0}, nullptr, &n), COSRet::OK);  // reads, copies nothing

    // Lengths whose sector count wraps past zero are refused as too long, and
    // nothing goes out.
    disk->clearRawCommands();
    // SIZE_MAX − 510 plus 511 wraps to exactly 0 and SIZE_MAX plus 511 wraps to 510, both under
    // one sector, while 200 × 512 + 1 is the first length that needs 201 sectors; each is refused
    // with n left as passed.
    for (size_t len : {SIZE_MAX, SIZE_MAX - 510, size_t{200 * 512 + 1}}) {
        SCOPED_TRACE(len);
        EXPECT_EQ(api.writeISO(dev, &ctx, size_t{0}, big.data(), len), COSRet::BUFFER_TOO_SMALL);
        n = len;
        EXPECT_EQ(api.readISO(dev, &ctx, size_t{0}, back.data(), &n), COSRet::BUFFER_TOO_SMALL);
        EXPECT_EQ(n, len);
    }
    EXPECT_TRUE(disk->rawCommands().empty());
}

TEST_F(FPDiskDevice, FormatShuffleAndLoaderSwitch) {
    start(DiskFamily::FingerprintVT);
    BaseAPIEx_VudiVT t;
    DevAPI_FPDiskBase api(&t, true);
    EXPECT_EQ(api.formatDevice(dev, &ctx, 0, nullptr, 0), COSRet::OK);
    EXPECT_EQ(api.shuffle(dev, &ctx), COSRet::OK);
    // formatDevice and shuffle each count as one format on the disk.
    EXPECT_EQ(disk->formats(), 2u);
    ASSERT_EQ(api.clearCOS(dev, &ctx), COSRet::OK);
    EXPECT_TRUE(disk->inLoader());
    // After clearCOS the disk is in its loader, and this class refuses toLoader.
    EXPECT_EQ(api.toLoader(dev, &ctx, 0u, 0u, 1), COSRet::NOT_SUPPORTED);

    DevAPI_FPDiskBase noTransport(nullptr, true);
    _COSAPI_DevInfo info{};
    // With no transport object, both information and connect fail with BASEAPI_INVALID.
    EXPECT_EQ(noTransport.getDeviceInfo(dev, &ctx, 0x8, &info), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(noTransport.initdevice(dev, &ctx, nullptr, 0), COSRet::BASEAPI_INVALID);

    // The test firmware restarts through the loader's start command.
    DevAPI_FPDiskTestCOS test(&t);
    EXPECT_EQ(test.getDeviceInfo(dev, &ctx, 0, &info), COSRet::NOT_SUPPORTED);
    // mask starts at 1, so the 0 shows that the test firmware class wrote it: it supports no
    // device information.
    uint32_t mask = 1;
    EXPECT_EQ(test.getSupportedDevInfo(&mask), COSRet::OK);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(test.initdevice(dev, &ctx, nullptr, 0), COSRet::OK);
    ASSERT_EQ(test.clearCOS(dev, &ctx), COSRet::OK);
    const auto restart = rawOf(0xFC, 0xC1);
    ASSERT_EQ(restart.size(), 1u);
    EXPECT_EQ(restart[0].cdb, (Bytes{0xFC, 0xC1, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// ---- the customer disk ----

TEST_F(FPDiskDevice, CustomerDiskSerialAndModuleLoader) {
    start(DiskFamily::FingerprintVT);
    BaseAPIEx_VudiVT t;
    DevAPI_FPDiskRZKT api(&t);
    api.setConnectPause(0);
    api.setModuleLoaderPause(0);
    ASSERT_EQ(api.initdevice(dev, &ctx, nullptr, 0), COSRet::OK);
    EXPECT_TRUE(disk->hostConnected());
    // The customer disk connects through the host connection but does not offer shuffle.
    EXPECT_EQ(api.shuffle(dev, &ctx), COSRet::NOT_SUPPORTED);

    const Bytes serial = {'R', 'Z', '-', '1'};
    ASSERT_EQ(api.writeSN(dev, &ctx, serial.data(), serial.size()), COSRet::OK);
    EXPECT_EQ(disk->serial(), "RZ-1");
    Bytes empty;
    // An empty serial is accepted and writes a block whose length byte is 0.
    ASSERT_EQ(api.writeSN(dev, &ctx, serial.data(), size_t{0}), COSRet::OK);
    EXPECT_EQ(rawOf(0x3B, 0x04).back().plain[0], 0);
    // 31 bytes, the most the disk reads back, with the trailer; longer
    // serials are refused and nothing goes out.
    const Bytes longest(31, 'x');
    ASSERT_EQ(api.writeSN(dev, &ctx, longest.data(), longest.size()), COSRet::OK);
    const Bytes block = rawOf(0x3B, 0x04).back().plain;
    // Byte 0 holds the length and bytes 1 to 31 the serial, so byte 31 is the last 'x' and byte 32
    // stays zero.
    EXPECT_EQ(block[0], 31);
    EXPECT_EQ(block[31], 'x');
    EXPECT_EQ(block[32], 0);
    EXPECT_EQ(Bytes(block.begin() + 508, block.end()), (Bytes{0xF6, 0x28, 0x55, 0xAA}));
    const size_t writes = rawOf(0x3B, 0x04).size();
    const Bytes long600(600, 'y');
    // 32 is the first length refused, and 600 is refused too; the unchanged count of serial writes
    // shows neither sent anything, and null data with a nonzero length is refused as well.
    EXPECT_EQ(api.writeSN(dev, &ctx, long600.data(), size_t{32}), COSRet::ARGUMENTBAD);
    EXPECT_EQ(api.writeSN(dev, &ctx, long600.data(), long600.size()), COSRet::ARGUMENTBAD);
    EXPECT_EQ(rawOf(0x3B, 0x04).size(), writes);
    EXPECT_EQ(api.writeSN(dev, &ctx, static_cast<const uint8_t*>(nullptr), size_t{1}), COSRet::ARGUMENTBAD);

    // The module goes to its loader with the guard block; kind 3 is refused.
    EXPECT_EQ(api.toLoader(dev, &ctx, 7u, 9u, 3), COSRet::ARGUMENTBAD);
    EXPECT_FALSE(disk->moduleInLoader());
    ASSERT_EQ(api.toLoader(dev, &ctx, 7u, 9u, 1), COSRet::OK);
    EXPECT_TRUE(disk->moduleInLoader());
    DiskSettings other = DiskSettings_Current();
    // Changing one byte of the guard block the disk expects makes the module refuse the switch as
    // an invalid command.
    other.moduleLoaderGuard[5] ^= 0xFF;
    DiskSettings_Set(other);
    EXPECT_EQ(api.fpModuleToLoader(dev, &ctx), COSRet::COMMAND_INVALID);
    DiskSettings_Reset();
}

// Records of body lengths 16 and 32: two sectors, progress 0, 37, 100.
Bytes moduleRecord(uint8_t code, size_t body) {
    // An 8-byte header (EF, the code, four zero bytes, and the body length big-endian in bytes 6
    // and 7) followed by body bytes i + code, truncated to 8 bits.
    Bytes r = {0xEF, code, 0, 0, 0, 0, static_cast<uint8_t>(body >> 8), static_cast<uint8_t>(body)};
    for (size_t i = 0; i < body; ++i) r.push_back(static_cast<uint8_t>(i + code));
    return r;
}

// Progress callback: arg is the vector that collects each reported value.
void recordProgress(void* arg, size_t p) { static_cast<std::vector<size_t>*>(arg)->push_back(p); }

TEST_F(FPDiskDevice, CustomerDiskModuleUpdateWalksTheRecords) {
    start(DiskFamily::FingerprintVT);
    BaseAPIEx_VudiVT t;
    DevAPI_FPDiskRZKT api(&t);
    // Records of 8 + 16 and 8 + 32 bytes make up the 64-byte image.
    Bytes image = moduleRecord(0x31, 16);
    const Bytes second = moduleRecord(0x32, 32);
    image.insert(image.end(), second.begin(), second.end());
    ASSERT_EQ(image.size(), 64u);
    std::vector<size_t> progress;
    ASSERT_EQ(api.updateCOS(dev, &ctx, image.data(), image.size(), &recordProgress, &progress, 1), COSRet::OK);
    EXPECT_EQ(progress, (std::vector<size_t>{0, 37, 100}));
    const auto records = disk->moduleRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], moduleRecord(0x31, 16));
    // The second record arrives whole: its 8-byte header and its 32-byte body.
    EXPECT_EQ(records[1].size(), 40u);

    struct Case {
        const char* what;
        Bytes image;
        int mode;
        COSRet result;
    };
    // cut drops the last body byte, so the second record's stated length runs past the end of the
    // image.
    Bytes cut = image;
    cut.pop_back();
    const Bytes tooLong = moduleRecord(0x33, 497);
    for (const Case& c : {Case{"mode 3", image, 3, COSRet::ARGUMENTBAD}, Case{"empty", {}, 1, COSRet::BASEAPI_INVALID},
                          Case{"record past the end", cut, 1, COSRet::IN_DATA_INVALID},
                          Case{"body beyond a sector", tooLong, 1, COSRet::IN_DATA_INVALID}}) {
        SCOPED_TRACE(c.what);
        // The empty case passes a valid pointer with size 0, so the refusal comes from the length
        // alone.
        EXPECT_EQ(api.updateCOS(dev, &ctx, c.image.empty() ? image.data() : c.image.data(), c.image.size(),
                                &recordProgress, &progress, c.mode),
                  c.result);
        EXPECT_EQ(disk->moduleRecords().size(), 2u);  // nothing sent
    }
    // A record the module refuses ends the update; the earlier one stays.
    disk->failModuleRecord(3, 0x0C);
    progress.clear();
    EXPECT_EQ(api.updateFPModuleCOS(dev, &ctx, image.data(), image.size(), &recordProgress, &progress),
              COSRet::DEV_STORAGE_ERROR);
    EXPECT_EQ(disk->moduleRecords().size(), 4u);
    EXPECT_EQ(progress, (std::vector<size_t>{0, 37}));
}

// ---- safe disks ----

TEST_F(FPDiskDevice, SafeDiskConnectsByAuthentication) {
    start(DiskFamily::Safe);
    BaseAPIEx_SafeDisk t;
    DevAPI_SafeDisk api(&t);
    ASSERT_EQ(api.initdevice(dev, &ctx, nullptr, 0), COSRet::OK);
    // Connecting authenticates with key 1, as the disk records.
    EXPECT_EQ(disk->authenticatedKey(), 1);
    _COSAPI_DevInfo info{};
    // This class refuses mask bit 0x10 but serves the serial number through 0x8, and it does not
    // format.
    EXPECT_EQ(api.getDeviceInfo(dev, &ctx, 0x10, &info), COSRet::NOT_SUPPORTED);
    ASSERT_EQ(api.getDeviceInfo(dev, &ctx, 0x8, &info), COSRet::OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.pbSerialNumber), "VT209-DISK-0001");
    EXPECT_EQ(api.formatDevice(dev, &ctx, 0, nullptr, 0), COSRet::NOT_SUPPORTED);

    // The authentication is the disk's check: a host with another key fails.
    DiskSettings other = DiskSettings_Current();
    // Flipping the top bit of the last byte of key 1 is enough to make the connect fail.
    other.authKeys[1][31] ^= 0x80;
    DiskSettings_Set(other);
    EXPECT_NE(api.initdevice(dev, &ctx, nullptr, 0), COSRet::OK);
    DiskSettings_Reset();

    const Bytes serial = {'S', 'F'};
    ASSERT_EQ(api.writeSN(dev, &ctx, serial.data(), serial.size()), COSRet::OK);
    EXPECT_EQ(disk->serial(), "SF");
    const Bytes data(700, 0x44);
    ASSERT_EQ(api.writeISO(dev, &ctx, size_t{512}, data.data(), data.size()), COSRet::OK);
    // 700 bytes from offset 512 fill sector 1 and the first 188 bytes of sector 2 (700 − 512 =
    // 188), so byte 187 is data and byte 188 is zero padding.
    EXPECT_EQ(disk->isoSector(2)[187], 0x44);
    EXPECT_EQ(disk->isoSector(2)[188], 0x00);
    ASSERT_EQ(api.clearCOS(dev, &ctx), COSRet::OK);
    EXPECT_TRUE(disk->inLoader());
}

TEST_F(FPDiskDevice, SafeDiskApduPassThrough) {
    start(DiskFamily::Safe);
    BaseAPIEx_SafeDisk t;
    DevAPI_SafeDisk api(&t);
    const Bytes apdu = {0x80, 0xBA, 0x00, 0x00, 0x01};
    uint8_t out[8];
    size_t n = sizeof out;
    ASSERT_EQ(api.sendCommandEx(dev, &ctx, COSAPI_CMDSET_APDU, apdu.data(), apdu.size(), out, &n), COSRet::OK);
    EXPECT_EQ(Bytes(out, out + n), (Bytes{0x00, 0x90, 0x00}));  // the answer with its status word
    n = 0;
    // With no buffer the call still succeeds and reports the 3 bytes needed; a capacity of 2 is
    // one byte short.
    EXPECT_EQ(api.sendCommandEx(dev, &ctx, COSAPI_CMDSET_APDU, apdu.data(), apdu.size(), nullptr, &n), COSRet::OK);
    EXPECT_EQ(n, 3u);
    n = 2;
    EXPECT_EQ(api.sendCommandEx(dev, &ctx, COSAPI_CMDSET_APDU, apdu.data(), apdu.size(), out, &n),
              COSRet::BUFFER_TOO_SMALL);
    const size_t before = disk->apdus().size();
    // Only the APDU command set is accepted, and a null length pointer is refused; neither reaches
    // the disk, as the unchanged APDU count shows.
    EXPECT_EQ(api.sendCommandEx(dev, &ctx, COSAPI_CMDSET_BINSTREAM, apdu.data(), apdu.size(), out, &n),
              COSRet::NOT_SUPPORTED);
    EXPECT_EQ(api.sendCommandEx(dev, &ctx, COSAPI_CMDSET_APDU, apdu.data(), apdu.size(), out,
                                static_cast<size_t*>(nullptr)),
              COSRet::BASEAPI_INVALID);
    EXPECT_EQ(disk->apdus().size(), before);
}

// ---- Vudi disks ----

TEST_F(FPDiskDevice, VudiDiskAuthenticatesWithTheReversedRandom) {
    start(DiskFamily::Vudi);
    BaseAPIEx_Vudi t;
    DevAPI_VudiDisk api(&t);
    // Connecting authenticates with the disk, opens the host connection and sets the third-party
    // flag.
    ASSERT_EQ(api.initdevice(dev, &ctx, nullptr, 0), COSRet::OK);
    EXPECT_TRUE(disk->authenticated());
    EXPECT_TRUE(disk->hostConnected());
    EXPECT_TRUE(api.thirdPartyConnected());

    size_t n = 0;
    disk->clearRawCommands();
    ASSERT_EQ(api.genRandom(dev, &ctx, nullptr, &n), COSRet::OK);
    // A null buffer still gets the 32-byte random read from the disk and reports its size; a
    // capacity of 31 is refused.
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(rawOf(0x3C, 0x06).size(), 1u);  // read all the same
    uint8_t r[31];
    n = sizeof r;
    EXPECT_EQ(api.genRandom(dev, &ctx, r, &n), COSRet::BUFFER_TOO_SMALL);

    // A key that is not the reversed random fails the disk's check.
    uint8_t wrong[32] = {};
    EXPECT_NE(api.devAuth(dev, &ctx, wrong, sizeof wrong), COSRet::OK);

    // Disconnecting closes the host connection the connect opened.
    EXPECT_EQ(api.uninitdevice(dev, &ctx), COSRet::OK);
    dev = nullptr;
    EXPECT_FALSE(disk->hostConnected());
}

TEST_F(FPDiskDevice, VudiDiskInformation) {
    start(DiskFamily::Vudi);
    BaseAPIEx_Vudi t;
    DevAPI_VudiDisk api(&t);
    _COSAPI_DevInfo info{};
    const std::string text = "VUDI-v2.07";
    disk->setVersionText(Bytes(text.begin(), text.end()));
    disk->setInfoBlock(Bytes(32, 'N'));
    ASSERT_EQ(api.getDeviceInfo(dev, &ctx, 0x18, &info), COSRet::OK);
    const auto* v = reinterpret_cast<const uint8_t*>(&info.firmwareVersion);
    // The text "VUDI-v2.07" gives firmwareVersion the bytes 2, 0, 0, 7 in memory order.
    EXPECT_EQ(Bytes(v, v + 4), (Bytes{2, 0, 0, 7}));
    EXPECT_EQ(Bytes(info.pbSerialNumber, info.pbSerialNumber + 32), Bytes(32, 'N'));  // no terminator
    // 7F went before 7E.
    const auto sectors = disk->target()->requests();
    ASSERT_GE(sectors.size(), 2u);
    EXPECT_EQ(sectors[sectors.size() - 2].cmd, 0x7F);
    EXPECT_EQ(sectors.back().cmd, 0x7E);

    disk->setInfoBlock(Bytes(33, 'N'));
    // 33 bytes of information block do not fit the 32-byte serial field.
    EXPECT_EQ(api.getDeviceInfo(dev, &ctx, 0x8, &info), COSRet::BUFFER_TOO_SMALL);
    // Text without the "-v" separator, or without digits after the dot, is refused as bad reply
    // data.
    for (const std::string bad : {"VUDI 2.07", "VUDI-v2."}) {
        disk->setVersionText(Bytes(bad.begin(), bad.end()));
        EXPECT_EQ(api.getDeviceInfo(dev, &ctx, 0x10, &info), COSRet::RECEIVE_DATA_INVALID) << bad;
    }
    // The version-string bit is not offered by this class, though formatting succeeds.
    EXPECT_EQ(api.getDeviceInfo(dev, &ctx, 0x8000, &info), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(api.formatDevice(dev, &ctx, 0, nullptr, 0), COSRet::OK);

    // The disk information comes deciphered.
    Bytes block(512, 0);
    // Two little-endian words and three texts: bytes 0 to 1 give 0x1234 and bytes 2 to 3 give
    // 0x0100, followed by 8, 16 and 20 characters at offsets 4, 12 and 28.
    block[0] = 0x34;
    block[1] = 0x12;
    block[3] = 0x01;
    std::copy_n("ABCDEFGH", 8, block.begin() + 4);
    std::copy_n("0123456789abcdef", 16, block.begin() + 12);
    std::copy_n("twenty-characters-xx", 20, block.begin() + 28);
    disk->setVersionBlock(block);
    _Vudi_DiskInfo di{};
    ASSERT_EQ(api.getDiskInfo(dev, &ctx, &di), COSRet::OK);
    EXPECT_EQ(di.word1, 0x1234);
    EXPECT_EQ(di.word2, 0x0100);
    EXPECT_STREQ(di.text1, "ABCDEFGH");
    EXPECT_STREQ(di.text2, "0123456789abcdef");
    EXPECT_STREQ(di.text3, "twenty-characters-xx");
}

}  // namespace
