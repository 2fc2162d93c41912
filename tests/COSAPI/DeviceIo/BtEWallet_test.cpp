/*
 * Checks the Bluetooth e-wallet transport in two parts. The first is that every function-table
 * entry for its device types answers CALL_NOT_SUPPORTED and hands back no handle. The second is
 * the cipher framing of BtEWallet_Inner_SendData_Encrypt and BtEWallet_Inner_ReceiveData_Decrypt.
 * The framing tests rebuild each frame by hand: a two-byte big-endian length, the data, then
 * padding bytes whose value is their own count. They compare that frame with AES-256-CBC run
 * directly through OpenSSL EVP with padding off, and then decrypt it back. The encrypt and decrypt
 * helpers wrap the two calls with the fixed key and IV, and decrypt uses the size-query-then-fill
 * pattern the transport offers.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BtEWallet.h"
#include "CommUtility/crypto_test_support.h"
#include "DevTypeTable.h"
#include "DeviceIo.h"

namespace {

using cryptotest::Bytes;
using cryptotest::bytesOf;
using cryptotest::hex;

// 32 bytes, the only key length the transport accepts (16 and 31 are refused below); kIv is one
// 16-byte AES block.
const Bytes kKey = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const Bytes kIv = hex("f0e0d0c0b0a090807060504030201000");

// AES-256-CBC without padding straight through EVP: the reference the
// transport's frames are checked against.
Bytes evpAes256Cbc(const Bytes& in, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, kKey.data(), kIv.data(), encrypt ? 1 : 0));
    // Padding off: the transport pads its frames itself, so the reference must neither add nor
    // strip a block, and its input must therefore be a whole number of blocks or
    // EVP_CipherFinal_ex fails.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // One block of headroom over the input for EVP_CipherUpdate; the result is then cut to what
    // update and final actually wrote.
    Bytes out(in.size() + 16);
    int n = 0;
    int tail = 0;
    EXPECT_EQ(1, EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())));
    EXPECT_EQ(1, EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail));
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// The frame comes back in *frame sized to the length the transport reports, or empty on failure;
// capacity is the output room offered, 256 unless a test needs more.
DevRet encrypt(const Bytes& data, Bytes* frame, size_t capacity = 256) {
    frame->assign(capacity, 0);
    size_t length = capacity;
    const DevRet r = BtEWallet_Inner_SendData_Encrypt(kKey.data(), kKey.size(), kIv.data(), kIv.size(), data.data(),
                                                      data.size(), frame->data(), &length);
    frame->resize(r == DevRet::OK ? length : 0);
    return r;
}

// The first call passes no buffer to learn the plaintext length; the buffer is then filled with
// 0xAA so bytes left unwritten by the second call would show, and trimmed to the length that call
// reports.
DevRet decrypt(const Bytes& frame, Bytes* data) {
    size_t length = 0;
    DevRet r = BtEWallet_Inner_ReceiveData_Decrypt(kKey.data(), kKey.size(), kIv.data(), kIv.size(), frame.data(),
                                                   frame.size(), nullptr, &length);
    if (r != DevRet::OK) return r;
    data->assign(length, 0xAA);
    r = BtEWallet_Inner_ReceiveData_Decrypt(kKey.data(), kKey.size(), kIv.data(), kIv.size(), frame.data(),
                                            frame.size(), data->data(), &length);
    data->resize(length);
    return r;
}

TEST(BtEWalletTransport, EveryEntryAnswersNotSupportedAndOpensNothing) {
    // The three device types of this transport, each traced so that a failure names it.
    for (int32_t type : {0x0f, 0x27, 0x3c}) {
        SCOPED_TRACE(type);
        const DevTypeRow* row = DevType_FindBuiltin(type);
        ASSERT_NE(nullptr, row);
        ASSERT_NE(nullptr, row->list);
        const DevFuncList& list = *row->list;

        char names[64] = {};
        size_t length = sizeof names;
        // count starts at 7 so the check below proves the refused enumeration leaves it untouched.
        size_t count = 7;
        EXPECT_EQ(DevRet::CALL_NOT_SUPPORTED, list.enumDevice(nullptr, names, &length, &count));
        EXPECT_EQ(7u, count);

        // Through the dispatcher: no handle comes back.
        DevEnumElement element{};
        element.devType = type;
        std::strcpy(element.devName, "00:11:22:33:44:55");
        // A non-null sentinel: only a dispatcher that clears the handle on failure makes it
        // nullptr.
        DevHandle* handle = reinterpret_cast<DevHandle*>(0x1);
        EXPECT_EQ(DevRet::CALL_NOT_SUPPORTED, DeviceIo_Connect_Ex(&element, nullptr, &handle));
        EXPECT_EQ(nullptr, handle);

        uint8_t out[8] = {};
        size_t outLength = sizeof out;
        EXPECT_EQ(DevRet::CALL_NOT_SUPPORTED, list.sendCmd(nullptr, nullptr, out, 1, out, &outLength));
        EXPECT_EQ(DevRet::CALL_NOT_SUPPORTED, list.reset(nullptr, nullptr, out, &outLength));
        EXPECT_EQ(DevRet::CALL_NOT_SUPPORTED, list.disConnect(nullptr, nullptr));
    }
    // The row for type 0x3c still routes connect to BtEWallet_Connect_Printer_Ex, the entry that
    // refused above.
    EXPECT_EQ(&BtEWallet_Connect_Printer_Ex, DevType_FindBuiltin(0x3c)->list->connect);
}

TEST(BtEWalletTransport, EnumerationListsNoBluetoothDevice) {
    size_t count = 0;
    ASSERT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, nullptr, &count));
    // One slot more than counted; capacity is then rewritten by the call to the number of elements
    // actually filled.
    std::vector<DevEnumElement> elements(count + 1);
    size_t capacity = elements.size();
    ASSERT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, elements.data(), &capacity));
    for (size_t i = 0; i < capacity; ++i) {
        // Elements whose type has no built-in row are skipped; any that has one must not use the
        // Bluetooth transport.
        const DevTypeRow* row = DevType_FindBuiltin(elements[i].devType);
        if (row != nullptr) {
            EXPECT_NE(DevTransport::Bluetooth, row->transport) << elements[i].devName;
        }
    }
}

// The frame sizes around the block edge, against EVP on the frame built by
// hand, and the way back.
TEST(BtEWalletCipherFrame, FramesPadToTheBlockAndMatchAes256Cbc) {
    struct Case {
        size_t dataLength;
        size_t frameLength;
    };
    for (const Case& c : {Case{1, 16}, Case{14, 16}, Case{15, 32}, Case{30, 32}, Case{31, 48}, Case{300, 304}}) {
        SCOPED_TRACE(c.dataLength);
        Bytes data(c.dataLength);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
        // Worked case: 15 data bytes plus the 2-byte length make 17, so the frame rounds up to 32
        // with 15 padding bytes of value 15, while 14 data bytes fill 16 exactly and take no
        // padding at all.
        const size_t pad = c.frameLength - 2 - c.dataLength;
        // Length field, high byte first.
        Bytes plain{static_cast<uint8_t>(c.dataLength >> 8), static_cast<uint8_t>(c.dataLength)};
        plain.insert(plain.end(), data.begin(), data.end());
        plain.insert(plain.end(), pad, static_cast<uint8_t>(pad));

        Bytes frame;
        // 512 bytes of room, since the 300-byte case alone needs 304.
        ASSERT_EQ(DevRet::OK, encrypt(data, &frame, 512));
        EXPECT_EQ(c.frameLength, frame.size());
        EXPECT_EQ(evpAes256Cbc(plain, true), frame);

        Bytes back;
        ASSERT_EQ(DevRet::OK, decrypt(frame, &back));
        EXPECT_EQ(data, back);
    }
}

// Literals from `openssl enc -aes-256-cbc -nopad` with the key and IV above.
TEST(BtEWalletCipherFrame, MatchesTheOpensslCommandLine) {
    Bytes frame;
    ASSERT_EQ(DevRet::OK, encrypt(bytesOf("fourteen bytes"), &frame));
    EXPECT_EQ(hex("e38646970cf269c0b38e9d109f3e35b1"), frame);
    ASSERT_EQ(DevRet::OK, encrypt(bytesOf("vt209 e-wallet!"), &frame));
    EXPECT_EQ(hex("d4607c5a7eecadc6223b04c5412772526c4c55bdabbbfe03f82c6847d1ad8784"), frame);
}

TEST(BtEWalletCipherFrame, MalformedFramesAreRefused) {
    struct Case {
        const char* what;
        Bytes plain;
    };
    const Case cases[] = {
        {"length beyond the frame", hex("0020 0000000000000000000000000000")},
        {"last padding byte differs", hex("000c 616263646566676869707172 0203")},
        {"middle padding byte differs", hex("000b 6162636465666768697071 030403")},
        {"first padding byte differs", hex("0000 0f0e0e0e0e0e0e0e0e0e0e0e0e0e")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each forged plaintext is whole blocks so the unpadded EVP reference can encrypt it.
        ASSERT_EQ(0u, c.plain.size() % 16);
        Bytes data;
        EXPECT_EQ(DevRet::RECEIVE_DATA_INVALID, decrypt(evpAes256Cbc(c.plain, true), &data));
    }
    // A frame that pads with more than a block is still read by its own
    // padding value: 30 bytes of value 30 after an empty data field.
    Bytes plain(32, 30);
    plain[0] = 0;
    plain[1] = 0;
    // A non-empty start, so an empty result can only come from the reported length of zero.
    Bytes data{1};
    EXPECT_EQ(DevRet::OK, decrypt(evpAes256Cbc(plain, true), &data));
    EXPECT_TRUE(data.empty());
}

TEST(BtEWalletCipherFrame, ArgumentsLengthsAndCapacity) {
    const Bytes data = bytesOf("0123456789abcdef");  // 16 bytes: a 32-byte frame
    uint8_t out[64] = {};
    size_t length = sizeof out;
    const uint8_t* key = kKey.data();
    const uint8_t* iv = kIv.data();

    // A 16-byte key is refused, since only 32 is accepted; each call after it drops one pointer or
    // gives zero data, and each is refused with ARGUMENTBAD.
    EXPECT_EQ(DevRet::ARGUMENTBAD, BtEWallet_Inner_SendData_Encrypt(key, 16, iv, 16, data.data(), 16, out, &length));
    EXPECT_EQ(DevRet::ARGUMENTBAD, BtEWallet_Inner_SendData_Encrypt(nullptr, 32, iv, 16, data.data(), 16, out, &length));
    EXPECT_EQ(DevRet::ARGUMENTBAD, BtEWallet_Inner_SendData_Encrypt(key, 32, iv, 16, nullptr, 16, out, &length));
    EXPECT_EQ(DevRet::ARGUMENTBAD, BtEWallet_Inner_SendData_Encrypt(key, 32, iv, 16, data.data(), 0, out, &length));
    EXPECT_EQ(DevRet::ARGUMENTBAD, BtEWallet_Inner_SendData_Encrypt(key, 32, iv, 16, data.data(), 16, out, nullptr));
    EXPECT_EQ(DevRet::ARGUMENTBAD, BtEWallet_Inner_SendData_Encrypt(key, 32, iv, 16, data.data(), 16, nullptr, &length));
    EXPECT_EQ(DevRet::ARGUMENTBAD, BtEWallet_Inner_SendData_Encrypt(key, 32, nullptr, 16, data.data(), 16, out, &length));
    // The length field holds at most 65535.
    const Bytes big(0x10000, 1);
    // Output room is ample here, so only the data length can be at fault.
    Bytes bigOut(big.size() + 32);
    length = bigOut.size();
    EXPECT_EQ(DevRet::ARGUMENTBAD,
              BtEWallet_Inner_SendData_Encrypt(key, 32, iv, 16, big.data(), big.size(), bigOut.data(), &length));

    // A short output is refused before anything is written.
    std::memset(out, 0x5A, sizeof out);
    length = 31;
    EXPECT_EQ(DevRet::BUFFER_TOO_SMALL,
              BtEWallet_Inner_SendData_Encrypt(key, 32, iv, 16, data.data(), data.size(), out, &length));
    // On BUFFER_TOO_SMALL the needed size comes back in length: 16 data bytes plus the 2-byte
    // length make 18, rounded up to 32.
    EXPECT_EQ(32u, length);
    // The refused call left the output as it was.
    EXPECT_EQ(0x5A, out[0]);

    Bytes frame;
    ASSERT_EQ(DevRet::OK, encrypt(data, &frame));
    length = 15;
    EXPECT_EQ(DevRet::BUFFER_TOO_SMALL, BtEWallet_Inner_ReceiveData_Decrypt(key, 32, iv, 16, frame.data(),
                                                                            frame.size(), out, &length));
    // Decrypt likewise reports the 16 plaintext bytes it needs.
    EXPECT_EQ(16u, length);
    // A 31-byte key is refused, as are a zero-length frame and a missing length pointer below.
    EXPECT_EQ(DevRet::ARGUMENTBAD,
              BtEWallet_Inner_ReceiveData_Decrypt(key, 31, iv, 16, frame.data(), frame.size(), out, &length));
    EXPECT_EQ(DevRet::ARGUMENTBAD, BtEWallet_Inner_ReceiveData_Decrypt(key, 32, iv, 16, frame.data(), 0, out, &length));
    EXPECT_EQ(DevRet::ARGUMENTBAD,
              BtEWallet_Inner_ReceiveData_Decrypt(key, 32, iv, 16, frame.data(), frame.size(), out, nullptr));
    // Not a whole number of blocks: the cipher refuses it.
    length = sizeof out;
    // The first 20 bytes of a 32-byte frame pass the argument checks, and the failure comes from
    // the cipher as CRYPTO_FAIL.
    EXPECT_EQ(DevRet::CRYPTO_FAIL, BtEWallet_Inner_ReceiveData_Decrypt(key, 32, iv, 16, frame.data(), 20, out, &length));
}

}  // namespace
