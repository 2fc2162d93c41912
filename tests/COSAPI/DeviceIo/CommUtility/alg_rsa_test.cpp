/*
 * Checks the RSA wrappers against the openssl command line, using one 1024-bit key that
 * SetUpTestSuite makes once for the whole suite. The static dir, n and d are shared by every test,
 * so no test can run before SetUpTestSuite has filled them. Each test calls the wrappers with n
 * and d as 128-byte big-endian arrays. It then checks the result with openssl in the same folder,
 * through pkeyutl or dgst. Tests reuse fixed file names such as "in", "out" and "msg", so each
 * call overwrites what the last one wrote. The tests cover signing and verifying, raw and padded
 * block ciphering, deciphering openssl's own ciphertext, and the refusal of bad lengths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alg_rsa.h"
#include "crypto_test_support.h"

using namespace cryptotest;

namespace {

// A 1024-bit key made by the openssl command line; n and d come from its text
// dump, and the command line checks what the wrappers make and makes what
// they check.
class AlgRsa : public ::testing::Test {
protected:
    // Each openssl step reads the file the step before it wrote, so the order must stay: generate
    // the key, export the public key, then dump the key as text.
    static void SetUpTestSuite() {
        dir = new TempDir;
        ASSERT_EQ(0, openssl(*dir, {"genpkey", "-algorithm", "RSA", "-pkeyopt",
                                    "rsa_keygen_bits:1024", "-out", dir->file("key.pem")}));
        ASSERT_EQ(0, openssl(*dir, {"pkey", "-in", dir->file("key.pem"), "-pubout", "-out",
                                    dir->file("pub.pem")}));
        // The dump goes to dump.txt through the stdoutFile argument, so a later command writing
        // openssl.out cannot overwrite it.
        ASSERT_EQ(0, openssl(*dir, {"pkey", "-in", dir->file("key.pem"), "-text", "-noout"},
                             "dump.txt"));
        const std::string dump = text(dir->read("dump.txt"));
        // A 1024-bit modulus has its top bit set, so the text dump prints it with a leading 00,
        // giving 129 bytes; fixedWidth drops that zero to leave 128. A shorter d is left-padded to
        // 128 bytes, because the wrappers refuse an exponent shorter than the modulus.
        n = fixedWidth(textField(dump, "modulus:"), 128);
        d = fixedWidth(textField(dump, "privateExponent:"), 128);
    }
    static void TearDownTestSuite() {
        // Deleting the TempDir also removes the folder and every file the tests wrote.
        delete dir;
        dir = nullptr;
    }

    // Runs `openssl pkeyutl` over one input file and returns its output file.
    static Bytes pkeyutl(const Bytes& in, std::vector<std::string> args) {
        // Each call overwrites the file "in", so the caller's bytes are the only input openssl
        // sees.
        dir->write("in", in);
        // Appends placeholders and then overwrites them by position. For example,
        // {"-decrypt","-inkey",K} becomes
        // {"pkeyutl","-decrypt","-inkey",K,"-in",<dir>/in,"-out",<dir>/out}; args is a copy, so
        // the caller's vector is unchanged.
        for (const char* a : {"-in", "IN", "-out", "OUT"}) args.push_back(a);
        args[args.size() - 3] = dir->file("in");
        args[args.size() - 1] = dir->file("out");
        args.insert(args.begin(), "pkeyutl");
        // EXPECT rather than ASSERT, because this helper returns a value. On failure the message
        // shows openssl.out, which also holds standard error.
        EXPECT_EQ(0, openssl(*dir, args)) << text(dir->read("openssl.out"));
        return dir->read("out");
    }

    static TempDir* dir;
    static Bytes n, d;
};

TempDir* AlgRsa::dir = nullptr;
Bytes AlgRsa::n;
Bytes AlgRsa::d;

// The caller must keep from + count within b; no bounds are checked.
Bytes slice(const Bytes& b, size_t from, size_t count) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count));
}

Bytes patterned(size_t length, unsigned seed) {
    Bytes b(length);
    // Byte i is (seed + 11·i) mod 256. For example, seed 3 gives 03, 0e, 19, and byte 128 becomes
    // (3 + 1408) mod 256 = 0x83.
    for (size_t i = 0; i < length; ++i) b[i] = static_cast<unsigned char>(seed + i * 11);
    return b;
}

TEST_F(AlgRsa, SignaturesMatchCommandLine) {
    const Bytes message = bytesOf("session modulus to be vouched for");
    // 128 bytes is the modulus size, which is what one signature needs.
    Bytes signature(128);
    size_t length = signature.size();
    ASSERT_EQ(CommRet::OK, CommUtil_rsa_private_sig(n.data(), n.size(), d.data(), d.size(),
                                                    message.data(), message.size(),
                                                    signature.data(), &length));
    EXPECT_EQ(128u, length);

    // PKCS#1 v1.5 is deterministic: the command line makes the same bytes.
    dir->write("msg", message);
    // openssl's SHA-256 signature must equal the wrapper's byte for byte, which shows the wrapper
    // hashes with SHA-256 and uses PKCS#1 v1.5 padding.
    ASSERT_EQ(0, openssl(*dir, {"dgst", "-sha256", "-sign", dir->file("key.pem"), "-out",
                                dir->file("cli.sig"), dir->file("msg")}));
    EXPECT_EQ(toHex(dir->read("cli.sig")), toHex(signature));
    dir->write("sig", signature);
    EXPECT_EQ(0, openssl(*dir, {"dgst", "-sha256", "-verify", dir->file("pub.pem"), "-signature",
                                dir->file("sig"), dir->file("msg")}));

    EXPECT_EQ(CommRet::OK, CommUtil_rsa_public_verify(n.data(), n.size(), message.data(),
                                                      message.size(), signature.data(), 128));
    Bytes changed = message;
    // Flips the low bit of one message byte, so the digest no longer matches.
    changed[3] ^= 1;
    // The tests expect CIPHER_UPDATE for a signature that fails to verify, and also for a
    // signature length other than 128.
    EXPECT_EQ(CommRet::CIPHER_UPDATE, CommUtil_rsa_public_verify(n.data(), n.size(), changed.data(),
                                                                 changed.size(), signature.data(),
                                                                 128));
    EXPECT_EQ(CommRet::CIPHER_UPDATE, CommUtil_rsa_public_verify(n.data(), n.size(), message.data(),
                                                                 message.size(), signature.data(),
                                                                 127));
    // A short capacity leaves the length as it was.
    length = 127;
    // Capacity 127 is one short of the 128-byte signature. The call is expected to fail and leave
    // length unchanged, unlike the padded-encrypt case below.
    EXPECT_EQ(CommRet::BUFFER_TOO_SMALL,
              CommUtil_rsa_private_sig(n.data(), n.size(), d.data(), d.size(), message.data(),
                                       message.size(), signature.data(), &length));
    EXPECT_EQ(127u, length);
}

TEST_F(AlgRsa, RawBlocksMatchCommandLine) {
    // Raw RSA is deterministic too; a top byte below n's keeps each block below n.
    Bytes plain = patterned(256, 3);
    // A 1024-bit n has a top byte of at least 0x80. Setting each block's first byte to 01 keeps
    // the block below n; without this, byte 128 would be 0x83 and could exceed n.
    plain[0] = plain[128] = 0x01;
    size_t length = 0;
    ASSERT_EQ(CommRet::OK,
              CommUtil_rsa_public_encrypt(n.data(), n.size(), plain.data(), 256, nullptr, &length));
    EXPECT_EQ(256u, length);
    Bytes ciphered(256);
    ASSERT_EQ(CommRet::OK, CommUtil_rsa_public_encrypt(n.data(), n.size(), plain.data(), 256,
                                                       ciphered.data(), &length));
    // Each 128-byte block is ciphered on its own, so openssl with no padding must reproduce each
    // half separately.
    for (size_t block = 0; block < 2; ++block) {
        EXPECT_EQ(toHex(pkeyutl(slice(plain, block * 128, 128),
                                {"-encrypt", "-pubin", "-inkey", dir->file("pub.pem"), "-pkeyopt",
                                 "rsa_padding_mode:none"})),
                  toHex(slice(ciphered, block * 128, 128)));
    }
    Bytes back(256);
    length = back.size();
    ASSERT_EQ(CommRet::OK,
              CommUtil_rsa_private_decrypt(n.data(), n.size(), d.data(), d.size(), ciphered.data(),
                                           256, back.data(), &length));
    EXPECT_EQ(plain, back);

    // Not a whole number of blocks; a block not below n.
    length = ciphered.size();
    // 200 is not a multiple of 128, so the input is not a whole number of blocks.
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_rsa_public_encrypt(n.data(), n.size(), plain.data(),
                                                                 200, ciphered.data(), &length));
    // An all-FF block is at least n, so both ciphering and deciphering must refuse it.
    const Bytes high(128, 0xFF);
    EXPECT_EQ(CommRet::CIPHER_UPDATE, CommUtil_rsa_public_encrypt(n.data(), n.size(), high.data(),
                                                                  128, ciphered.data(), &length));
    EXPECT_EQ(CommRet::CIPHER_UPDATE,
              CommUtil_rsa_private_decrypt(n.data(), n.size(), d.data(), d.size(), high.data(), 128,
                                           back.data(), &length));
}

TEST_F(AlgRsa, PaddedBlocksCrossCommandLine) {
    struct Case {
        size_t plainLength, cipherLength;
    };
    // 117 = 128 − 11 is the most one PKCS#1 v1.5 block holds. So 118 needs two blocks (256 bytes),
    // 234 = 2·117 exactly fills two blocks, and 1 byte still takes a whole block.
    for (const Case c : {Case{117, 128}, Case{118, 256}, Case{1, 128}, Case{234, 256}}) {
        SCOPED_TRACE(c.plainLength);
        const Bytes plain = patterned(c.plainLength, 0x41);
        size_t length = 0;
        ASSERT_EQ(CommRet::OK, CommUtil_rsa_public_encrypt_padding(n.data(), n.size(), plain.data(),
                                                                   plain.size(), nullptr, &length));
        EXPECT_EQ(c.cipherLength, length);
        Bytes ciphered(length);
        // With a capacity one short, the padded call is expected to report the needed size in
        // length, as checked below.
        length = c.cipherLength - 1;
        EXPECT_EQ(CommRet::BUFFER_TOO_SMALL,
                  CommUtil_rsa_public_encrypt_padding(n.data(), n.size(), plain.data(),
                                                      plain.size(), ciphered.data(), &length));
        EXPECT_EQ(c.cipherLength, length);
        ASSERT_EQ(CommRet::OK, CommUtil_rsa_public_encrypt_padding(n.data(), n.size(), plain.data(),
                                                                   plain.size(), ciphered.data(),
                                                                   &length));
        // The command line deciphers each block; joined they are the input.
        Bytes joined;
        // openssl deciphers each 128-byte block with its default PKCS#1 v1.5 padding; joining the
        // results in order must give back the input.
        for (size_t at = 0; at < ciphered.size(); at += 128) {
            const Bytes part =
                pkeyutl(slice(ciphered, at, 128), {"-decrypt", "-inkey", dir->file("key.pem")});
            joined.insert(joined.end(), part.begin(), part.end());
        }
        EXPECT_EQ(plain, joined);

        Bytes back(plain.size());
        // A null output with the padded decrypt reports the exact plaintext length, which the
        // wrapper can only know after deciphering.
        length = 0;
        ASSERT_EQ(CommRet::OK,
                  CommUtil_rsa_private_decrypt_padding(n.data(), n.size(), d.data(), d.size(),
                                                       ciphered.data(), ciphered.size(), nullptr,
                                                       &length));
        EXPECT_EQ(plain.size(), length);
        ASSERT_EQ(CommRet::OK,
                  CommUtil_rsa_private_decrypt_padding(n.data(), n.size(), d.data(), d.size(),
                                                       ciphered.data(), ciphered.size(),
                                                       back.data(), &length));
        EXPECT_EQ(plain, back);
    }
}

TEST_F(AlgRsa, CommandLineCiphertextDeciphers) {
    const Bytes plain = bytesOf("a session key of some length");
    // openssl's PKCS#1 v1.5 encryption pads with random bytes, so its output cannot be compared;
    // it can only be deciphered.
    const Bytes ciphered = pkeyutl(plain, {"-encrypt", "-pubin", "-inkey", dir->file("pub.pem")});
    ASSERT_EQ(128u, ciphered.size());
    Bytes back(plain.size());
    // The plaintext is 28 bytes, so a capacity of 27 must fail and report 28.
    size_t length = plain.size() - 1;
    EXPECT_EQ(CommRet::BUFFER_TOO_SMALL,
              CommUtil_rsa_private_decrypt_padding(n.data(), n.size(), d.data(), d.size(),
                                                   ciphered.data(), 128, back.data(), &length));
    EXPECT_EQ(plain.size(), length);
    ASSERT_EQ(CommRet::OK,
              CommUtil_rsa_private_decrypt_padding(n.data(), n.size(), d.data(), d.size(),
                                                   ciphered.data(), 128, back.data(), &length));
    EXPECT_EQ(plain, back);

    // A block that deciphers to a signature-type padding (00 01 FF ... 00),
    // not the encryption type 00 02.
    Bytes wrongType(128, 0xFF);
    // A leading 00 keeps the block below n. Raw public ciphering followed by private deciphering
    // gives this exact block back, so the padded decrypt sees a type-01 block and must reject it.
    wrongType[0] = 0x00;
    wrongType[1] = 0x01;
    wrongType[100] = 0x00;
    Bytes raw(128);
    length = raw.size();
    ASSERT_EQ(CommRet::OK, CommUtil_rsa_public_encrypt(n.data(), n.size(), wrongType.data(), 128,
                                                       raw.data(), &length));
    length = back.size();
    EXPECT_EQ(CommRet::CIPHER_UPDATE,
              CommUtil_rsa_private_decrypt_padding(n.data(), n.size(), d.data(), d.size(),
                                                   raw.data(), 128, back.data(), &length));
}

TEST_F(AlgRsa, RefusesBadLengths) {
    // These are 100-byte keys; every wrapper below is expected to refuse them with ARGUMENT_BAD.
    const Bytes n100(100, 0xC1), d100(100, 0x11), in(128, 1);
    Bytes out(256);
    size_t length = out.size();
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_rsa_private_sig(n100.data(), 100, d100.data(), 100,
                                                              in.data(), 16, out.data(), &length));
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_rsa_public_verify(n100.data(), 100, in.data(), 16, in.data(), 100));
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_rsa_public_encrypt(n100.data(), 100, in.data(), 100, out.data(), &length));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_rsa_public_encrypt_padding(
                                         n100.data(), 100, in.data(), 16, out.data(), &length));
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_rsa_private_decrypt(n100.data(), 100, d100.data(), 100, in.data(), 100,
                                           out.data(), &length));
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_rsa_private_decrypt_padding(n100.data(), 100, d100.data(), 100, in.data(),
                                                   100, out.data(), &length));
    // The exponent must be as long as the modulus; a decryption input whole blocks.
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_rsa_private_sig(n.data(), 128, d.data(), 127,
                                                              in.data(), 16, out.data(), &length));
    // Input of 100 bytes is not a whole 128-byte block.
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_rsa_private_decrypt(n.data(), 128, d.data(), 128, in.data(), 100, out.data(),
                                           &length));
    // Unlike the encrypt calls, signing does not treat a null output as a size query; it is
    // refused.
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_rsa_private_sig(n.data(), 128, d.data(), 128,
                                                              in.data(), 16, nullptr, &length));
    // An empty plaintext is refused.
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_rsa_public_encrypt_padding(n.data(), 128, in.data(),
                                                                         0, out.data(), &length));
    // The tests expect the inner entry point to refuse a first argument of 2.
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Inner_rsa_public_encrypt(2, n.data(), 128, in.data(),
                                                                       16, out.data(), &length));
}

}  // namespace
