// SM2 on every channel: key pairs, signatures, encryption, session-key
// export, key agreement and public-key export, checked against OpenSSL in
// both directions, then the commands byte for byte, the replies of the
// wrong size and the refusals.
#include <algorithm>
#include <functional>
#include <string>

#include "OpenSslKeys.h"
#include "SkfSuite.h"
#include "Sm2.h"

namespace skftest {
namespace {

// Runs each SM2 call of SKFAPI against a SmartKeyCard on the channel GetParam() gives. Results are
// checked with OpenSSL helpers in both directions, and lastApdu() shows the exact command bytes
// each call sent. Later tests script the card's reply per instruction with answerIns, so that
// short, long or mis-sized replies can be traced to the outputs they set or leave alone. The last
// test checks argument refusals that send nothing at all. The key-agreement tests add a second rig
// on the other channel and read both cards' session keys directly, so the two derived keys can be
// compared.
const skemu::AppSetup kApp{"APP", "admin123", 10, "1234", 6};
// Sixteen bytes long, so a type-1 signature command carries be32(16) before it, and its Lc counts
// 8 + 16 + the message length.
const Bytes kId = text("1234567812345678");
// Goes on the wire big-endian as 00 00 04 01, as the agreement command bytes in
// AgreementRepliesHandOutTheirHandles show.
constexpr uint32_t SM4_ECB = 0x401;

// Copies n bytes starting at offset at, with no bounds check, so callers keep at + n within b. For
// example, slice(theirs, 96, 41) reads exactly to the end of a 137-byte block.
Bytes slice(const Bytes& b, size_t at, size_t n) {
    return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

// Each test here runs once per Channel value, read back with GetParam() where a test needs the
// other channel.
class SkfEcc : public SkfTest {
protected:
    // A signing key pair made by the key in a fresh container; its public key.
    Bytes keyPair(const ContainerHandles& h) {
        Bytes pub(64);
        // length goes in as the buffer's capacity and comes back as the bytes written. EXPECT
        // rather than ASSERT means a failing call still returns the 64-byte buffer to the caller.
        size_t length = pub.size();
        EXPECT_EQ(COSRet::OK, api().genECCKeyPair(dev(), ctx(), h.app, h.con, 256, pub.data(), &length));
        EXPECT_EQ(64u, length);
        return pub;
    }
};

TEST_P(SkfEcc, TheKeysSignaturesPassOpenSsl) {
    const ContainerHandles h = userContainer(kApp, "C");
    const Bytes pub = keyPair(h);
    // The command uses the extended form: CLA INS P1 P2, a zero byte and a two-byte Lc of 8 (two
    // 2-byte handles and a 4-byte bit length), then a two-byte Le of 00 00.
    EXPECT_EQ(cat({{0x80, 0x70, 0x00, 0x00, 0x00, 0x00, 0x08}, be16(h.app), be16(h.con), be32(256), {0x00, 0x00}}),
              lastApdu());
    // The public key returned to the caller must be the one the card now stores as the container's
    // signing key.
    EXPECT_EQ(pub, card->container(kApp.name, "C")->eccSignPublic);
    ossltest::Pkey key = ossltest::sm2FromPublic(pub);
    // ASSERT because every check below needs the OpenSSL key; a null here ends the test.
    ASSERT_NE(key, nullptr);

    // Sign type 1: the key hashes Z of the identity sent and the data.
    const Bytes message = text("a message the key signs with its identity, 45 b");
    uint32_t bits = 0;
    Bytes sig(64);
    size_t length = sig.size();
    ASSERT_EQ(COSRet::OK, api().eccSignData(dev(), ctx(), h.app, h.con, 1, kId.data(), kId.size(), message.data(),
                                            message.size(), &bits, sig.data(), &length));
    // The bit length comes back through its own out-parameter, separate from the signature bytes.
    EXPECT_EQ(256u, bits);
    EXPECT_EQ(64u, length);
    // P1 carries the sign type. Lc counts the two handles (4) and the identity's length field (4),
    // then the identity and the message themselves.
    EXPECT_EQ(cat({{0x80, 0x74, 0x01, 0x00, 0x00},
                   be16(static_cast<uint32_t>(8 + kId.size() + message.size())),
                   be16(h.app),
                   be16(h.con),
                   be32(16),
                   kId,
                   message,
                   {0x00, 0x00}}),
              lastApdu());
    EXPECT_TRUE(ossltest::sm2VerifyWithId(key.get(), kId, message, sig));
    // A different identity gives a different Z, so the same signature must fail under it.
    EXPECT_FALSE(ossltest::sm2VerifyWithId(key.get(), text("another identity"), message, sig));

    // Sign type 2: the data is the digest; an identity given is not sent.
    const Bytes e = ossltest::randomBytes(32);
    ASSERT_EQ(COSRet::OK, api().eccSignData(dev(), ctx(), h.app, h.con, 2, kId.data(), kId.size(), e.data(), e.size(),
                                            &bits, sig.data(), &length));
    // Lc 0x24 = 36: two handles and the 32-byte digest. No identity field is sent at all, even
    // though kId was passed.
    EXPECT_EQ(cat({{0x80, 0x74, 0x02, 0x00, 0x00, 0x00, 0x24}, be16(h.app), be16(h.con), e, {0x00, 0x00}}), lastApdu());
    EXPECT_TRUE(ossltest::sm2VerifyDigest(key.get(), e, sig));
    // With type 2, a null identity of length 0 is accepted and still signs the same digest.
    ASSERT_EQ(COSRet::OK, api().eccSignData(dev(), ctx(), h.app, h.con, 2, nullptr, 0, e.data(), e.size(), &bits,
                                            sig.data(), &length));
    EXPECT_TRUE(ossltest::sm2VerifyDigest(key.get(), e, sig));

    // The same public key comes back from the container, as an SM2 key.
    const ExportedKey exported = exportedKey(h, 1);
    // P1 is the flag passed to exportedKey. Here 1 gives back the signing pair; in
    // EnvelopedKeyPairImport, 0 gives back the imported encryption pair.
    EXPECT_EQ(cat({{0x80, 0x88, 0x01, 0x00, 0x00, 0x00, 0x04}, be16(h.app), be16(h.con), {0x00, 0x00}}), lastApdu());
    EXPECT_EQ(1, exported.isEcc);
    EXPECT_EQ(256u, exported.bits);
    EXPECT_EQ(pub, exported.key);

    // A length query runs the command; a short buffer keeps its length.
    length = 0;
    // Even with a null output, the command is sent and length reports the 64 bytes needed.
    ASSERT_EQ(COSRet::OK, api().eccSignData(dev(), ctx(), h.app, h.con, 2, nullptr, 0, e.data(), e.size(), &bits,
                                            nullptr, &length));
    EXPECT_EQ(64u, length);
    length = 32;
    // 32 < 64, so the call returns BUFFER_TOO_SMALL and length stays at the caller's 32 rather
    // than the size needed.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, api().eccSignData(dev(), ctx(), h.app, h.con, 2, nullptr, 0, e.data(), e.size(),
                                                          &bits, sig.data(), &length));
    EXPECT_EQ(32u, length);
}

TEST_P(SkfEcc, OpenSslSignaturesPassTheKey) {
    ossltest::Pkey key = ossltest::sm2Generate();
    const Bytes pub = ossltest::sm2Public(key.get());
    const Bytes e = ossltest::randomBytes(32);
    Bytes sig = ossltest::sm2SignDigest(key.get(), e);

    // Verification goes through the card with the host-supplied public key; no container is
    // involved.
    EXPECT_EQ(COSRet::OK,
              api().eccVerify(dev(), ctx(), 256, pub.data(), pub.size(), e.data(), e.size(), sig.data(), sig.size()));
    // bits, key, data length, data, then the signature with no length.
    EXPECT_EQ(cat({{0x80, 0x76, 0x00, 0x00, 0x00, 0x00, 0xA8}, be32(256), pub, be32(32), e, sig}), lastApdu());
    // Flips one bit inside the first 32 bytes of the signature, so the card must report
    // ASYM_VERIFY_ERROR.
    sig[10] ^= 1;
    EXPECT_EQ(COSRet::ASYM_VERIFY_ERROR,
              api().eccVerify(dev(), ctx(), 256, pub.data(), pub.size(), e.data(), e.size(), sig.data(), sig.size()));

    // The key signs with a private key the host sends; OpenSSL checks it.
    const Bytes d = ossltest::sm2Private(key.get());
    Bytes rs(64);
    size_t length = rs.size();
    // The private scalar d goes to the card in the clear, as part of the command.
    ASSERT_EQ(COSRet::OK,
              api().extECCSign(dev(), ctx(), 256, d.data(), d.size(), e.data(), e.size(), rs.data(), &length));
    // Lc 0x48 = 72 = 4 + 32 + 4 + 32: bit length, private key, digest length, digest.
    EXPECT_EQ(cat({{0x80, 0x7E, 0x00, 0x00, 0x00, 0x00, 0x48}, be32(256), d, be32(32), e, {0x00, 0x00}}), lastApdu());
    EXPECT_EQ(64u, length);
    EXPECT_TRUE(ossltest::sm2VerifyDigest(key.get(), e, rs));
}

TEST_P(SkfEcc, CiphertextsCrossWithOpenSsl) {
    ossltest::Pkey key = ossltest::sm2Generate();
    const Bytes pub = ossltest::sm2Public(key.get());
    const Bytes d = ossltest::sm2Private(key.get());

    // The key enciphers to OpenSSL's key: the caller's form, no length in it.
    const Bytes message = text("sixteen byte msg");
    uint32_t bits = 0;
    Bytes block(200);
    size_t length = block.size();
    ASSERT_EQ(COSRet::OK, api().extECCEncrypt(dev(), ctx(), 256, pub.data(), pub.size(), message.data(), message.size(),
                                              &bits, block.data(), &length));
    // Lc 0x58 = 88 = 4 + 64 + 4 + 16: bit length, public key, message length, message.
    EXPECT_EQ(cat({{0x80, 0x7A, 0x00, 0x00, 0x00, 0x00, 0x58}, be32(256), pub, be32(16), message, {0x00, 0x00}}),
              lastApdu());
    EXPECT_EQ(256u, bits);
    // 112 bytes = 64-byte point + 32-byte hash + 16 bytes of cipher text, the message's own
    // length. The card's length field does not appear in it.
    ASSERT_EQ(64u + 32 + 16, length);
    // Trims to exactly the block, so sm2Decrypt sees no unused buffer bytes.
    block.resize(length);
    std::unique_ptr<Bytes> plain = ossltest::sm2Decrypt(key.get(), block);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(message, *plain);

    // OpenSSL enciphers; the key deciphers the block the host turned into
    // the key's form, with the cipher text's length before it.
    const Bytes secret = text("a longer secret of forty-one bytes, to go");
    // theirs is 96 + 41 = 137 bytes, in the caller's form.
    const Bytes theirs = ossltest::sm2Encrypt(key.get(), secret);
    Bytes out(64);
    length = out.size();
    ASSERT_EQ(COSRet::OK, api().extECCDecrypt(dev(), ctx(), 256, d.data(), d.size(), theirs.data(), theirs.size(),
                                              out.data(), &length));
    // Lc = 4 + 32 + 4 + 137 = 177. The host cuts the block after 96 bytes and inserts be32(41)
    // before the cipher text.
    EXPECT_EQ(cat({{0x80, 0x7C, 0x00, 0x00, 0x00},
                   be16(static_cast<uint32_t>(4 + 32 + 4 + theirs.size())),
                   be32(256),
                   d,
                   slice(theirs, 0, 96),
                   be32(static_cast<uint32_t>(secret.size())),
                   slice(theirs, 96, secret.size()),
                   {0x00, 0x00}}),
              lastApdu());
    // length comes back as 41, the plaintext's own size, out of the 64-byte room given.
    EXPECT_EQ(secret, Bytes(out.begin(), out.begin() + static_cast<long>(length)));

    // What the key enciphered goes back through it, the same length again.
    length = out.size();
    // block is the 112-byte form extECCEncrypt returned above, so cipher text from the key's own
    // encryption decrypts too.
    ASSERT_EQ(COSRet::OK, api().extECCDecrypt(dev(), ctx(), 256, d.data(), d.size(), block.data(), block.size(),
                                              out.data(), &length));
    EXPECT_EQ(message, Bytes(out.begin(), out.begin() + static_cast<long>(length)));
    Bytes bent = theirs;
    // Byte 100 lies in the cipher text, which starts at 96. The hash check then fails, and the
    // call returns ASYM_DEC_ERROR.
    bent[100] ^= 1;
    EXPECT_EQ(COSRet::ASYM_DEC_ERROR, api().extECCDecrypt(dev(), ctx(), 256, d.data(), d.size(), bent.data(),
                                                          bent.size(), out.data(), &length));
}

TEST_P(SkfEcc, SessionKeysExportedUnderSm2) {
    const ContainerHandles h = userContainer(kApp, "C");
    ossltest::Pkey key = ossltest::sm2Generate();
    const Bytes pub = ossltest::sm2Public(key.get());

    // A length query already makes the session key and names it.
    uint32_t bits = 0;
    uint16_t keyHandle = 0;
    size_t length = 0;
    // The output is null, yet the card already makes the session key, so exactly one key exists
    // after this call and keyHandle names it.
    ASSERT_EQ(COSRet::OK, api().eccExportSessionKey(dev(), ctx(), h.app, h.con, SM4_ECB, pub.data(), pub.size(), 256,
                                                    &bits, nullptr, &length, &keyHandle));
    // The key's bit length follows the key here.
    EXPECT_EQ(cat({{0x80, 0x78, 0x00, 0x00, 0x00, 0x00, 0x4C},
                   be16(h.app),
                   be16(h.con),
                   be32(SM4_ECB),
                   pub,
                   be32(256),
                   {0x00, 0x00}}),
              lastApdu());
    // The command bytes checked above give Lc 0x4C = 76 = 2 + 2 + 4 + 64 + 4.
    EXPECT_EQ(256u, bits);
    // 96 + 16 = 112: point and hash, then the 16-byte SM4 key enciphered, with the length field
    // removed.
    EXPECT_EQ(96u + 16, length);
    EXPECT_EQ(1u, card->sessionKeyCount());

    // Sized from the 112 bytes the query reported.
    Bytes block(length);
    // The export runs again with a buffer. The card's key under the handle returned must equal
    // what OpenSSL recovers from the block.
    ASSERT_EQ(COSRet::OK, api().eccExportSessionKey(dev(), ctx(), h.app, h.con, SM4_ECB, pub.data(), pub.size(), 256,
                                                    &bits, block.data(), &length, &keyHandle));
    std::unique_ptr<Bytes> sessionKey = ossltest::sm2Decrypt(key.get(), block);
    ASSERT_NE(sessionKey, nullptr);
    EXPECT_EQ(card->sessionKey(h.app, h.con, keyHandle), *sessionKey);

    // The same key again, under another public key, named by its handle.
    ossltest::Pkey other = ossltest::sm2Generate();
    const Bytes otherPub = ossltest::sm2Public(other.get());
    length = block.size();
    // Passes the handle from the export above. Lc 0x4A = 74 = 2 + 2 + 2 + 4 + 64, and the card
    // must encipher the same SM4 key under otherPub.
    ASSERT_EQ(COSRet::OK, api().eccExportSessionKeyEx(dev(), ctx(), h.app, h.con, keyHandle, 256, otherPub.data(),
                                                      otherPub.size(), &bits, block.data(), &length));
    // Here the bit length comes before the key.
    EXPECT_EQ(cat({{0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x4A},
                   be16(h.app),
                   be16(h.con),
                   be16(keyHandle),
                   be32(256),
                   otherPub,
                   {0x00, 0x00}}),
              lastApdu());
    std::unique_ptr<Bytes> again = ossltest::sm2Decrypt(other.get(), block);
    ASSERT_NE(again, nullptr);
    // Both decryptions give one key, so the Ex call reused the held key rather than making a new
    // one.
    EXPECT_EQ(*sessionKey, *again);
}

TEST_P(SkfEcc, EnvelopedKeyPairImport) {
    const ContainerHandles h = userContainer(kApp, "C");
    // The container's signing key is the one that wraps the SM4 key below.
    const Bytes signPub = keyPair(h);
    ossltest::Pkey signKey = ossltest::sm2FromPublic(signPub);

    // The envelope, made with OpenSSL: an SM4 key wrapped under the
    // container's signing key, the new pair's public key, and its private
    // key enciphered with the SM4 key.
    ossltest::Pkey pair = ossltest::sm2Generate();
    const Bytes pairPub = ossltest::sm2Public(pair.get());
    const Bytes sm4Key = ossltest::randomBytes(16);
    // wrapped is 96 + 16 = 112 bytes: point and hash, then the 16-byte SM4 key enciphered.
    const Bytes wrapped = ossltest::sm2Encrypt(signKey.get(), sm4Key);
    // The 32-byte private scalar enciphered under SM4-ECB; the Lc below shows it stays 32 bytes.
    const Bytes encrypted = ossltest::sm4EcbEncrypt(sm4Key, ossltest::sm2Private(pair.get()));
    ASSERT_EQ(COSRet::OK,
              api().importECCKeyPair(dev(), ctx(), h.app, h.con, 1, SM4_ECB, 256, wrapped.data(), wrapped.size(), 256,
                                     pairPub.data(), pairPub.size(), encrypted.data(), encrypted.size()));
    // Lc 0xEC = 236: 4 handle bytes, three be32 fields (12), 96 bytes of point and hash, be32(16)
    // and 16 bytes of cipher text, be32(256) and the 64-byte key, be32(32) and the 32 enciphered
    // bytes. That is 204 + 32.
    EXPECT_EQ(cat({{0x80, 0x72, 0x00, 0x00, 0x00, 0x00, 0xEC},
                   be16(h.app),
                   be16(h.con),
                   be32(1),
                   be32(SM4_ECB),
                   be32(256),
                   slice(wrapped, 0, 96),
                   be32(16),
                   slice(wrapped, 96, 16),
                   be32(256),
                   pairPub,
                   be32(32),
                   encrypted}),
              lastApdu());

    // It is the container's encryption pair now.
    EXPECT_EQ(pairPub, exportedKey(h, 0).key);

    // An envelope whose private key does not belong to its public key.
    const Bytes foreign = ossltest::sm4EcbEncrypt(sm4Key, ossltest::randomBytes(32));
    EXPECT_EQ(COSRet::IN_DATA_INVALID,
              api().importECCKeyPair(dev(), ctx(), h.app, h.con, 1, SM4_ECB, 256, wrapped.data(), wrapped.size(), 256,
                                     pairPub.data(), pairPub.size(), foreign.data(), foreign.size()));
}

TEST_P(SkfEcc, KeyAgreementOfTwoKeysGivesOneSessionKey) {
    // The responder is a second key on another channel, both through their
    // own classes.
    auto peerCard = std::make_shared<skemu::SmartKeyCard>();
    // Only UKey and UartUKey are paired: any parameter other than UKey puts the peer on UKey.
    const Channel peerChannel = GetParam() == Channel::UKey ? Channel::UartUKey : Channel::UKey;
    std::unique_ptr<KeyRig> peer = makeRig(peerChannel, peerCard);
    ASSERT_NE(peer, nullptr);
    SKFAPI& responder = peer->api();

    const ContainerHandles a = userContainer(kApp, "SPONSOR");
    const Bytes pubA = keyPair(a);
    const Bytes idA = text("ALICE123@YAHOO.COM"), idB = text("BILL456@YAHOO.COM");

    // The peer card gets the same application and PINs as kApp gives the fixture's card.
    ASSERT_TRUE(peerCard->addApplication(kApp));
    _COSAPI_SKF_AppOpenInfo info{};
    const Bytes appName = text(kApp.name), pin = text(kApp.userPin), conName = text("RESPONDER");
    ASSERT_EQ(COSRet::OK, responder.openApplication(peer->dev(), peer->ctx(), appName.data(), appName.size(), &info));
    // The handle is read from the peer card itself; the info filled by openApplication is not
    // used.
    const uint16_t appB = *peerCard->openHandle(kApp.name);
    // The 1 goes with kApp.userPin, the PIN sent here.
    ASSERT_EQ(COSRet::OK, responder.verifyPin(peer->dev(), peer->ctx(), 1, appB, pin.data(), pin.size()));
    uint16_t conB = 0;
    ASSERT_EQ(COSRet::OK,
              responder.createContainer(peer->dev(), peer->ctx(), appB, conName.data(), conName.size(), &conB));
    Bytes pubB(64);
    size_t length = pubB.size();
    ASSERT_EQ(COSRet::OK, responder.genECCKeyPair(peer->dev(), peer->ctx(), appB, conB, 256, pubB.data(), &length));

    // The sponsor's first step; a length query already opens the agreement.
    uint32_t bits = 0, agreement = 0;
    length = 0;
    ASSERT_EQ(COSRet::OK, api().generateAgreementDataWithECC(dev(), ctx(), a.app, a.con, SM4_ECB, idA.data(),
                                                             idA.size(), &bits, nullptr, &length, &agreement));
    // A null output still yields the 64-byte temporary key length and a non-zero agreement handle.
    EXPECT_EQ(64u, length);
    EXPECT_NE(0u, agreement);
    Bytes tmpA(64);
    // The handle left in agreement by this second call is the one generateKeyWithECC spends later.
    ASSERT_EQ(COSRet::OK, api().generateAgreementDataWithECC(dev(), ctx(), a.app, a.con, SM4_ECB, idA.data(),
                                                             idA.size(), &bits, tmpA.data(), &length, &agreement));
    EXPECT_EQ(cat({{0x80, 0x82, 0x00, 0x00, 0x00, 0x00, 0x1E},
                   be16(a.app),
                   be16(a.con),
                   be32(SM4_ECB),
                   be32(18),
                   idA,
                   {0x00, 0x00}}),
              lastApdu());
    // The command bytes checked above give Lc 0x1E = 30 = 2 + 2 + 4 + 4 + 18, since idA is 18
    // bytes.
    EXPECT_EQ(256u, bits);

    // The responder's one step.
    Bytes tmpB(64);
    length = tmpB.size();
    uint16_t keyB = 0;
    // The responder's own identity idB comes before the sponsor's idA in this call.
    ASSERT_EQ(COSRet::OK, responder.generateAgreementDataAndKeyWithECC(peer->dev(), peer->ctx(), appB, conB, SM4_ECB,
                                                                       256, pubA.data(), pubA.size(), 256, tmpA.data(),
                                                                       tmpA.size(), idB.data(), idB.size(), idA.data(),
                                                                       idA.size(), &bits, tmpB.data(), &length, &keyB));
    // Read from the peer card, since lastApdu() reflects the fixture's card. Lc 0xBB = 187:
    // handles 4, algorithm 4, be32(256) with pubA 68, be32(256) with tmpA 68, be32(17) with idB
    // 21, be32(18) with idA 22.
    EXPECT_EQ(cat({{0x80, 0x84, 0x00, 0x00, 0x00, 0x00, 0xBB},
                   be16(appB),
                   be16(conB),
                   be32(SM4_ECB),
                   be32(256),
                   pubA,
                   be32(256),
                   tmpA,
                   be32(17),
                   idB,
                   be32(18),
                   idA,
                   {0x00, 0x00}}),
              peerCard->apdus().back());

    // The sponsor's second step.
    uint16_t keyA = 0;
    // The sponsor passes the agreement handle from its first step, with the responder's keys and
    // identity.
    ASSERT_EQ(COSRet::OK, api().generateKeyWithECC(dev(), ctx(), a.app, a.con, agreement, 256, pubB.data(), pubB.size(),
                                                   256, tmpB.data(), tmpB.size(), idB.data(), idB.size(), &keyA));
    // Lc 0xA5 = 165: the responder's fields less idA's 22 bytes, with be32(agreement) where the
    // algorithm id was. The Le of 00 04 asks for a four-byte reply.
    EXPECT_EQ(cat({{0x80, 0x86, 0x00, 0x00, 0x00, 0x00, 0xA5},
                   be16(a.app),
                   be16(a.con),
                   be32(agreement),
                   be32(256),
                   pubB,
                   be32(256),
                   tmpB,
                   be32(17),
                   idB,
                   {0x00, 0x04}}),
              lastApdu());

    // Each card is asked directly for the key its handle names; an unknown handle yields an empty
    // optional.
    const std::optional<Bytes> sessionA = card->sessionKey(a.app, a.con, keyA);
    const std::optional<Bytes> sessionB = peerCard->sessionKey(appB, conB, keyB);
    ASSERT_TRUE(sessionA.has_value());
    ASSERT_EQ(16u, sessionA->size());
    // Comparing optionals also fails if only one side holds a key.
    EXPECT_EQ(sessionA, sessionB);

    // The agreement is spent.
    EXPECT_EQ(COSRet::DEV_DATA_NOT_FOUND,
              api().generateKeyWithECC(dev(), ctx(), a.app, a.con, agreement, 256, pubB.data(), pubB.size(), 256,
                                       tmpB.data(), tmpB.size(), idB.data(), idB.size(), &keyA));
}

// The key agreement example of GB/T 32918.3 on its example curve, replayed
// through both parties' commands: each key draws its long-term and then its
// temporary private key from the example, and both arrive at its key.
TEST_P(SkfEcc, KeyAgreementReplaysTheStandardsExample) {
    using skemu::hex;
    // Both cards get this curve through CardConfig, in place of the default one.
    const std::shared_ptr<const skemu::Sm2Curve> exampleCurve = skemu::Sm2Curve::example();
    // A key whose 32-byte draws are the given scalars in turn; other draws
    // (challenges) stay random.
    const auto keyDrawing = [&](std::vector<Bytes> scalars) {
        skemu::CardConfig config;
        config.sm2Curve = exampleCurve;
        auto key = std::make_shared<skemu::SmartKeyCard>(config);
        // A shared_ptr, so the random hook copied into the card keeps the queue alive after
        // keyDrawing returns.
        auto queue = std::make_shared<std::vector<Bytes>>(std::move(scalars));
        // Only 32-byte requests take the next scalar, front first, each used once. Once the queue
        // is empty, those requests fall back to system randomness too.
        key->setRandom([queue](uint8_t* out, size_t n) {
            if (n == 32 && !queue->empty()) {
                std::copy(queue->front().begin(), queue->front().end(), out);
                queue->erase(queue->begin());
                return;
            }
            skemu::systemRandom()(out, n);
        });
        return key;
    };
    const Bytes idA = text("ALICE123@YAHOO.COM"), idB = text("BILL456@YAHOO.COM");
    // Each card must run genECCKeyPair before its agreement command, or the two scalars would be
    // drawn in swapped roles; the setup loop below keeps that order.
    auto sponsorCard = keyDrawing({hex("6FCBA2EF 9AE0AB90 2BC3BDE3 FF915D44 BA4CC78F 88E2F8E7 F8996D3B 8CCEEDEE"),
                                   hex("83A2C9C8 B96E5AF7 0BD480B4 72409A9A 327257F1 EBB73F5B 073354B2 48668563")});
    auto responderCard = keyDrawing({hex("5E35D7D3 F3C54DBA C72E6181 9E730B01 9A84208C A3A35E4C 2E353DFC CB2A3B53"),
                                     hex("33FE2194 0342161C 55619C4A 0C060293 D543C80A F19748CE 176D8347 7DE71C80")});
    // Unlike the previous test, the rigs are not checked for null before being dereferenced.
    std::unique_ptr<KeyRig> sponsor = makeRig(GetParam(), sponsorCard);
    std::unique_ptr<KeyRig> responder =
        makeRig(GetParam() == Channel::UKey ? Channel::UartUKey : Channel::UKey, responderCard);

    // Each party: the application, the user PIN, a container, a key pair.
    struct Party {
        // References into the rig and card held by the smart pointers above, which outlive a and
        // b.
        KeyRig& rig;
        skemu::SmartKeyCard& card;
        uint16_t app = 0, con = 0;
        // Sized 64 so genECCKeyPair has room for the public point.
        Bytes pub = Bytes(64);
    };
    Party a{*sponsor, *sponsorCard}, b{*responder, *responderCard};
    // An ASSERT inside the loop ends the whole test at the first failing step for either party.
    for (Party* p : {&a, &b}) {
        ASSERT_TRUE(p->card.addApplication(kApp));
        _COSAPI_SKF_AppOpenInfo info{};
        const Bytes appName = text(kApp.name), pin = text(kApp.userPin), conName = text("C");
        SKFAPI& api = p->rig.api();
        ASSERT_EQ(COSRet::OK, api.openApplication(p->rig.dev(), p->rig.ctx(), appName.data(), appName.size(), &info));
        p->app = *p->card.openHandle(kApp.name);
        ASSERT_EQ(COSRet::OK, api.verifyPin(p->rig.dev(), p->rig.ctx(), 1, p->app, pin.data(), pin.size()));
        ASSERT_EQ(COSRet::OK,
                  api.createContainer(p->rig.dev(), p->rig.ctx(), p->app, conName.data(), conName.size(), &p->con));
        size_t length = p->pub.size();
        ASSERT_EQ(COSRet::OK,
                  api.genECCKeyPair(p->rig.dev(), p->rig.ctx(), p->app, p->con, 256, p->pub.data(), &length));
    }

    uint32_t bits = 0, agreement = 0;
    Bytes tmpA(64), tmpB(64);
    // One length serves both agreement outputs, since tmpA and tmpB are each 64 bytes.
    size_t length = tmpA.size();
    ASSERT_EQ(COSRet::OK,
              a.rig.api().generateAgreementDataWithECC(a.rig.dev(), a.rig.ctx(), a.app, a.con, SM4_ECB, idA.data(),
                                                       idA.size(), &bits, tmpA.data(), &length, &agreement));
    uint16_t keyB = 0;
    ASSERT_EQ(COSRet::OK,
              b.rig.api().generateAgreementDataAndKeyWithECC(
                  b.rig.dev(), b.rig.ctx(), b.app, b.con, SM4_ECB, 256, a.pub.data(), a.pub.size(), 256, tmpA.data(),
                  tmpA.size(), idB.data(), idB.size(), idA.data(), idA.size(), &bits, tmpB.data(), &length, &keyB));
    uint16_t keyA = 0;
    ASSERT_EQ(COSRet::OK, a.rig.api().generateKeyWithECC(a.rig.dev(), a.rig.ctx(), a.app, a.con, agreement, 256,
                                                         b.pub.data(), b.pub.size(), 256, tmpB.data(), tmpB.size(),
                                                         idB.data(), idB.size(), &keyA));
    // The 16-byte session key both cards must hold. Comparing it with an optional fails if a
    // handle names no key.
    const Bytes expected = hex("55B0AC62 A6B927BA 23703832 C853DED4");
    EXPECT_EQ(expected, a.card.sessionKey(a.app, a.con, keyA));
    EXPECT_EQ(expected, b.card.sessionKey(b.app, b.con, keyB));
}

// --- the replies, as the key could send them ------------------------------------

TEST_P(SkfEcc, ReplySizesFollowTheBitLength) {
    // Filled with 0xAA. Its size, 200, is the length every refused call must leave in place.
    Bytes out(200, 0xAA);
    size_t length = 0;
    struct Case {
        uint32_t bits;
        size_t replySize;
        COSRet result;
    };
    // A key pair is exactly bits/4 bytes, bits rounded down.
    for (const Case& c : std::vector<Case>{{256, 64, COSRet::OK},
                                           {256, 63, COSRet::RECEIVE_DATA_INVALID},
                                           {256, 65, COSRet::RECEIVE_DATA_INVALID},
                                           {257, 64, COSRet::OK},
                                           {255, 63, COSRet::OK}}) {
        // Scripts the reply to INS 0x70, so the handles 1 and 2 passed below are never created.
        answerIns(0x70, answer(Bytes(c.replySize, 0x11)));
        length = out.size();
        EXPECT_EQ(c.result, api().genECCKeyPair(dev(), ctx(), 1, 2, c.bits, out.data(), &length))
            << c.bits << " " << c.replySize;
        // On success, length is the reply size; on refusal, it stays 200.
        EXPECT_EQ(c.result == COSRet::OK ? c.replySize : out.size(), length);
    }

    // A signature: the bit length first, stored at once, then bits/4 bytes;
    // bytes after them are not the signature.
    const Bytes data(32, 1);
    uint32_t bits = 0;
    // 60 bytes after the bit length is four short of 64. bits already reads 256 when the call
    // fails, and length keeps 200.
    answerIns(0x74, answer(cat({be32(256), Bytes(60, 0x22)})));
    length = out.size();
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, api().eccSignData(dev(), ctx(), 1, 2, 2, nullptr, 0, data.data(),
                                                              data.size(), &bits, out.data(), &length));
    EXPECT_EQ(256u, bits);
    EXPECT_EQ(out.size(), length);
    // With 65 bytes after it, the first 64 become the signature and the trailing 0x99 is dropped.
    answerIns(0x74, answer(cat({be32(256), Bytes(64, 0x22), {0x99}})));
    ASSERT_EQ(COSRet::OK, api().eccSignData(dev(), ctx(), 1, 2, 2, nullptr, 0, data.data(), data.size(), &bits,
                                            out.data(), &length));
    EXPECT_EQ(Bytes(64, 0x22), slice(out, 0, length));
    // Three bytes cannot hold the four-byte bit length.
    answerIns(0x74, answer({0x00, 0x00, 0x01}));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, api().eccSignData(dev(), ctx(), 1, 2, 2, nullptr, 0, data.data(),
                                                              data.size(), &bits, out.data(), &length));

    // An external signature is the first bits/4 bytes of the reply.
    const Bytes d(32, 3);
    // This reply has no bit length field; 64 of its 70 bytes are taken.
    answerIns(0x7E, answer(Bytes(70, 0x33)));
    length = out.size();
    ASSERT_EQ(COSRet::OK,
              api().extECCSign(dev(), ctx(), 256, d.data(), d.size(), data.data(), data.size(), out.data(), &length));
    EXPECT_EQ(64u, length);
    answerIns(0x7E, answer(Bytes(63, 0x33)));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID,
              api().extECCSign(dev(), ctx(), 256, d.data(), d.size(), data.data(), data.size(), out.data(), &length));
}

TEST_P(SkfEcc, PublicKeysAreToldApartByTheirLength) {
    struct Case {
        const char* name;
        Bytes reply;
        COSRet result;
        // -1 marks cases whose isEcc sentinel 0x55 must survive.
        int isEcc;  // -1: left as it was
        size_t keyLength;
    };
    // The size after the bit length decides the kind: bits/4 means SM2, and the RSA case fits
    // bits/8 + 4 (1024 gives 132). At 32 bits both give 8, and SM2 wins. At 256, 96 is neither 64
    // nor 36. Zero bits with nothing after is an SM2 key of 0 bytes.
    const std::vector<Case> cases = {
        {"SM2", cat({be32(256), Bytes(64, 1)}), COSRet::OK, 1, 64},
        {"RSA 1024", cat({be32(1024), Bytes(132, 2)}), COSRet::OK, 0, 132},
        {"neither", cat({be32(256), Bytes(96, 3)}), COSRet::RECEIVE_DATA_INVALID, -1, 0},
        {"SM2 first where both fit", cat({be32(32), Bytes(8, 4)}), COSRet::OK, 1, 8},
        {"nothing after zero bits", be32(0), COSRet::OK, 1, 0},
        {"no bit length", {0x00, 0x01}, COSRet::RECEIVE_DATA_INVALID, -1, 0},
    };
    for (const Case& c : cases) {
        answerIns(0x88, answer(c.reply));
        // Sentinels show which outputs a refused reply leaves untouched.
        uint8_t isEcc = 0x55;
        uint32_t bits = 0xDEAD;
        Bytes out(200, 0);
        size_t length = out.size();
        EXPECT_EQ(c.result, api().exportPublicKey(dev(), ctx(), 1, 2, 1, &isEcc, &bits, out.data(), &length)) << c.name;
        EXPECT_EQ(c.isEcc < 0 ? 0x55 : c.isEcc, isEcc) << c.name;
        if (c.result == COSRet::OK) {
            EXPECT_EQ(c.keyLength, length) << c.name;
            // The key copied out is the reply after its four-byte bit length.
            EXPECT_EQ(slice(c.reply, 4, c.keyLength), slice(out, 0, length)) << c.name;
        }
    }

    // An RSA key into a short buffer: the kind and bit length are set all
    // the same.
    answerIns(0x88, answer(cat({be32(1024), Bytes(132, 2)})));
    uint8_t isEcc = 9;
    uint32_t bits = 0;
    // One byte short of the 132-byte RSA key.
    Bytes out(131);
    size_t length = out.size();
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL,
              api().exportPublicKey(dev(), ctx(), 1, 2, 0, &isEcc, &bits, out.data(), &length));
    EXPECT_EQ(0, isEcc);
    EXPECT_EQ(1024u, bits);
    // length keeps the caller's 131, while isEcc and bits are already set.
    EXPECT_EQ(131u, length);
}

TEST_P(SkfEcc, CipherRepliesLoseTheirLengthField) {
    const Bytes pub(64, 0x44);
    // The card's form: point 64, hash 32, a be32 length of 16, then 16 bytes of cipher text.
    const Bytes cipherField = cat({Bytes(64, 0x0A), Bytes(32, 0x0B), be32(16), Bytes(16, 0x0C)});
    // The caller's form: the same without the length field, 112 bytes.
    const Bytes block = cat({Bytes(64, 0x0A), Bytes(32, 0x0B), Bytes(16, 0x0C)});

    // A new session key: its cipher block and handle.
    answerIns(0x78, answer(cat({be32(256), cipherField, {0x00, 0x07}})));
    uint32_t bits = 0;
    uint16_t keyHandle = 0;
    Bytes out(200);
    size_t length = out.size();
    ASSERT_EQ(COSRet::OK, api().eccExportSessionKey(dev(), ctx(), 1, 2, SM4_ECB, pub.data(), pub.size(), 256, &bits,
                                                    out.data(), &length, &keyHandle));
    // The trailing 00 07 becomes handle 7, and only the 112 block bytes are copied.
    EXPECT_EQ(block, slice(out, 0, length));
    EXPECT_EQ(7, keyHandle);
    // A short buffer: the handle and bit length are stored all the same.
    bits = 0;
    keyHandle = 0;
    // 100 < 112.
    length = 100;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, api().eccExportSessionKey(dev(), ctx(), 1, 2, SM4_ECB, pub.data(), pub.size(),
                                                                  256, &bits, out.data(), &length, &keyHandle));
    EXPECT_EQ(100u, length);
    EXPECT_EQ(7, keyHandle);
    EXPECT_EQ(256u, bits);

    // Replies short of the fields they announce leave every output alone.
    struct Case {
        const char* name;
        Bytes reply;
    };
    // "length beyond" announces 0x7FFFFFFF bytes with six left. "point cut" stops at 50 of the 96
    // bytes. "text cut" is one byte short. "no handle" ends before the two handle bytes.
    const std::vector<Case> shortReplies = {
        {"no handle", cat({be32(256), cipherField})},
        {"text cut", cat({be32(256), slice(cipherField, 0, cipherField.size() - 1)})},
        {"length beyond", cat({be32(256), Bytes(96, 0), be32(0x7FFFFFFF), Bytes(4, 0), {0, 1}})},
        {"point cut", cat({be32(256), Bytes(50, 0)})},
        {"no bit length", {0x00}},
    };
    for (const Case& c : shortReplies) {
        answerIns(0x78, answer(c.reply));
        bits = 1;
        keyHandle = 1;
        // bits and keyHandle are set to 1 and length to 200, and all three must survive each short
        // reply.
        length = out.size();
        EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID,
                  api().eccExportSessionKey(dev(), ctx(), 1, 2, SM4_ECB, pub.data(), pub.size(), 256, &bits, out.data(),
                                            &length, &keyHandle))
            << c.name;
        EXPECT_EQ(1u, bits) << c.name;
        EXPECT_EQ(1, keyHandle) << c.name;
        EXPECT_EQ(out.size(), length) << c.name;
    }

    // Encryption and the export of a held key read the same form, without
    // a handle.
    answerIns(0x7A, answer(cat({be32(256), cipherField})));
    const Bytes data(16, 5);
    // A query with no output: 112 comes from the reply's 16-byte length field plus 96.
    length = 0;
    ASSERT_EQ(COSRet::OK, api().extECCEncrypt(dev(), ctx(), 256, pub.data(), pub.size(), data.data(), data.size(),
                                              &bits, nullptr, &length));
    EXPECT_EQ(112u, length);
    answerIns(0x80, answer(cat({be32(256), cipherField})));
    length = out.size();
    // The same cipher form comes back through eccExportSessionKeyEx, with no handle bytes after
    // it.
    ASSERT_EQ(COSRet::OK, api().eccExportSessionKeyEx(dev(), ctx(), 1, 2, 3, 256, pub.data(), pub.size(), &bits,
                                                      out.data(), &length));
    EXPECT_EQ(block, slice(out, 0, length));

    // The plaintext by its own length.
    const Bytes d(32, 9);
    // The reply is be32(16) and 16 bytes; the extra 0x77 is ignored.
    answerIns(0x7C, answer(cat({be32(16), Bytes(16, 0x66), {0x77}})));
    length = out.size();
    ASSERT_EQ(COSRet::OK, api().extECCDecrypt(dev(), ctx(), 256, d.data(), d.size(), block.data(), block.size(),
                                              out.data(), &length));
    EXPECT_EQ(Bytes(16, 0x66), slice(out, 0, length));
    // It announces 17 bytes but carries 16, so it is refused.
    answerIns(0x7C, answer(cat({be32(17), Bytes(16, 0x66)})));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, api().extECCDecrypt(dev(), ctx(), 256, d.data(), d.size(), block.data(),
                                                                block.size(), out.data(), &length));
}

TEST_P(SkfEcc, AgreementRepliesHandOutTheirHandles) {
    const Bytes id(16, 0x49), key(64, 0x4B);
    Bytes out(64);
    uint32_t bits = 0, agreement = 0;

    // 00 01 00 02 00 00 04 01 00 00 00 10 and the identity.
    answerIns(0x82, answer(cat({be32(256), Bytes(64, 0x50), be32(5)})));
    // The scripted reply is bit length, 64-byte temporary key, then be32(5) as the agreement
    // handle. The query gives length 64 and agreement 5.
    size_t length = 0;
    ASSERT_EQ(COSRet::OK, api().generateAgreementDataWithECC(dev(), ctx(), 1, 2, SM4_ECB, id.data(), id.size(), &bits,
                                                             nullptr, &length, &agreement));
    EXPECT_EQ(cat({{0x80, 0x82, 0x00, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x04, 0x01},
                   be32(16),
                   id,
                   {0x00, 0x00}}),
              lastApdu());
    EXPECT_EQ(64u, length);
    EXPECT_EQ(5u, agreement);
    EXPECT_EQ(256u, bits);

    uint16_t keyHandle = 0;
    // The trailing four bytes 00 01 00 09 give handle 9.
    answerIns(0x84, answer(cat({be32(256), Bytes(64, 0x51), {0x00, 0x01, 0x00, 0x09}})));
    length = out.size();
    ASSERT_EQ(COSRet::OK, api().generateAgreementDataAndKeyWithECC(
                              dev(), ctx(), 1, 2, SM4_ECB, 256, key.data(), key.size(), 256, key.data(), key.size(),
                              id.data(), id.size(), id.data(), id.size(), &bits, out.data(), &length, &keyHandle));
    // Nine bytes surround Lc 184: four command bytes, a three-byte Lc and a two-byte Le. 184 = 8 +
    // 68 + 68 + 20 + 20.
    EXPECT_EQ(184u + 9, lastApdu().size());
    EXPECT_EQ(9, keyHandle);
    // out is exactly 64 bytes, so the whole-buffer compare checks every byte written.
    EXPECT_EQ(Bytes(64, 0x51), out);
    // A short buffer still hands out the handle.
    keyHandle = 0;
    // 63 < 64, so the call returns BUFFER_TOO_SMALL.
    length = 63;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL,
              api().generateAgreementDataAndKeyWithECC(dev(), ctx(), 1, 2, SM4_ECB, 256, key.data(), key.size(), 256,
                                                       key.data(), key.size(), id.data(), id.size(), id.data(),
                                                       id.size(), &bits, out.data(), &length, &keyHandle));
    EXPECT_EQ(9, keyHandle);
    EXPECT_EQ(63u, length);

    // 12 34 00 0A gives handle 10: only the last two of the four bytes reach the 16-bit handle.
    answerIns(0x86, answer({0x12, 0x34, 0x00, 0x0A}));
    ASSERT_EQ(COSRet::OK, api().generateKeyWithECC(dev(), ctx(), 1, 2, 5, 256, key.data(), key.size(), 256, key.data(),
                                                   key.size(), id.data(), id.size(), &keyHandle));
    // 164 = 8 + 68 + 68 + 20, the responder's fields less its second identity.
    EXPECT_EQ(164u + 9, lastApdu().size());
    EXPECT_EQ(10, keyHandle);

    // Replies short of their fields.
    answerIns(0x82, answer(cat({be32(256), Bytes(64, 0x50), {0, 0, 5}})));
    // The reply has three bytes where four hold the agreement handle, so agreement must keep 77.
    agreement = 77;
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID,
              api().generateAgreementDataWithECC(dev(), ctx(), 1, 2, SM4_ECB, id.data(), id.size(), &bits, out.data(),
                                                 &length, &agreement));
    EXPECT_EQ(77u, agreement);
    // Two bytes where the reply needs four.
    answerIns(0x86, answer({0x00, 0x0A}));
    keyHandle = 77;
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID,
              api().generateKeyWithECC(dev(), ctx(), 1, 2, 5, 256, key.data(), key.size(), 256, key.data(), key.size(),
                                       id.data(), id.size(), &keyHandle));
    EXPECT_EQ(77, keyHandle);
}

// --- the refusals ---------------------------------------------------------------

TEST_P(SkfEcc, RefusalsSendNothing) {
    // big is 65536 bytes, one more than a two-byte Lc can state.
    const Bytes b(64, 1), big(65536, 2);
    uint8_t out[128];
    // sizeof out, 128, must survive every refusal.
    size_t length = sizeof out;
    uint32_t bits = 0, agreement = 0;
    uint16_t handle = 0;
    uint8_t isEcc = 0;
    struct Case {
        const char* name;
        std::function<COSRet()> call;
        COSRet result;
    };
    // Captured by reference in each lambda, so each call runs only when the loop at the end
    // invokes it.
    SKFAPI& a = api();
    void* d = dev();
    void* c = ctx();
    // The 64 KiB cases push Lc just past 65535. Sign sends 4 + 65532, encrypt 4 + 64 + 4 + 65464,
    // and verify 4 + 64 + 4 + 65536 + 64. Decrypt sends 4 + 32 + 4 + 65536.
    const std::vector<Case> cases = {
        {"sign type 0", [&] { return a.eccSignData(d, c, 1, 2, 0, b.data(), 16, b.data(), 32, &bits, out, &length); },
         COSRet::ARGUMENTBAD},
        {"sign type 3", [&] { return a.eccSignData(d, c, 1, 2, 3, b.data(), 16, b.data(), 32, &bits, out, &length); },
         COSRet::ARGUMENTBAD},
        {"type 1 without identity",
         [&] { return a.eccSignData(d, c, 1, 2, 1, nullptr, 16, b.data(), 32, &bits, out, &length); },
         COSRet::ARGUMENTBAD},
        {"sign without bits",
         [&] { return a.eccSignData(d, c, 1, 2, 2, nullptr, 0, b.data(), 32, nullptr, out, &length); },
         COSRet::ARGUMENTBAD},
        {"import without public key",
         [&] { return a.importECCKeyPair(d, c, 1, 2, 1, SM4_ECB, 256, b.data(), 64, 256, nullptr, 0, b.data(), 32); },
         COSRet::ARGUMENTBAD},
        {"import with a wrapped key short of point and hash",
         [&] { return a.importECCKeyPair(d, c, 1, 2, 1, SM4_ECB, 256, b.data(), 95, 256, b.data(), 64, b.data(), 32); },
         COSRet::ARGUMENTBAD},
        {"verify without signature", [&] { return a.eccVerify(d, c, 256, b.data(), 64, b.data(), 32, nullptr, 64); },
         COSRet::ARGUMENTBAD},
        {"export without handle",
         [&] { return a.eccExportSessionKey(d, c, 1, 2, SM4_ECB, b.data(), 64, 256, &bits, out, &length, nullptr); },
         COSRet::ARGUMENTBAD},
        {"encrypt without data",
         [&] { return a.extECCEncrypt(d, c, 256, b.data(), 64, nullptr, 0, &bits, out, &length); },
         COSRet::ARGUMENTBAD},
        {"decrypt without private key",
         [&] { return a.extECCDecrypt(d, c, 256, nullptr, 32, b.data(), 64, out, &length); }, COSRet::ARGUMENTBAD},
        {"decrypt a block short of point and hash",
         [&] { return a.extECCDecrypt(d, c, 256, b.data(), 32, big.data(), 95, out, &length); }, COSRet::ARGUMENTBAD},
        {"sign without private key", [&] { return a.extECCSign(d, c, 256, nullptr, 32, b.data(), 32, out, &length); },
         COSRet::ARGUMENTBAD},
        {"agreement without handle",
         [&] {
             return a.generateAgreementDataWithECC(d, c, 1, 2, SM4_ECB, b.data(), 16, &bits, out, &length, nullptr);
         },
         COSRet::ARGUMENTBAD},
        {"responder without the sponsor's identity",
         [&] {
             // A null idA with length 0 is refused here, although eccSignData type 2 accepts a
             // null identity.
             return a.generateAgreementDataAndKeyWithECC(d, c, 1, 2, SM4_ECB, 256, b.data(), 64, 256, b.data(), 64,
                                                         b.data(), 16, nullptr, 0, &bits, out, &length, &handle);
         },
         COSRet::ARGUMENTBAD},
        {"sponsor without the temporary key",
         [&] {
             // tmpB is null but its stated length is 64.
             return a.generateKeyWithECC(d, c, 1, 2, 5, 256, b.data(), 64, 256, nullptr, 64, b.data(), 16, &handle);
         },
         COSRet::ARGUMENTBAD},
        {"export without kind", [&] { return a.exportPublicKey(d, c, 1, 2, 1, nullptr, &bits, out, &length); },
         COSRet::ARGUMENTBAD},
        // A data field beyond the two-byte Lc is refused, never cut.
        {"verify 64 KiB", [&] { return a.eccVerify(d, c, 256, b.data(), 64, big.data(), big.size(), b.data(), 64); },
         COSRet::DATA_LEN_ERROR},
        {"sign 64 KiB",
         [&] { return a.eccSignData(d, c, 1, 2, 2, nullptr, 0, big.data(), big.size() - 4, &bits, out, &length); },
         COSRet::DATA_LEN_ERROR},
        {"encrypt 64 KiB",
         [&] { return a.extECCEncrypt(d, c, 256, b.data(), 64, big.data(), big.size() - 72, &bits, out, &length); },
         COSRet::DATA_LEN_ERROR},
        {"decrypt 64 KiB",
         [&] { return a.extECCDecrypt(d, c, 256, b.data(), 32, big.data(), big.size(), out, &length); },
         COSRet::DATA_LEN_ERROR},
        {"agreement identity of 64 KiB",
         [&] {
             // 2 + 2 + 4 + 4 + 65536 exceeds 65535.
             return a.generateAgreementDataWithECC(d, c, 1, 2, SM4_ECB, big.data(), big.size(), &bits, out, &length,
                                                   &agreement);
         },
         COSRet::DATA_LEN_ERROR},
    };
    // Every case is refused before any command goes out.
    for (const Case& k : cases) EXPECT_EQ(k.result, k.call()) << k.name;
    // sent() reads 0, so no refused call reached the card.
    EXPECT_EQ(0u, sent());
    EXPECT_EQ(sizeof out, length);
    (void)isEcc;

    // Zero lengths with pointers go as empty fields: eccVerify sends its
    // bit length and a zero data length.
    answerIns(0x76, answer({}));
    EXPECT_EQ(COSRet::OK, a.eccVerify(d, c, 256, b.data(), 0, b.data(), 0, b.data(), 0));
    EXPECT_EQ(cat({{0x80, 0x76, 0x00, 0x00, 0x00, 0x00, 0x08}, be32(256), be32(0)}), lastApdu());
    // A block of exactly point and hash has a cipher text of none.
    answerIns(0x7C, answer(be32(0)));
    // 96 bytes is point and hash only. The command ends in be32(0) and Le 00 00, and the reply
    // be32(0) sets length to 0.
    EXPECT_EQ(COSRet::OK, a.extECCDecrypt(d, c, 256, b.data(), 32, big.data(), 96, out, &length));
    EXPECT_EQ(0u, length);
    const Bytes apdu = lastApdu();
    EXPECT_EQ(cat({be32(0), {0x00, 0x00}}), slice(apdu, apdu.size() - 6, 6));
}

// Instantiates SkfEcc, so each TEST_P runs once for each Channel value the macro supplies.
SKF_ON_EVERY_CHANNEL(SkfEcc);

}  // namespace
}  // namespace skftest
