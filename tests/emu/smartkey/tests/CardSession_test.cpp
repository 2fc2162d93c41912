// Session keys on the key and what runs with them: SM4 in one step or in
// parts, SM4 MACs, digests with and without the Z value, key import, and the
// end of keys and contexts.
#include "CardFixture.h"
#include "Rsa.h"
#include "Sm2.h"

namespace hostkey {
namespace {

// Sixteen bytes, the SM4 key length. Every expected cipher text, MAC and unwrapped key below is
// derived from this value.
const Bytes kKey = text("session key 0016");

// Adds helpers that build the key reference and parameter fields that the INS codes below share.
// Each test sets its own key through setKey.
class CardSession : public CardTest {
protected:
    // A device-level key (handles 0, 0) set in plain.
    uint16_t setKey(uint32_t alg = 0x401) {
        // INS 8C takes the application and container handles (both 0 here), a 4-byte algorithm and
        // the raw key bytes. The trailing 2 asks for the 2-byte key handle.
        const Reply r = host.send(withData(0x80, 0x8C, 0, 0, cat({be16(0), be16(0), be32(alg), kKey}), 2));
        EXPECT_EQ(r.sw, 0x9000);
        // The handle is read big-endian from exactly two reply bytes. Any other reply length gives
        // 0, so a failed set also surfaces as a wrong handle in later steps.
        return r.data.size() == 2 ? static_cast<uint16_t>(r.data[0] << 8 | r.data[1]) : 0;
    }
    // Six bytes: application 0, container 0, then the key handle. This reference prefixes every
    // operation command below.
    Bytes ref(uint16_t key) const { return cat({be16(0), be16(0), be16(key)}); }
    // Layout: reference, 4-byte algorithm, 2-byte IV length, the IV, 4-byte padding flag, 4 zero
    // bytes. With a 16-byte IV that is 6+4+2+16+4+4 = 36 bytes.
    Bytes params(uint16_t key, uint32_t alg, const Bytes& iv, uint32_t padding) const {
        return cat({ref(key), be32(alg), be16(iv.size()), iv, be32(padding), be32(0)});
    }
    // Sends the reference followed by the data. It serves the update steps and the second decrypt
    // call, whose status alone is checked.
    Reply step(uint8_t ins, uint16_t key, const Bytes& data) { return host.send(withData(0x80, ins, 0, 0, cat({ref(key), data}))); }
};

// Always adds 1 to 16 bytes of value n. For example, 40 bytes gets eight 0x08 bytes to reach 48,
// and 16 bytes gets a whole block of 0x10.
Bytes pkcs7(Bytes b) {
    const size_t n = 16 - b.size() % 16;
    b.insert(b.end(), n, static_cast<uint8_t>(n));
    return b;
}

TEST_F(CardSession, CiphersMatchSm4InTheirModes) {
    const uint16_t key = setKey();
    const Bytes iv(16, 0x1F), data(40, 0xA5);
    struct Mode {
        uint32_t alg;
        const EVP_CIPHER* cipher;
        uint32_t padding;
    };
    // ECB and CBC run with padding flag 1. CFB and OFB run with flag 0, so their output is as long
    // as the 40-byte input.
    const Mode modes[] = {{0x401, EVP_sm4_ecb(), 1}, {0x402, EVP_sm4_cbc(), 1}, {0x404, EVP_sm4_cfb128(), 0},
                          {0x408, EVP_sm4_ofb(), 0}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.alg);
        // The card only ever receives the 40 plain bytes. With flag 1 it must pad them itself, so
        // the expected text is computed over the padded input.
        const Bytes plain = m.padding ? pkcs7(data) : data;
        // ECB takes no IV, hence the empty vector for 0x401.
        const Bytes expected = evpCipher(m.cipher, kKey, m.alg == 0x401 ? Bytes{} : iv, plain, true);
        // A4 opens an encrypt context and A6 then encrypts in one call.
        ASSERT_EQ(host.send(withData(0x80, 0xA4, 0, 0, params(key, m.alg, iv, m.padding))).sw, 0x9000);
        // encrypt carries Le 00 00.
        const Reply once = host.send(withData(0x80, 0xA6, 0, 0, cat({ref(key), data}), 0));
        EXPECT_EQ(once.data, expected);

        // The context is opened afresh from the same IV before the split run, so the split result
        // can be compared with the one-shot result.
        host.send(withData(0x80, 0xA4, 0, 0, params(key, m.alg, iv, m.padding)));
        // Cutting at byte 20 is not a block boundary. The card must carry the 4 bytes past the
        // first block into the final part, and the two replies joined must match the one-shot
        // result.
        const Reply a = step(0xA8, key, Bytes(data.begin(), data.begin() + 20));
        const Reply b = step(0xAA, key, Bytes(data.begin() + 20, data.end()));
        EXPECT_EQ(cat({a.data, b.data}), expected);

        // AC opens a decrypt context. AE must return the original 40 bytes, so the card strips any
        // padding it added.
        host.send(withData(0x80, 0xAC, 0, 0, params(key, m.alg, iv, m.padding)));
        EXPECT_EQ(step(0xAE, key, expected).data, data);
        EXPECT_EQ(step(0xAE, key, expected).sw, 0x6985);  // the context ended
    }
}

TEST_F(CardSession, WholeBlocksWithoutPaddingAndAlgorithmsOfOtherFamilies) {
    const uint16_t key = setKey();
    // ECB with padding flag 0 accepts only whole 16-byte blocks.
    ASSERT_EQ(host.send(withData(0x80, 0xA4, 0, 0, params(key, 0x401, {}, 0))).sw, 0x9000);
    // 15 bytes without padding is refused.
    EXPECT_EQ(step(0xA6, key, Bytes(15, 1)).sw, 0x6700);
    EXPECT_EQ(host.send(withData(0x80, 0xA4, 0, 0, params(key, 0x101, {}, 0))).sw, 0x6A81);  // SM1
    EXPECT_EQ(host.send(withData(0x80, 0xA4, 0, 0, params(key, 0x201, {}, 0))).sw, 0x6A81);  // SSF33
    // 0x403 is not one of the four modes in the table above, and it gets a status different from
    // the other families.
    EXPECT_EQ(host.send(withData(0x80, 0xA4, 0, 0, params(key, 0x403, {}, 0))).sw, 0x6A99);
    // A CBC IV of 8 bytes instead of 16 is refused.
    EXPECT_EQ(host.send(withData(0x80, 0xA4, 0, 0, params(key, 0x402, Bytes(8, 0), 0))).sw, 0x6A80);
    // The same set-key layout with an 8-byte key is refused for its length.
    EXPECT_EQ(host.send(withData(0x80, 0x8C, 0, 0, cat({be16(0), be16(0), be32(0x401), Bytes(8, 0)}), 2)).sw, 0x6700);
}

TEST_F(CardSession, MacsAreTheLastCbcBlock) {
    // The key is set under 0x410, the same algorithm that the MAC contexts below name.
    const uint16_t key = setKey(0x410);
    const Bytes iv(16, 0x3C), data(48, 0x5E);
    const Bytes cbc = evpCipher(EVP_sm4_cbc(), kKey, iv, data, true);
    // The MAC is the last 16 bytes of the CBC output, here the third of three blocks.
    const Bytes expected(cbc.end() - 16, cbc.end());

    // BC opens a MAC context and BE computes the MAC in one call, returning 16 bytes.
    ASSERT_EQ(host.send(withData(0x80, 0xBC, 0, 0, params(key, 0x410, iv, 0))).sw, 0x9000);
    EXPECT_EQ(host.send(withData(0x80, 0xBE, 0, 0, cat({ref(key), data}), 16)).data, expected);

    host.send(withData(0x80, 0xBC, 0, 0, params(key, 0x410, iv, 0)));
    // C0 takes a 20-byte part, again off a block boundary, and C2 takes the rest and returns the
    // MAC.
    EXPECT_EQ(step(0xC0, key, Bytes(data.begin(), data.begin() + 20)).sw, 0x9000);
    EXPECT_EQ(host.send(withData(0x80, 0xC2, 0, 0, cat({ref(key), Bytes(data.begin() + 20, data.end())}), 16)).data,
              expected);

    // With padding: PKCS#7 before the MAC; without an IV: zeros.
    host.send(withData(0x80, 0xBC, 0, 0, params(key, 0x410, {}, 1)));
    // Five bytes plus eleven bytes of 0x0B make one padded block, chained from a zero IV.
    const Bytes padded = evpCipher(EVP_sm4_cbc(), kKey, Bytes(16, 0), pkcs7(Bytes(5, 9)), true);
    EXPECT_EQ(host.send(withData(0x80, 0xBE, 0, 0, cat({ref(key), Bytes(5, 9)}), 16)).data,
              Bytes(padded.end() - 16, padded.end()));
    // The one-shot MAC ended its context, so repeating it is refused.
    EXPECT_EQ(host.send(withData(0x80, 0xBE, 0, 0, cat({ref(key), Bytes(5, 9)}), 16)).sw, 0x6985);
}

TEST_F(CardSession, DigestsWithAndWithoutTheIdentity) {
    const Bytes m = text("digest me");
    struct Hash {
        uint8_t p2;
        const EVP_MD* md;
    };
    // P2 picks the hash: 1 SM3, 2 SHA-1, 3 SHA-256. B4 with no data opens the digest and B6
    // finishes it in one call.
    for (const Hash& h : {Hash{1, EVP_sm3()}, Hash{2, EVP_sha1()}, Hash{3, EVP_sha256()}}) {
        ASSERT_EQ(host.send(withData(0x80, 0xB4, 0, h.p2, {})).sw, 0x9000);
        EXPECT_EQ(host.send(withData(0x80, 0xB6, 0, 0, m)).data, evpDigest(h.md, m));
    }
    // The last B6 closed the context, so another B6 without B4 is refused.
    EXPECT_EQ(host.send(withData(0x80, 0xB6, 0, 0, m)).sw, 0x6985);
    EXPECT_EQ(host.send(withData(0x80, 0xB4, 0, 4, {})).sw, 0x6A9D);

    const auto pair = *skemu::sm2KeyPair(skemu::Sm2Curve::recommended(), skemu::systemRandom());
    const Bytes id = text("1234567812345678");
    // Bit length 256, the public key, ID length 16, then the ID. The 88-byte check means
    // 4+64+4+16, so pair.pub is 64 bytes.
    const Bytes zField = cat({be32(256), pair.pub, be32(16), id});
    ASSERT_EQ(zField.size(), 88u);
    // With P2 1 and this field, the card hashes Z ahead of the message. B8 feeds the first 4 bytes
    // and BA feeds the rest and returns the digest.
    ASSERT_EQ(host.send(withData(0x80, 0xB4, 0, 1, zField)).sw, 0x9000);
    EXPECT_EQ(host.send(withData(0x80, 0xB8, 0, 0, Bytes(m.begin(), m.begin() + 4))).sw, 0x9000);
    EXPECT_EQ(host.send(withData(0x80, 0xBA, 0, 0, Bytes(m.begin() + 4, m.end()))).data,
              evpDigest(EVP_sm3(), cat({sm2ZOf(id, pair.pub), m})));
    // The Z field is refused with SHA-1, so it is accepted only with P2 1.
    EXPECT_EQ(host.send(withData(0x80, 0xB4, 0, 2, zField)).sw, 0x6A80);
}

TEST_F(CardSession, KeysImportedUnderTheContainersKeys) {
    const uint16_t app = openAsUser();
    const uint16_t con = host.container(0x40, app, "C");
    // INS 70 with bit length 256 returns the container's public key, which the wrap below encrypts
    // to.
    const Bytes pub = host.send(withData(0x80, 0x70, 0, 0, cat({be16(app), be16(con), be32(256)}), 0)).data;
    const auto wrapped = *skemu::sm2Encrypt(skemu::Sm2Curve::recommended(), pub, kKey, skemu::systemRandom());
    // C1 and C3 come before the 4-byte length of C2, and C2 is as long as the 16-byte key.
    const Bytes field = cat({be32(256), wrapped.c1, wrapped.c3, be32(16), wrapped.c2});
    const Bytes command = withData(0x80, 0xA0, 0, 0, cat({be16(app), be16(con), be32(0x401), be32(field.size()), field}));
    // Seven bytes precede 132 bytes of data. The 12 bytes of handles, algorithm and length leave
    // 120 for the field, so C1 and C3 together are 96 bytes.
    EXPECT_EQ(command.size(), 7u + 132u);
    const Reply r = host.send(command);
    ASSERT_EQ(r.sw, 0x9000);
    const uint16_t key = static_cast<uint16_t>(r.data[0] << 8 | r.data[1]);
    // Reads the stored key straight from the card model to show that the unwrap gave back kKey.
    EXPECT_EQ(card->sessionKey(app, con, key), kKey);

    // importSymmKey: key bytes with their length.
    const Reply s = host.send(withData(0x80, 0xA2, 0, 0, cat({be16(app), be16(con), be32(0x402), be32(16), kKey}), 2));
    ASSERT_EQ(s.sw, 0x9000);
    EXPECT_EQ(card->sessionKeyCount(), 2u);

    // Destroyed, and gone with the container.
    EXPECT_EQ(host.send(withData(0x80, 0xC4, 0, 0, cat({be16(app), be16(con), be16(key)}), 0)).sw, 0x9000);
    // A second destroy of the same handle finds no key.
    EXPECT_EQ(host.send(withData(0x80, 0xC4, 0, 0, cat({be16(app), be16(con), be16(key)}), 0)).sw, 0x6A8C);
    // INS 44 takes the container, and the A2 key still in it goes too, so the count falls to 0.
    EXPECT_EQ(host.send(withData(0x80, 0x44, 0, 0, cat({be16(app), be16(con)}))).sw, 0x9000);
    EXPECT_EQ(card->sessionKeyCount(), 0u);
}

TEST_F(CardSession, KeysWrappedWithRsa) {
    const uint16_t app = openAsUser();
    const uint16_t con = host.container(0x40, app, "R");
    // INS 54 with 1024 bits returns 132 bytes: a 128-byte modulus and a 4-byte exponent, split
    // that way below.
    const Bytes pub = host.send(withData(0x80, 0x54, 0, 0, cat({be16(app), be16(con), be16(1024)}), 0)).data;
    ASSERT_EQ(pub.size(), 132u);
    const auto rsa = skemu::RsaKey::fromPublic(Bytes(pub.begin(), pub.begin() + 128), Bytes(pub.begin() + 128, pub.end()));
    const Bytes wrapped = *rsa->encrypt(kKey);
    const Reply r = host.send(withData(0x80, 0xA0, 0, 0, cat({be16(app), be16(con), be32(0x401), be32(128), wrapped})));
    ASSERT_EQ(r.sw, 0x9000);
    EXPECT_EQ(card->sessionKey(app, con, static_cast<uint16_t>(r.data[0] << 8 | r.data[1])), kKey);
    // 128 bytes of 0x01 do not unwrap under the container's private key, so the import is refused.
    EXPECT_EQ(host.send(withData(0x80, 0xA0, 0, 0, cat({be16(app), be16(con), be32(0x401), be32(128), Bytes(128, 1)}))).sw,
              0x6A9B);
}

}  // namespace
}  // namespace hostkey
