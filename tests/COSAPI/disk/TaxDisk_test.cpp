// The tax interface against the emulated tax disk's application: the APDU
// of each operation as the disk parsed it, answers and their copies into
// the caller's buffer, refusals before anything is sent, and status words
// other than 9000.
#include <gtest/gtest.h>

#include "TaxAPI_TaxDisk.h"
#include "disk_test_support.h"

namespace {

using disktest::Bytes;
using scsiemu::DiskFamily;

// SetUp opens a FingerprintVT disk before each test; t is declared before api, so the transport
// exists when api takes its address.
class TaxDisk : public disktest::DiskBus {
protected:
    void SetUp() override { start(DiskFamily::FingerprintVT); }
    // The last APDU the disk parsed; valid only once one has been sent.
    Bytes lastApdu() const { return disk->apdus().back(); }
    BaseAPIEx_VudiVT t;
    TaxAPI_TaxDisk api{&t};
};

TEST_F(TaxDisk, ChallengeAndKeys) {
    uint8_t out[256];
    ASSERT_EQ(api.getChallenge(dev, &ctx, out, 8), COSRet::OK);
    // Le carries the requested length, 8.
    EXPECT_EQ(lastApdu(), (Bytes{0x80, 0x84, 0x00, 0x00, 0x08}));
    ASSERT_EQ(api.getChallenge(dev, &ctx, out, 256), COSRet::OK);
    // 256 does not fit one byte and goes out as Le 0x00; 257 is refused below.
    EXPECT_EQ(lastApdu(), (Bytes{0x80, 0x84, 0x00, 0x00, 0x00}));

    Bytes keys(64, 0x5C);
    ASSERT_EQ(api.initKey(dev, &ctx, keys.data(), keys.size()), COSRet::OK);
    // Five header bytes plus the 64 key bytes, with Lc 0x40 = 64.
    EXPECT_EQ(lastApdu().size(), 5u + 64);
    EXPECT_EQ(lastApdu()[4], 0x40);
    // The count before the refusals, so the check below proves none of them sent an APDU.
    const size_t sent = disk->apdus().size();
    // Only exactly 64 key bytes pass.
    for (size_t n : {63, 65}) EXPECT_EQ(api.initKey(dev, &ctx, keys.data(), n), COSRet::ARGUMENTBAD) << n;
    EXPECT_EQ(api.importManagePubKey(dev, &ctx, keys.data(), keys.size()), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(api.getChallenge(dev, &ctx, out, 257), COSRet::ARGUMENTBAD);
    EXPECT_EQ(api.exportKeys(dev, &ctx, 4, out, nullptr), COSRet::ARGUMENTBAD);
    size_t n = sizeof out;
    // Key index 4 is refused even with a length pointer and room.
    EXPECT_EQ(api.exportKeys(dev, &ctx, 4, out, &n), COSRet::ARGUMENTBAD);
    EXPECT_EQ(disk->apdus().size(), sent);

    // The index goes out in P1; n carries the room in and the answer's length out.
    ASSERT_EQ(api.exportKeys(dev, &ctx, 2, out, &n), COSRet::OK);
    EXPECT_EQ(lastApdu(), (Bytes{0x80, 0xA4, 0x02, 0x00, 0x00}));
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(out[0], 0xC2);
    // Reset to full room, since the last call left 32 in n.
    n = sizeof out;
    ASSERT_EQ(api.readProtectPubKey(dev, &ctx, out, &n), COSRet::OK);
    EXPECT_EQ(n, 65u);
    EXPECT_EQ(out[0], 0x04);
    // The answer must fit the caller's room.
    n = 64;
    // 64 bytes of room for a 65-byte answer: refused, with n left at 64.
    EXPECT_EQ(api.readProtectPubKey(dev, &ctx, out, &n), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(n, 64u);
}

TEST_F(TaxDisk, AuthenticationAndWorkMode) {
    Bytes keys(64, 0x11);
    ASSERT_EQ(api.initKey(dev, &ctx, keys.data(), keys.size()), COSRet::OK);
    const Bytes in = {1, 2, 3};
    uint8_t out[256];
    // The room, reset before each call since each answer overwrites it.
    size_t n = sizeof out;
    ASSERT_EQ(api.internalAuth(dev, &ctx, in.data(), in.size(), out, &n), COSRet::OK);
    // Lc 3 followed by the three input bytes.
    EXPECT_EQ(lastApdu(), (Bytes{0x80, 0xA6, 0x00, 0x00, 0x03, 1, 2, 3}));
    EXPECT_EQ(n, 32u);
    n = sizeof out;
    ASSERT_EQ(api.openDiskOnline(dev, &ctx, in.data(), in.size(), out, &n), COSRet::OK);
    EXPECT_EQ(lastApdu()[1], 0xA8);
    n = sizeof out;
    ASSERT_EQ(api.openDiskOffline(dev, &ctx, in.data(), in.size(), out, &n), COSRet::OK);
    EXPECT_EQ(lastApdu()[1], 0xAC);
    EXPECT_EQ(api.openDiskOffline(dev, &ctx, nullptr, 3, out, &n), COSRet::ARGUMENTBAD);
    const Bytes tooLong(256, 0);
    // 256 input bytes cannot be given in a one-byte Lc.
    EXPECT_EQ(api.internalAuth(dev, &ctx, tooLong.data(), tooLong.size(), out, &n), COSRet::ARGUMENTBAD);

    const Bytes first = {9, 9}, second = {7, 7, 7};
    // Type 3 sends only the second buffer, as the APDU shows.
    ASSERT_EQ(api.externalAuth(dev, &ctx, 3, first.data(), first.size(), second.data(), second.size()), COSRet::OK);
    EXPECT_EQ(lastApdu(), (Bytes{0x80, 0xAF, 0x00, 0x00, 0x03, 7, 7, 7}));
    // Type 1 with the same buffers is refused.
    EXPECT_EQ(api.externalAuth(dev, &ctx, 1, first.data(), first.size(), second.data(), second.size()),
              COSRet::ARGUMENTBAD);

    uint32_t state = 0;
    ASSERT_EQ(api.getAuthState(dev, &ctx, 0, &state), COSRet::OK);
    // After the type 3 authentication, type 0 reads 3 and type 2 reads 1.
    EXPECT_EQ(state, 3u);
    ASSERT_EQ(api.getAuthState(dev, &ctx, 2, &state), COSRet::OK);
    EXPECT_EQ(state, 1u);
    // Type 5: the command goes out, then the type is refused.
    const size_t sent = disk->apdus().size();
    state = 77;
    // Type 5 is checked only after the reply: one APDU goes out with Le 0, and state keeps its
    // sentinel 77.
    EXPECT_EQ(api.getAuthState(dev, &ctx, 5, &state), COSRet::ARGUMENTBAD);
    EXPECT_EQ(disk->apdus().size(), sent + 1);
    EXPECT_EQ(lastApdu(), (Bytes{0x80, 0xB0, 0x00, 0x00, 0x00}));
    EXPECT_EQ(state, 77u);
    ASSERT_EQ(api.clearAuthState(dev, &ctx), COSRet::OK);
    ASSERT_EQ(api.getAuthState(dev, &ctx, 0, &state), COSRet::OK);
    // Clearing brings type 0 back to 0.
    EXPECT_EQ(state, 0u);

    ASSERT_EQ(api.setWorkMode(dev, &ctx, 0x42), COSRet::OK);
    // The mode goes out as one data byte, Lc 1.
    EXPECT_EQ(lastApdu(), (Bytes{0x80, 0xB8, 0x00, 0x00, 0x01, 0x42}));
    uint8_t mode = 0;
    ASSERT_EQ(api.getWorkMode(dev, &ctx, &mode), COSRet::OK);
    EXPECT_EQ(mode, 0x42);
    // Reading asks for one byte, Le 1, and gets back the 0x42 just set.
    EXPECT_EQ(lastApdu(), (Bytes{0x80, 0xBA, 0x00, 0x00, 0x01}));
    EXPECT_EQ(api.getWorkMode(dev, &ctx, nullptr), COSRet::ARGUMENTBAD);
}

TEST_F(TaxDisk, StatusWordsLeaveTheOutputAlone) {
    // 0xAB in the first byte marks output that was not written.
    uint8_t out[256] = {0xAB};
    size_t n = sizeof out;
    // The next APDU is answered with status word 6A82 instead of 9000.
    disk->failNextApdu(0x6A82);
    EXPECT_NE(api.readProtectPubKey(dev, &ctx, out, &n), COSRet::OK);
    // Neither the length nor the buffer is written on a failing status.
    EXPECT_EQ(n, sizeof out);
    EXPECT_EQ(out[0], 0xAB);
    disk->failNextApdu(0x6982);
    uint8_t mode = 5;
    EXPECT_NE(api.getWorkMode(dev, &ctx, &mode), COSRet::OK);
    EXPECT_EQ(mode, 5);
    // The sector goes out under the link key: a transport with another key
    // cannot read the reply.
    DiskLinkKeys other = DiskLinkKeys_Current();
    // Flip the lowest bit of the first key byte.
    other.vudiVT[0] ^= 1;
    // foreign is built while the altered keys are set; they are reset right after it.
    DiskLinkKeys_Set(other);
    BaseAPIEx_VudiVT foreign;
    DiskLinkKeys_Reset();
    foreign.setIdlePollLimit(200);
    TaxAPI_TaxDisk stranger(&foreign);
    EXPECT_NE(stranger.getWorkMode(dev, &ctx, &mode), COSRet::OK);
    TaxAPI_TaxDisk none(nullptr);
    // A null transport gives BASEAPI_INVALID.
    EXPECT_EQ(none.getWorkMode(dev, &ctx, &mode), COSRet::BASEAPI_INVALID);
}

}  // namespace
