// The HID e-wallet codec on its own: the AES-256-CBC envelope, checked
// against OpenSSL's cipher called directly, and which sets travel in it.
#include "CmdProtocal_HIDEWallet.h"

#include <gtest/gtest.h>

#include <vector>

#include "CmdSet_BinStream.h"
#include "CmdSet_UKey.h"
#include "CmdSet_UKeyEx.h"
#include "CmdSet_UKeyEx_LittleEndian.h"
#include "HidEnvelope.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;
using framingtest::hex;

// A 32-byte AES-256 key and a 16-byte IV, shared by the codec and the reference cipher.
const Bytes& aesKey() {
    static const Bytes k = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    return k;
}
const Bytes& aesIv() {
    static const Bytes v = hex("000102030405060708090a0b0c0d0e0f");
    return v;
}

void setWalletKey(CmdCryptParam& crypt) {
    ASSERT_EQ(COSRet::OK, crypt.setSymmKey(CMDCRYPT_ALG_AES256, CMDCRYPT_MODE_CBC, aesKey().data(), aesKey().size(),
                                           aesIv().data(), aesIv().size()));
}

// Calls encryptData twice: first with a null output to learn the size in n, then into a buffer of
// that size, trimmed to the length reported.
Bytes seal(const Bytes& plain) {
    size_t n = 0;
    EXPECT_EQ(COSRet::OK,
              CmdProtocal_HIDEWallet::encryptData(aesKey().data(), aesIv().data(), plain.data(), plain.size(), nullptr, &n));
    Bytes out(n);
    EXPECT_EQ(COSRet::OK, CmdProtocal_HIDEWallet::encryptData(aesKey().data(), aesIv().data(), plain.data(),
                                                              plain.size(), out.data(), &n));
    out.resize(n);
    return out;
}

TEST(CmdProtocalHIDEWallet, EnvelopeBlocksPadToWholeCipherBlocks) {
    struct Case {
        size_t n;
        size_t block;
        uint8_t pad;
    };
    // 5 bytes: 00 05, the bytes, nine 09; 14 bytes fill one block exactly;
    // 15 bytes take two blocks ending in fifteen 0F.
    const Case cases[] = {{5, 16, 9}, {14, 16, 0}, {15, 32, 15}, {1, 16, 13}, {30, 32, 0}};
    for (const Case& c : cases) {
        // c.n bytes, each 0xCC.
        const Bytes plain = framingtest::hex(std::string(c.n * 2, 'c'));
        const Bytes sealed = seal(plain);
        ASSERT_EQ(c.block, sealed.size()) << c.n;
        // Deciphers with the raw cipher, without the codec, to see the block as the device would.
        const Bytes block = hidemu::aes256cbc(aesKey(), aesIv(), sealed, false);
        EXPECT_EQ(0, block[0]);
        EXPECT_EQ(c.n, block[1]);
        EXPECT_EQ(plain, Bytes(block.begin() + 2, block.begin() + 2 + static_cast<long>(c.n)));
        for (size_t i = 2 + c.n; i < block.size(); ++i) EXPECT_EQ(c.pad, block[i]) << c.n;
        // The codec and the emulator's sealer agree byte for byte, so the Wallet double and the
        // transport can understand each other.
        EXPECT_EQ(hidemu::sealEnvelope(aesKey(), aesIv(), plain), sealed);
    }
}

TEST(CmdProtocalHIDEWallet, OpeningChecksLengthAndPadding) {
    // Passes capacity in n. On OK the output is trimmed to the length returned; on failure it is
    // emptied.
    auto open = [](const Bytes& sealed, size_t capacity, Bytes* out) {
        out->assign(capacity, 0);
        size_t n = capacity;
        const COSRet r = CmdProtocal_HIDEWallet::decryptData(aesKey().data(), aesIv().data(), sealed.data(),
                                                             sealed.size(), out->data(), &n);
        out->resize(r == COSRet::OK ? n : 0);
        return r;
    };
    Bytes out;
    const Bytes five = hex("0102030405");
    ASSERT_EQ(COSRet::OK, open(hidemu::sealEnvelope(aesKey(), aesIv(), five), 16, &out));
    EXPECT_EQ(five, out);

    struct Case {
        const char* what;
        Bytes block;
        COSRet expected;
    };
    // Each block is enciphered as it stands. 0e = 14 fills the block with no padding. For length 5
    // the 9 padding bytes must all be 09: one 08 fails, and 08 throughout fails. Length 0x20
    // claims more than the 14 bytes the block holds.
    const Case cases[] = {
        {"no padding at all", hex("000e0102030405060708090a0b0c0d0e"), COSRet::OK},
        {"padding bytes that differ from their count", hex("00050102030405090909090909090908"),
         COSRet::RECEIVE_DATA_INVALID},
        {"padding of the wrong count", hex("00050102030405080808080808080808"), COSRet::RECEIVE_DATA_INVALID},
        {"a length beyond the block", hex("00200102030405060708090a0b0c0d0e"), COSRet::RECEIVE_DATA_INVALID},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, open(hidemu::aes256cbc(aesKey(), aesIv(), c.block, true), 16, &out)) << c.what;
    }
    // The capacity must hold the whole envelope; a null output asks for it.
    const Bytes sealed = hidemu::sealEnvelope(aesKey(), aesIv(), five);
    // 15 bytes is too small even though the opened data are only 5 bytes.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, open(sealed, 15, &out));
    size_t n = 0;
    EXPECT_EQ(COSRet::OK, CmdProtocal_HIDEWallet::decryptData(aesKey().data(), aesIv().data(), sealed.data(),
                                                              sealed.size(), nullptr, &n));
    // The size asked for is the whole envelope, 16, not the 5 plain bytes.
    EXPECT_EQ(16u, n);
    // Not whole cipher blocks: nothing the device's cipher can have made.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, open(Bytes(sealed.begin(), sealed.end() - 1), 16, &out));
    // Empty input is refused as an argument before any block check.
    EXPECT_EQ(COSRet::ARGUMENTBAD, open(Bytes{}, 16, &out));
}

TEST(CmdProtocalHIDEWallet, ApdusTravelEnvelopedOnlyUnderALinkKey) {
    CmdProtocal_HIDEWallet codec;
    CmdCryptParam crypt;
    setWalletKey(crypt);
    const Bytes data = hex("a1");
    CmdSet_UKey ukey;
    ASSERT_EQ(COSRet::OK, ukey.compose(0x00, 0x20, 0x00, 0x01, data.data(), data.size()));  // 6 bytes

    Bytes frame(64);
    size_t n = frame.size();
    // Without a key the APDU goes out plain: 00 20 00 01, length 01, data a1.
    ASSERT_EQ(COSRet::OK, codec.wrapCmd(nullptr, nullptr, &ukey, frame.data(), &n));
    EXPECT_EQ(hex("0020000101a1"), Bytes(frame.begin(), frame.begin() + static_cast<long>(n)));

    n = frame.size();
    ASSERT_EQ(COSRet::OK, codec.wrapCmd(&crypt, nullptr, &ukey, frame.data(), &n));
    // 6 APDU bytes plus 2 length bytes make 8, which pads to one 16-byte block.
    ASSERT_EQ(16u, n);
    EXPECT_EQ(hex("002000 0101a1"),
              *hidemu::openEnvelope(aesKey(), aesIv(), Bytes(frame.begin(), frame.begin() + 16)));

    // The loader's little-endian APDUs never travel enveloped.
    CmdSet_UKeyEx_LittleEndian little;
    ASSERT_EQ(COSRet::OK, little.compose(0x00, 0x20, 0x00, 0x01, data.data(), data.size()));
    n = frame.size();
    ASSERT_EQ(COSRet::OK, codec.wrapCmd(&crypt, nullptr, &little, frame.data(), &n));
    // Sent plain even with a key: header, 00, then the length 01 00 low byte first.
    EXPECT_EQ(hex("00200001000100a1"), Bytes(frame.begin(), frame.begin() + static_cast<long>(n)));

    // A reply opened, then split into data and status word.
    const Bytes reply = hidemu::sealEnvelope(aesKey(), aesIv(), hex("c1c2 6a82"));
    CmdSet_UKeyEx in;
    ASSERT_EQ(COSRet::OK, in.resetInData());
    ASSERT_EQ(COSRet::OK, codec.unwrapCmd(&crypt, nullptr, reply.data(), reply.size(), &in));
    EXPECT_EQ(0x6a82, in.sw);
    EXPECT_EQ(hex("c1c2"), Bytes(in.inData.get(), in.inData.get() + in.inLen));
    ASSERT_EQ(COSRet::OK, in.resetInData());
    ASSERT_EQ(COSRet::OK, codec.unwrapCmd(nullptr, nullptr, reply.data(), reply.size(), &in));
    // Without a key the 16-byte envelope is split as it is: 14 data bytes and its last two bytes
    // as the status word.
    EXPECT_EQ(14u, in.inLen);  // without a key the reply is taken as it came

    // A record without an AES-256 key is no link key for this codec.
    CmdCryptParam sm4;
    // setLinkKey fills in a record that is not AES-256, so wrapCmd refuses it.
    framingtest::setLinkKey(sm4);
    n = frame.size();
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(&sm4, nullptr, &ukey, frame.data(), &n));
}

TEST(CmdProtocalHIDEWallet, StreamsUnderALinkKey) {
    CmdProtocal_HIDEWallet codec;
    CmdCryptParam crypt;
    setWalletKey(crypt);
    CmdSet_BinStream empty;
    Bytes frame(64);
    size_t n = frame.size();
    // An empty stream cannot be enveloped under a key; without a key it wraps to 0 bytes.
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(&crypt, nullptr, &empty, frame.data(), &n));
    n = frame.size();
    EXPECT_EQ(COSRet::OK, codec.wrapCmd(nullptr, nullptr, &empty, frame.data(), &n));
    EXPECT_EQ(0u, n);

    // 17 bytes plus 2 length bytes make 19, which pads to 32.
    const Bytes data = hex("00112233445566778899aabbccddeeff10");  // 17 bytes: two blocks
    const Bytes reply = hidemu::sealEnvelope(aesKey(), aesIv(), data);
    CmdSet_BinStream in;
    ASSERT_EQ(COSRet::OK, codec.unwrapCmd(&crypt, nullptr, reply.data(), reply.size(), &in));
    // With no reply buffer, inLen reports the envelope size, 32.
    EXPECT_EQ(32u, in.inLen);  // no buffer: the size one must have
    ASSERT_EQ(COSRet::OK, in.resetInData());
    ASSERT_EQ(COSRet::OK, codec.unwrapCmd(&crypt, nullptr, reply.data(), reply.size(), &in));
    EXPECT_EQ(data, Bytes(in.inData.get(), in.inData.get() + in.inLen));
    ASSERT_EQ(COSRet::OK, in.resetInData());
    // inLen serves as the capacity; 31 is one byte short of the 32 needed.
    in.inLen = 31;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.unwrapCmd(&crypt, nullptr, reply.data(), reply.size(), &in));
}

}  // namespace
