// Containers, certificates and SM2 on the key: key pairs, signatures,
// enveloped imports, encryption with the host's keys, session keys exported
// under SM2, and the key agreement between two keys.
#include "CardFixture.h"
#include "Sm2.h"

namespace hostkey {
namespace {

// The recommended SM2 curve, used by every host-side SM2 call in these tests.
const skemu::Sm2Curve& curve() { return skemu::Sm2Curve::recommended(); }

class CardEcc : public CardTest {
protected:
    // Every test starts with "APP" open, its user PIN verified, and the container "C1" created
    // through 0x40 with a nonzero handle.
    void SetUp() override {
        CardTest::SetUp();
        app = openAsUser();
        con = host.container(0x40, app, "C1");
        ASSERT_NE(con, 0);
    }
    // Application handle then container handle, 4 bytes, the prefix of most container commands.
    Bytes handles() const { return cat({be16(app), be16(con)}); }
    Bytes genPair() {
        // Asks for a 256-bit signing pair. The data returned is the 64-byte public key X||Y. A
        // failure is only EXPECTed, so callers get whatever data came back.
        const Reply r = host.send(withData(0x80, 0x70, 0, 0, cat({handles(), be32(256)}), 0));
        EXPECT_EQ(r.sw, 0x9000);
        return r.data;
    }
    // bits || X || Y || hash || length || text -> the parts.
    static skemu::Sm2Cipher cipherOf(const Bytes& reply) {
        skemu::Sm2Cipher c;
        c.c1.assign(reply.begin() + 4, reply.begin() + 68);
        c.c3.assign(reply.begin() + 68, reply.begin() + 100);
        // For a 16-byte text, C1 is bytes 4 to 67, C3 is 68 to 99, the length word is 100 to 103
        // and C2 is 104 to 119, 120 bytes in all.
        const size_t n = static_cast<size_t>(skemu::be32(reply.data() + 100));
        c.c2.assign(reply.begin() + 104, reply.begin() + 104 + static_cast<long>(n));
        return c;
    }
    // The same layout without the leading 4-byte bit count, which is the form the envelope import
    // takes.
    static Bytes cipherField(const skemu::Sm2Cipher& c) {
        return cat({c.c1, c.c3, be32(static_cast<uint32_t>(c.c2.size())), c.c2});
    }

    uint16_t app = 0, con = 0;
};

TEST_F(CardEcc, ContainersOfAnApplication) {
    // Opening "C1" returns its existing handle. Creating it a second time gets 0x6E02.
    EXPECT_EQ(host.container(0x42, app, "C1"), con);  // open gives the same handle
    EXPECT_EQ(host.send(withData(0x80, 0x40, 0, 0, cat({be16(app), text("C1")}), 2)).sw, 0x6E02);
    // A 65-byte name gets 0x6A80, while 64 bytes are accepted.
    EXPECT_EQ(host.send(withData(0x80, 0x40, 0, 0, cat({be16(app), Bytes(65, 'n')}), 2)).sw, 0x6A80);
    EXPECT_NE(host.container(0x40, app, std::string(64, 'n')), 0);
    // Each container name is followed by one zero, and two zeros close the list.
    EXPECT_EQ(host.send(withData(0x80, 0x46, 0, 0, be16(app))).data,
              cat({text("C1"), {0}, Bytes(64, 'n'), {0, 0}}));
    // An unknown name gets 0x6A91.
    EXPECT_EQ(host.send(withData(0x80, 0x42, 0, 0, cat({be16(app), text("C9")}), 2)).sw, 0x6A91);

    const Reply info = host.send(withData(0x80, 0x4A, 0, 0, cat({be16(app), text("C1")}), 11));
    // The 11 bytes are a type byte, two 32-bit words and two more bytes. After a signing pair is
    // generated, the type reads 2 and the first word 256.
    EXPECT_EQ(info.data, cat({{0}, be32(0), be32(0), {0, 0}}));
    genPair();
    EXPECT_EQ(host.send(withData(0x80, 0x4A, 0, 0, cat({be16(app), text("C1")}), 11)).data,
              cat({{2}, be32(256), be32(0), {0, 0}}));

    // A second close gets 0x6A91. A closed container can still be deleted by name, which leaves
    // only the 64-byte name.
    EXPECT_EQ(host.send(withData(0x80, 0x44, 0, 0, handles())).sw, 0x9000);
    EXPECT_EQ(host.send(withData(0x80, 0x44, 0, 0, handles())).sw, 0x6A91);
    EXPECT_FALSE(card->container("APP", "C1")->open);
    EXPECT_EQ(host.send(withData(0x80, 0x48, 0, 0, cat({be16(app), text("C1")}))).sw, 0x9000);
    EXPECT_EQ(card->containers("APP"), (std::vector<std::string>{std::string(64, 'n')}));
}

TEST_F(CardEcc, CertificatesBySignFlag) {
    const Bytes cert(1000, 0xCE);
    const Bytes command = withData(0x80, 0x4C, 0, 0, cat({handles(), {1}, be32(1000), cert}));
    // 1009 data bytes are 4 of handles, 1 flag, a 4-byte length and 1000 bytes of certificate.
    EXPECT_EQ(command.size(), 7u + 1009u);
    EXPECT_EQ(host.send(command).sw, 0x9000);
    // Flag 1 stored the signing certificate, and P1 1 exports it after its length. P1 0 finds no
    // certificate (0x6A96).
    EXPECT_EQ(host.send(withData(0x80, 0x4E, 1, 0, handles(), 0)).data, cat({be32(1000), cert}));
    EXPECT_EQ(host.send(withData(0x80, 0x4E, 0, 0, handles(), 0)).sw, 0x6A96);
    // A length of 3 followed by only 2 bytes gets 0x6700.
    EXPECT_EQ(host.send(withData(0x80, 0x4C, 0, 0, cat({handles(), {0}, be32(3), {1, 2}}))).sw, 0x6700);
    EXPECT_EQ(card->container("APP", "C1")->signCertificate, cert);
}

TEST_F(CardEcc, KeyPairsAndSignatures) {
    // 192 bits get 0x6A81.
    EXPECT_EQ(host.send(withData(0x80, 0x70, 0, 0, cat({handles(), be32(192)}), 0)).sw, 0x6A81);
    const Bytes pub = genPair();
    ASSERT_EQ(pub.size(), 64u);
    // P1 1 exports the signing key after its bit count. P1 0 finds no encryption key yet and gets
    // 0x6A95.
    EXPECT_EQ(host.send(withData(0x80, 0x88, 1, 0, handles(), 0)).data, cat({be32(256), pub}));
    EXPECT_EQ(host.send(withData(0x80, 0x88, 0, 0, handles(), 0)).sw, 0x6A95);

    // P1 1: identity and data; the key signs SM3(Z || data).
    const Bytes id = text("1234567812345678"), data(32, 0xD0);
    // The data is handles, the ID length 16, the ID and the data. The reply is a 4-byte bit count
    // and a 64-byte r||s, which the host checks against its own e.
    const Reply s1 = host.send(withData(0x80, 0x74, 1, 0, cat({handles(), be32(16), id, data}), 0));
    ASSERT_EQ(s1.sw, 0x9000);
    ASSERT_EQ(s1.data.size(), 68u);
    EXPECT_EQ(Bytes(s1.data.begin(), s1.data.begin() + 4), be32(256));
    const Bytes e = evpDigest(EVP_sm3(), cat({sm2ZOf(id, pub), data}));
    const Bytes rs(s1.data.begin() + 4, s1.data.end());
    EXPECT_TRUE(skemu::sm2Verify(curve(), pub, e, rs));

    // P1 2: the data is the digest; the key verifies what it signed.
    const Reply s2 = host.send(withData(0x80, 0x74, 2, 0, cat({handles(), e}), 0));
    // With P1 2 the 32-byte e is signed as given, with no hashing.
    ASSERT_EQ(s2.sw, 0x9000);
    // The verify command brings its own public key: bits, X||Y, the digest length and digest, then
    // the signature. A flipped last signature byte gets 0x6A98, and P1 3 on signing gets 0x6A86.
    const Bytes verify = withData(0x80, 0x76, 0, 0, cat({be32(256), pub, be32(32), e, Bytes(s2.data.begin() + 4, s2.data.end())}));
    EXPECT_EQ(host.send(verify).sw, 0x9000);
    Bytes bent = verify;
    bent.back() ^= 1;
    EXPECT_EQ(host.send(bent).sw, 0x6A98);
    EXPECT_EQ(host.send(withData(0x80, 0x74, 3, 0, cat({handles(), e}), 0)).sw, 0x6A86);

    // Without the user PIN the key signs nothing.
    host.send(withData(0x80, 0x1C, 0, 0, be16(app)));
    // After 0x1C clears the security state, signing gets 0x6982.
    EXPECT_EQ(host.send(withData(0x80, 0x74, 2, 0, cat({handles(), e}), 0)).sw, 0x6982);
}

TEST_F(CardEcc, AnEnvelopedPairGoesUnderTheSigningKey) {
    const Bytes signPub = genPair();
    // The host makes the encryption pair and wraps a symmetric key under the card's signing key.
    // It then enciphers 32 zero bytes followed by the 32-byte private key with SM4-ECB, 64 bytes
    // in four blocks.
    const auto enc = *skemu::sm2KeyPair(curve(), skemu::systemRandom());
    const Bytes key = text("symmetric key 16");
    const auto wrapped = *skemu::sm2Encrypt(curve(), signPub, key, skemu::systemRandom());
    const Bytes encrypted = evpCipher(EVP_sm4_ecb(), key, {}, cat({Bytes(32, 0), enc.d}), true);
    const auto importWith = [&](const Bytes& pub) {
        return host.send(withData(0x80, 0x72, 0, 0,
                                  cat({handles(), be32(1), be32(0x401), be32(256), cipherField(wrapped), be32(256), pub,
                                       be32(64), encrypted})));
    };
    const Bytes other = *skemu::sm2PublicKey(curve(), skemu::sm2Scalar(curve(), skemu::systemRandom()));
    // A public key not belonging to the imported private key gets 0x6A80. The matching one becomes
    // the container's encryption key, which a P1 0 export then returns.
    EXPECT_EQ(importWith(other).sw, 0x6A80);
    EXPECT_EQ(importWith(enc.pub).sw, 0x9000);
    EXPECT_EQ(host.send(withData(0x80, 0x88, 0, 0, handles(), 0)).data, cat({be32(256), enc.pub}));
    EXPECT_EQ(card->container("APP", "C1")->eccEncPublic, enc.pub);
}

TEST_F(CardEcc, EncryptionWithTheHostsKeys) {
    const auto pair = *skemu::sm2KeyPair(curve(), skemu::systemRandom());
    const Bytes plain(16, 0x77);
    // 88 data bytes are 4 of bits, 64 of key, 4 of length and 16 of plain text. The last 2 bytes
    // carry Le.
    const Bytes command = withData(0x80, 0x7A, 0, 0, cat({be32(256), pair.pub, be32(16), plain}), 0);
    EXPECT_EQ(command.size(), 7u + 88u + 2u);
    const Reply c = host.send(command);
    ASSERT_EQ(c.sw, 0x9000);
    // The reply is bits, C1, C3, the length and C2, where C2 is as long as the plain text.
    ASSERT_EQ(c.data.size(), 4u + 64u + 32u + 4u + 16u);
    EXPECT_EQ(skemu::sm2Decrypt(curve(), pair.d, cipherOf(c.data)), plain);

    // Back through the key with the private key of 32 bytes, and of 64.
    for (const Bytes& d : {pair.d, cat({Bytes(32, 0), pair.d})}) {
        // The 4-byte bit count is stripped from the encryption reply. A private key of 32 bytes,
        // or left-padded with zeros to 64, gives the same length-prefixed plain text.
        const Reply p = host.send(withData(0x80, 0x7C, 0, 0, cat({be32(256), d, Bytes(c.data.begin() + 4, c.data.end())}), 0));
        EXPECT_EQ(p.data, cat({be32(16), plain}));
    }
    Bytes bent(c.data.begin() + 4, c.data.end());
    bent.back() ^= 1;
    // Flipping the last byte of C2 makes the decryption fail with 0x6A9B.
    EXPECT_EQ(host.send(withData(0x80, 0x7C, 0, 0, cat({be32(256), pair.d, bent}), 0)).sw, 0x6A9B);

    // A signature with the host's private key.
    const Bytes e(32, 0xE5);
    // Unlike signing with the container's key, this reply is a bare 64-byte r||s with no bit count
    // in front.
    const Reply s = host.send(withData(0x80, 0x7E, 0, 0, cat({be32(256), pair.d, be32(32), e}), 0));
    ASSERT_EQ(s.data.size(), 64u);
    EXPECT_TRUE(skemu::sm2Verify(curve(), pair.pub, e, s.data));
}

TEST_F(CardEcc, SessionKeysExportedUnderTheHostsKey) {
    const auto pair = *skemu::sm2KeyPair(curve(), skemu::systemRandom());
    // The data is handles, the algorithm word, the host's public key and 256. The reply is the
    // 120-byte SM2 cipher of the new key followed by its 2-byte id, 122 bytes.
    const Reply r = host.send(withData(0x80, 0x78, 0, 0, cat({handles(), be32(0x401), pair.pub, be32(256)}), 0));
    ASSERT_EQ(r.sw, 0x9000);
    ASSERT_EQ(r.data.size(), 122u);
    const uint16_t keyId = static_cast<uint16_t>(r.data[120] << 8 | r.data[121]);
    const auto key = skemu::sm2Decrypt(curve(), pair.d, cipherOf(r.data));
    ASSERT_TRUE(key);
    EXPECT_EQ(card->sessionKey(app, con, keyId), key);

    // Exporting the stored key by its id yields a new cipher of the same key.
    const Reply ex = host.send(withData(0x80, 0x80, 0, 0, cat({handles(), be16(keyId), be32(256), pair.pub}), 0));
    EXPECT_EQ(skemu::sm2Decrypt(curve(), pair.d, cipherOf(ex.data)), key);

    // Algorithm 0x101 gets 0x6A81 and 0x403 gets 0x6A99. An id the container does not hold gets
    // 0x6A8C.
    EXPECT_EQ(host.send(withData(0x80, 0x78, 0, 0, cat({handles(), be32(0x101), pair.pub, be32(256)}), 0)).sw, 0x6A81);
    EXPECT_EQ(host.send(withData(0x80, 0x78, 0, 0, cat({handles(), be32(0x403), pair.pub, be32(256)}), 0)).sw, 0x6A99);
    EXPECT_EQ(host.send(withData(0x80, 0x80, 0, 0, cat({handles(), be16(keyId + 1), be32(256), pair.pub}), 0)).sw,
              0x6A8C);
}

TEST_F(CardEcc, TwoKeysAgreeOnOneSessionKey) {
    // A second card with the same application, behind its own host, plays the responder. Each
    // side's signing public key is handed to the other.
    auto other = std::make_shared<skemu::SmartKeyCard>();
    ASSERT_TRUE(other->addApplication({"APP", "admin123", 10, "user1234", 6}));
    Host responder(other);
    const uint16_t app2 = responder.openApp("APP");
    ASSERT_EQ(responder.verifyPin(1, app2, "user1234").sw, 0x9000);
    const uint16_t con2 = responder.container(0x40, app2, "C2");
    const Bytes pubA = genPair();
    const Bytes pubB = responder.send(withData(0x80, 0x70, 0, 0, cat({be16(app2), be16(con2), be32(256)}), 0)).data;
    const Bytes idA = text("sponsor"), idB = text("responder");

    // The 72-byte reply is a bit count, the 64-byte temporary public key and a 4-byte agreement
    // value. The agreement value is passed back unchanged at completion.
    const Reply a1 = host.send(withData(0x80, 0x82, 0, 0, cat({handles(), be32(0x401), be32(idA.size()), idA}), 0));
    ASSERT_EQ(a1.data.size(), 72u);
    const Bytes tmpA(a1.data.begin() + 4, a1.data.begin() + 68);
    const Bytes agreement(a1.data.begin() + 68, a1.data.end());

    // The responder gets the sponsor's public and temporary keys, then its own ID and the
    // sponsor's. It replies with a bit count, its temporary key, two bytes not checked here, and
    // its session key id in the last two bytes.
    const Reply b = responder.send(withData(0x80, 0x84, 0, 0,
                                            cat({be16(app2), be16(con2), be32(0x401), be32(256), pubA, be32(256), tmpA,
                                                 be32(idB.size()), idB, be32(idA.size()), idA}),
                                            0));
    ASSERT_EQ(b.data.size(), 72u);
    const Bytes tmpB(b.data.begin() + 4, b.data.begin() + 68);
    const uint16_t keyB = static_cast<uint16_t>(b.data[70] << 8 | b.data[71]);

    // Completion sends the agreement value, the responder's public and temporary keys and its ID.
    // The 4-byte reply ends with the key id.
    const Bytes complete = withData(0x80, 0x86, 0, 0,
                                    cat({handles(), agreement, be32(256), pubB, be32(256), tmpB, be32(idB.size()), idB}), 4);
    const Reply a2 = host.send(complete);
    ASSERT_EQ(a2.data.size(), 4u);
    const uint16_t keyA = static_cast<uint16_t>(a2.data[2] << 8 | a2.data[3]);
    const auto agreed = card->sessionKey(app, con, keyA);
    ASSERT_TRUE(agreed);
    // Both cards now hold the same session key, and repeating the completion gets 0x6A88.
    EXPECT_EQ(agreed, other->sessionKey(app2, con2, keyB));
    // The agreement is spent.
    EXPECT_EQ(host.send(complete).sw, 0x6A88);
}

}  // namespace
}  // namespace hostkey
