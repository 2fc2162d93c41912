// RSA on the key: pairs made for the host and kept in containers, the
// enveloped import, signatures, session keys wrapped under the host's key,
// and the raw operations.
#include "CardFixture.h"
#include "Rsa.h"

namespace hostkey {
namespace {

class CardRsa : public CardTest {
protected:
    // Each test starts with "APP" open under the user PIN and a container "R". Its handle is not
    // checked.
    void SetUp() override {
        CardTest::SetUp();
        app = openAsUser();
        con = host.container(0x40, app, "R");
    }
    Bytes handles() const { return cat({be16(app), be16(con)}); }
    // n || e of a new pair in the container.
    Bytes genPair(uint16_t bits = 1024) {
        // The bit count goes as 16 bits here, against 32 for SM2. The reply is n||e, 132 bytes for
        // 1024 bits.
        const Reply r = host.send(withData(0x80, 0x54, 0, 0, cat({handles(), be16(bits)}), 0));
        EXPECT_EQ(r.sw, 0x9000);
        return r.data;
    }
    // The last four bytes are e and the rest is n, so a 132-byte block gives a 128-byte n.
    static skemu::RsaKey publicOf(const Bytes& block) {
        const size_t n = block.size() - 4;
        return *skemu::RsaKey::fromPublic(Bytes(block.begin(), block.begin() + n), Bytes(block.end() - 4, block.end()));
    }

    uint16_t app = 0, con = 0;
};

TEST_F(CardRsa, APairForTheHostIsItsKeyMaterial) {
    // 80 52 00 00 00 00 02 04 00 04 84: 1024 bits, Le 1156.
    const Reply r = host.send({0x80, 0x52, 0x00, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x04, 0x84});
    // 580 = 128 for n + 4 for e + 128 for d + 5×64 for p, q, dp, dq and qinv. e sits at bytes 128
    // to 131.
    ASSERT_EQ(r.sw, 0x9000);
    ASSERT_EQ(r.data.size(), 580u);
    Bytes material(r.data.begin(), r.data.end());
    EXPECT_EQ(Bytes(material.begin() + 128, material.begin() + 132), skemu::hex("00010001"));

    // The key runs x^d with the material and x^e with n and e.
    const Bytes x(128, 0x2B);
    // 0x62 raises x to d with the whole material. 0x60 raises the result to e with the first 132
    // bytes, n||e, and gives x back.
    const Reply xd = host.send(withData(0x80, 0x62, 0, 0, cat({be32(1024), material, be32(128), x})));
    ASSERT_EQ(xd.sw, 0x9000);
    const Bytes pub(material.begin(), material.begin() + 132);
    const Reply back = host.send(withData(0x80, 0x60, 0, 0, cat({be32(1024), pub, be32(128), xd.data})));
    EXPECT_EQ(back.data, x);

    // A shorter input is a smaller number: 4 + 580 + 4 + 16 data bytes.
    const Bytes small(16, 0x7E);
    // 604 = 4 + 580 + 4 + 16.
    const Bytes command = withData(0x80, 0x62, 0, 0, cat({be32(1024), material, be32(16), small}));
    EXPECT_EQ(command.size(), 7u + 604u);
    const Reply sd = host.send(command);
    ASSERT_EQ(sd.data.size(), 128u);
    // The output is always 128 bytes. Going back through e gives the input left-padded with 112
    // zeros.
    EXPECT_EQ(host.send(withData(0x80, 0x60, 0, 0, cat({be32(1024), pub, be32(128), sd.data}))).data,
              cat({Bytes(112, 0), small}));
    // A 129-byte input for a 1024-bit key gets 0x6A80.
    EXPECT_EQ(host.send(withData(0x80, 0x60, 0, 0, cat({be32(1024), pub, be32(129), Bytes(129, 1)}))).sw, 0x6A80);

    material[300] ^= 1;  // a prime that is no longer one
    // Offset 300 lies in p, which spans bytes 260 to 323 after n, e and d. The altered material
    // gets 0x6A80, and 512 bits get 0x6A81.
    EXPECT_EQ(host.send(withData(0x80, 0x62, 0, 0, cat({be32(1024), material, be32(128), x}))).sw, 0x6A80);
    EXPECT_EQ(host.send(withData(0x80, 0x52, 0, 0, be16(512), 580)).sw, 0x6A81);
}

TEST_F(CardRsa, SignaturesOfTheContainersPair) {
    const Bytes pub = genPair();
    ASSERT_EQ(pub.size(), 132u);
    EXPECT_EQ(host.send(withData(0x80, 0x88, 1, 0, handles(), 0)).data, cat({be32(1024), pub}));
    // An SM2 pair in a container that holds an RSA pair gets 0x6985.
    EXPECT_EQ(host.send(withData(0x80, 0x70, 0, 0, cat({handles(), be32(256)}), 0)).sw, 0x6985);

    const Bytes data = text("to be signed");
    const Bytes sha256 = evpDigest(EVP_sha256(), data);
    // P1 2: the key hashes; P1 1: the data is the digest. Both sign the same.
    const Reply hashed = host.send(withData(0x80, 0x58, 2, 3, cat({handles(), data})));
    // The host checks the signature as SHA-256, so P2 3 pairs with that hash. The signature over
    // the data hashed by the key matches the one over the given digest.
    const Reply given = host.send(withData(0x80, 0x58, 1, 3, cat({handles(), sha256})));
    ASSERT_EQ(hashed.sw, 0x9000);
    EXPECT_EQ(hashed.data, given.data);
    EXPECT_TRUE(publicOf(pub).verify(skemu::HashAlg::Sha256, sha256, hashed.data));
    // A 20-byte digest under P2 3 gets 0x6A80. P2 4 gets 0x6A9D.
    EXPECT_EQ(host.send(withData(0x80, 0x58, 1, 3, cat({handles(), Bytes(20, 0)}))).sw, 0x6A80);
    EXPECT_EQ(host.send(withData(0x80, 0x58, 1, 4, cat({handles(), sha256}))).sw, 0x6A9D);

    // The key verifies with a public key the host sends.
    const Bytes verify = withData(0x80, 0x5E, 2, 3, cat({be32(1024), pub, be32(data.size()), data, be16(128), hashed.data}));
    // The verify data is bits, n||e, a 32-bit data length, the data, a 16-bit signature length and
    // the signature. A flipped last signature byte gets 0x6A98.
    EXPECT_EQ(host.send(verify).sw, 0x9000);
    Bytes bent = verify;
    bent.back() ^= 1;
    EXPECT_EQ(host.send(bent).sw, 0x6A98);
}

TEST_F(CardRsa, SessionKeysWrappedUnderTheHostsKey) {
    const auto hostPair = skemu::RsaKey::generate(1024);
    const Bytes hostPub = hostPair->publicBlock();
    // The data is handles, the algorithm word, the bit count and the host's n||e. The reply is a
    // 2-byte key id and then the 128-byte RSA cipher of the key.
    const Reply r = host.send(withData(0x80, 0x5A, 0, 0, cat({handles(), be32(0x401), be32(1024), hostPub})));
    ASSERT_EQ(r.sw, 0x9000);
    ASSERT_EQ(r.data.size(), 2u + 128u);
    const uint16_t key = static_cast<uint16_t>(r.data[0] << 8 | r.data[1]);
    const auto plain = hostPair->decrypt(Bytes(r.data.begin() + 2, r.data.end()));
    EXPECT_EQ(plain, card->sessionKey(app, con, key));

    // Exporting by id under the same host key gives a cipher of the same key, with Le 128.
    const Reply ex = host.send(withData(0x80, 0x5C, 0, 0, cat({handles(), be16(key), be32(1024), hostPub}), 128));
    EXPECT_EQ(hostPair->decrypt(ex.data), plain);
}

TEST_F(CardRsa, AnEnvelopedPairGoesUnderTheSigningKey) {
    const skemu::RsaKey signing = publicOf(genPair());
    const auto pair = skemu::RsaKey::generate(1024);
    const skemu::RsaParts p = pair->parts();
    Bytes material;
    // Concatenated in this order, the parts give the same 580-byte layout the key returns for host
    // pairs.
    for (const Bytes* part : {&p.n, &p.e, &p.d, &p.p, &p.q, &p.dp, &p.dq, &p.qinv}) material = cat({material, *part});
    ASSERT_EQ(material.size(), 580u);
    // Padding to 592 = 37×16 gives whole SM4 blocks.
    material.resize(592, 0);  // whole SM4 blocks
    const Bytes key = text("wrapping key 016");
    const Bytes wrapped = *signing.encrypt(key);
    const Bytes encrypted = evpCipher(EVP_sm4_ecb(), key, {}, material, true);
    const auto importWith = [&](uint32_t param) {
        return host.send(withData(0x80, 0x56, 0, 0,
                                  cat({handles(), be32(0x401), be32(wrapped.size()), wrapped, be32(param),
                                       be32(encrypted.size()), encrypted})));
    };
    // With 2000 in the bit-count word the import gets 0x6A80. With 1024 it passes and stores the
    // pair's public block.
    EXPECT_EQ(importWith(2000).sw, 0x6A80);
    EXPECT_EQ(importWith(1024).sw, 0x9000);
    EXPECT_EQ(card->container("APP", "R")->rsaEncPublic, pair->publicBlock());
    // With both pairs present the type reads 1 and both 32-bit words read 1024.
    EXPECT_EQ(host.send(withData(0x80, 0x4A, 0, 0, cat({be16(app), text("R")}), 11)).data,
              cat({{1}, be32(1024), be32(1024), {0, 0}}));
}

}  // namespace
}  // namespace hostkey
